// SPDX-License-Identifier: GPL-2.0-or-later
#include "unix_command.h"

#include "settings/text_convert.h"
#include "test_support.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace testing_support {

int run_unix_command(const std::string &command, std::chrono::milliseconds limit)
{
  static std::atomic<unsigned> serial{0};
  const std::string status_file =
      "/tmp/tidecall-unix-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++) + ".status";
  const std::wstring status_path = L"Z:" + radio::to_wide(status_file);
  DeleteFileW(status_path.c_str());
  // The status is written to a side file first and renamed, so that a half-written one is never read.
  std::wstring line = radio::to_wide("/bin/sh -c \"" + command + "; echo $? > " + status_file + ".part; mv " +
                                     status_file + ".part " + status_file + "\"");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  // What Wine hands back for a Linux process is no waitable handle; close whatever came.
  for (HANDLE h : {process.hProcess, process.hThread})
    if (h && h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
  std::string status;
  if (!wait_until([&] { return read_file(status_path, status); }, limit))
    return -1;
  DeleteFileW(status_path.c_str());
  try {
    return std::stoi(status);
  } catch (...) {
    return -1;
  }
}

} // namespace testing_support
