#include "process_figures.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

namespace soak {

namespace {

// A Toolhelp32 snapshot, closed on destruction.
class Snapshot {
public:
  explicit Snapshot(DWORD flags) : handle_(CreateToolhelp32Snapshot(flags, 0)) {}
  ~Snapshot()
  {
    if (handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }
  Snapshot(const Snapshot &) = delete;
  Snapshot &operator=(const Snapshot &) = delete;
  HANDLE get() const { return handle_; }

private:
  HANDLE handle_;
};

uint32_t count_own_threads()
{
  const Snapshot snapshot(TH32CS_SNAPTHREAD);
  if (snapshot.get() == INVALID_HANDLE_VALUE)
    return 0;
  const DWORD self = GetCurrentProcessId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  uint32_t count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
    if (entry.th32OwnerProcessID == self)
      ++count;
  return count;
}

// Wine 8 answers GetProcessHandleCount with 0; there the handles are counted by asking for each
// handle value in turn (Wine hands out the lowest free value, so the table ends at the first long
// run of unused values).
uint32_t probe_handles()
{
  constexpr uintptr_t kEndAfterUnused = 1024;
  uint32_t count = 0;
  uintptr_t unused = 0;
  for (uintptr_t value = 4; unused < kEndAfterUnused; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      unused = 0;
    } else {
      ++unused;
    }
  }
  return count;
}

} // namespace

ProcessFigures read_process_figures()
{
  ProcessFigures figures;
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&memory), sizeof memory)) {
    figures.working_set = memory.WorkingSetSize;
    // Wine 8 leaves PrivateUsage 0 but fills PagefileUsage, which Windows reports equal to it.
    figures.private_bytes = memory.PrivateUsage ? memory.PrivateUsage : memory.PagefileUsage;
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0)
    figures.handles = handles;
  else
    figures.handles = probe_handles();
  figures.threads = count_own_threads();
  return figures;
}

double unix_seconds()
{
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime; // 100 ns since 1601
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  return double(ticks - kUnixEpoch) / 1e7;
}

} // namespace soak
