// SPDX-License-Identifier: GPL-2.0-or-later
#include "process_resources.h"

#include <winsock2.h>
#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>

namespace testing_support {

namespace {

// Calls `visit` with each open handle of the process. Handle values are multiples of 4 and handed
// out lowest free first, so the table ends at the first long run of unused values.
template <typename Visit>
void for_each_open_handle(Visit visit)
{
  constexpr uintptr_t kEndAfterUnused = 1024;
  uintptr_t unused = 0;
  for (uintptr_t value = 4; unused < kEndAfterUnused; value += 4) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (GetHandleInformation(handle, &flags)) {
      visit(handle);
      unused = 0;
    } else {
      ++unused;
    }
  }
}

} // namespace

long process_handle_count()
{
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0)
    return long(count);
  long probed = 0;
  for_each_open_handle([&](HANDLE) { ++probed; });
  return probed > 0 ? probed : -1;
}

long process_socket_count()
{
  long count = 0;
  for_each_open_handle([&](HANDLE handle) {
    int type = 0;
    int size = sizeof type;
    if (getsockopt(SOCKET(handle), SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&type), &size) == 0)
      ++count;
  });
  return count;
}

long process_thread_count()
{
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE)
    return -1;
  const DWORD self = GetCurrentProcessId();
  long count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self)
      ++count;
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);
  return count;
}

} // namespace testing_support
