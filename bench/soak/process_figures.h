// SPDX-License-Identifier: GPL-2.0-or-later
// The running process's own resource figures, as the soak run records them: memory from
// GetProcessMemoryInfo, the handle and thread counts of process_resources.h.
// Any thread may call it; it keeps no state.
#pragma once

#include <cstdint>

namespace soak {

struct ProcessFigures {
  uint64_t working_set = 0;   // bytes
  uint64_t private_bytes = 0; // bytes (PrivateUsage, or PagefileUsage where that is 0)
  uint32_t handles = 0;
  uint32_t threads = 0;
};

// The figures now; a figure that cannot be read stays 0.
ProcessFigures read_process_figures();

// Seconds since 1970-01-01 UTC, with sub-millisecond resolution (the clock the soak script's
// events are written with, so both sides can be laid on one time line).
double unix_seconds();

} // namespace soak
