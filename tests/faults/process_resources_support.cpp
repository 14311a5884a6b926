#include "process_resources.h"

#include <winsock2.h>
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <vector>

namespace faults {

namespace {

// The system's handle list (NtQuerySystemInformation, class SystemExtendedHandleInformation), as
// far as a test needs it.
struct HandleEntry {
  void *object;
  ULONG_PTR process_id;
  ULONG_PTR handle_value;
  ULONG granted_access;
  USHORT creator_back_trace_index;
  USHORT object_type_index;
  ULONG handle_attributes;
  ULONG reserved;
};
struct HandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI *)(ULONG, void *, ULONG, ULONG *);
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr LONG kInfoLengthMismatch = LONG(0xC0000004);

// Handles of this process in the system's handle list, all of them or only those of the object
// type with index `type` (when not 0); -1 when the list cannot be read. Also gives the type index
// of the handle `of` when that is in the list.
long handles_in_system_list(USHORT type, HANDLE of = nullptr, USHORT *type_of = nullptr)
{
  const auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (!query)
    return -1;
  std::vector<char> buffer(1 << 16);
  for (int tries = 0; tries < 16; ++tries) {
    ULONG needed = 0;
    const LONG status = query(kSystemExtendedHandleInformation, buffer.data(), ULONG(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      buffer.resize(std::max<size_t>(buffer.size() * 2, size_t(needed) + 4096));
      continue;
    }
    if (status < 0)
      return -1;
    const auto *list = reinterpret_cast<const HandleList *>(buffer.data());
    const ULONG_PTR self = GetCurrentProcessId();
    long count = 0;
    for (ULONG_PTR i = 0; i < list->count; ++i) {
      const HandleEntry &entry = list->entries[i];
      if (entry.process_id != self)
        continue;
      if (type_of && entry.handle_value == ULONG_PTR(of))
        *type_of = entry.object_type_index;
      if (type == 0 || entry.object_type_index == type)
        ++count;
    }
    return count;
  }
  return -1;
}

} // namespace

long process_handle_count()
{
  DWORD count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0)
    return long(count);
  // Wine answers 0 here; its system handle list does know every handle of the process.
  return handles_in_system_list(0);
}

long process_socket_count()
{
  // The object type of a socket of our own, then every handle of that type.
  SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET)
    return -1;
  USHORT type = 0;
  handles_in_system_list(0, reinterpret_cast<HANDLE>(probe), &type);
  const long count = type == 0 ? -1 : handles_in_system_list(type) - 1;
  closesocket(probe);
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

} // namespace faults
