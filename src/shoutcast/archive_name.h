// SPDX-License-Identifier: GPL-2.0-or-later
// Names of the MP3 archive files. Pure logic: no Windows header, so it also builds natively.
#pragma once

#include <string>

namespace radio {

// The wall-clock moment a broadcast started, in the user's local time.
struct ArchiveTime {
  int year, month, day, hour, minute, second;
};

// "Tidecall_20261214_193000" for 2026-12-14 19:30:00; with `attempt` above 1 (a name already
// taken) "_2", "_3", ... is added. No extension.
std::string archive_base_name(const ArchiveTime &t, int attempt = 1);

// The extensions: the finished archive, the file while it is written (what a crash leaves), and
// the end of the name of a file that stopped at a write error.
inline constexpr const char *const kArchiveExtension = ".mp3";
inline constexpr const char *const kArchivePartExtension = ".mp3.part";
inline constexpr const char *const kArchiveIncompleteSuffix = "_incomplete.mp3";

} // namespace radio
