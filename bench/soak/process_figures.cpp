// SPDX-License-Identifier: GPL-2.0-or-later
#include "process_figures.h"

#include <windows.h>

#include <psapi.h>

#include "process_resources.h"

namespace soak {

ProcessFigures read_process_figures()
{
  ProcessFigures figures;
  PROCESS_MEMORY_COUNTERS_EX memory{};
  // The size tells the API that this is the extended structure, which has PrivateUsage; the cast
  // below only satisfies the parameter type.
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&memory), sizeof memory)) {
    figures.working_set = memory.WorkingSetSize;
    // Wine 8 leaves PrivateUsage 0 but fills PagefileUsage, which Windows reports equal to it.
    figures.private_bytes = memory.PrivateUsage ? memory.PrivateUsage : memory.PagefileUsage;
  }
  const long handles = testing_support::process_handle_count();
  const long threads = testing_support::process_thread_count();
  // A count of zero or less is stored as 0, since converting -1 to uint32_t would give 4294967295.
  figures.handles = handles > 0 ? uint32_t(handles) : 0;
  figures.threads = threads > 0 ? uint32_t(threads) : 0;
  return figures;
}

double unix_seconds()
{
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime; // 100 ns since 1601
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  // Subtracting as integers keeps the difference exact until the conversion to double:
  // 116444736015000000 ticks leave 15000000, or 1.5 s.
  return double(ticks - kUnixEpoch) / 1e7;
}

} // namespace soak
