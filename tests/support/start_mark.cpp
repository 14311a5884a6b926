// SPDX-License-Identifier: GPL-2.0-or-later
// Every test program leaves a mark as soon as its own code runs: the file that the environment
// variable TIDECALL_START_MARK names is created before main. The runner (wine-run.sh) tells by it a
// program that Wine never started, which it may run once more, from one that started and failed,
// which it never runs again.
#include <windows.h>

#include <string>

// Named by the link options of the test programs, so that the linker keeps this file although
// nothing else refers to it.
extern "C" {
int testing_support_start_mark = 0;
}

namespace {

const bool marked = [] {
  const wchar_t *name = L"TIDECALL_START_MARK";
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    return false;
  }
  std::wstring path(size, L'\0');
  path.resize(GetEnvironmentVariableW(name, path.data(), size));
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(file);
  return true;
}();

} // namespace
