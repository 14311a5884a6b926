// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/tcp_connection.h"

#include "locale/text_error.h"

#include "settings/module_function.h"
#include "settings/text_convert.h"

#include <windows.h>
#include <ws2tcpip.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace radio {

namespace {

const char *const kNoAsyncDns = "Net.NoAsyncDns";
const char *const kNoDnsEvent = "Net.NoDnsEvent";
const char *const kUnresolved = "Net.Unresolved";

// Every wait watches the stop flag this often: a stop joins up to three threads that may each
// sit in such a wait, and the user-interface thread is blocked until the last one notices.
constexpr DWORD kSliceMs = 40;
constexpr auto kLookupBudget = std::chrono::seconds(6);
constexpr auto kConnectBudget = std::chrono::seconds(5);
constexpr auto kSendBudget = std::chrono::seconds(3);

using Clock = std::chrono::steady_clock;

bool stop_requested(const std::atomic<bool> *flag)
{
  return flag->load(std::memory_order_acquire);
}

// The two asynchronous-lookup entry points that older import libraries lack; looked up by
// name in the ws2_32.dll the process has already loaded.
struct AsyncDnsApi {
  using CancelFn = INT(WSAAPI *)(LPHANDLE);
  using OverlappedResultFn = INT(WSAAPI *)(LPOVERLAPPED);
  CancelFn cancel = nullptr;
  OverlappedResultFn overlapped_result = nullptr;
};

AsyncDnsApi load_async_dns_api()
{
  HMODULE ws2 = GetModuleHandleW(L"ws2_32.dll");
  AsyncDnsApi api;
  api.cancel = module_function<AsyncDnsApi::CancelFn>(ws2, "GetAddrInfoExCancel");
  api.overlapped_result = module_function<AsyncDnsApi::OverlappedResultFn>(ws2, "GetAddrInfoExOverlappedResult");
  if (!api.cancel || !api.overlapped_result)
    throw TextError(kNoAsyncDns);
  return api;
}

// One asynchronous name lookup with everything the system writes into while it runs: the
// OVERLAPPED, the result pointer and the completion event. The system may complete a lookup
// long after it was cancelled (under Wine the cancel does nothing at all), so none of these may
// go away while it is in flight: the destructor cancels and waits for the event first. The
// address list is freed here too, including a list that arrives after a cancel.
// Confined to the thread that runs `connect`.
class NameLookup {
public:
  explicit NameLookup(const AsyncDnsApi &api) : api_(api)
  {
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event_)
      throw TextError(kNoDnsEvent);
  }

  ~NameLookup()
  {
    if (in_flight_) {
      api_.cancel(&cancel_handle_);
      WaitForSingleObject(event_, INFINITE);
    }
    close_event();
    if (result_)
      FreeAddrInfoExW(result_);
  }

  NameLookup(const NameLookup &) = delete;
  NameLookup &operator=(const NameLookup &) = delete;

  // Runs the lookup to its end and returns its result code (0 = success). Waits in slices of
  // kSliceMs; a set stop flag or 6 s without an answer cancels the lookup, and then the wait for
  // the system to complete it has no bound.
  int run(const std::wstring &host, const std::wstring &service, const std::atomic<bool> *stop_flag)
  {
    ADDRINFOEXW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    timeval timeout{5, 0};
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_;

    in_flight_ = true;
    const int started = GetAddrInfoExW(host.c_str(), service.c_str(), NS_DNS, nullptr, &hints, &result_, &timeout,
                                       &overlapped_, nullptr, &cancel_handle_);
    if (started != WSA_IO_PENDING) {
      in_flight_ = false;
      return started;
    }

    const auto begun = Clock::now();
    for (;;) {
      if (WaitForSingleObject(event_, kSliceMs) != WAIT_TIMEOUT)
        break;
      if (stop_requested(stop_flag) || Clock::now() - begun >= kLookupBudget) {
        api_.cancel(&cancel_handle_);
        WaitForSingleObject(event_, INFINITE);
        break;
      }
    }
    in_flight_ = false;
    return api_.overlapped_result(&overlapped_);
  }

  void close_event() noexcept
  {
    if (event_) {
      CloseHandle(event_);
      event_ = nullptr;
    }
  }

  PADDRINFOEXW addresses() const { return result_; }

private:
  AsyncDnsApi api_;
  HANDLE event_ = nullptr;
  OVERLAPPED overlapped_{};
  PADDRINFOEXW result_ = nullptr;
  HANDLE cancel_handle_ = nullptr;
  bool in_flight_ = false;
};

PADDRINFOEXW next_address(PADDRINFOEXW entry)
{
  // mingw-w64 declares ai_next as a pointer to a type it never completes.
  return reinterpret_cast<PADDRINFOEXW>(entry->ai_next);
}

} // namespace

void TcpConnection::connect(const std::string &host, int port)
{
  const AsyncDnsApi api = load_async_dns_api();
  NameLookup lookup(api);
  const std::wstring wide_host = to_wide(host);
  const std::wstring service = std::to_wstring(port);

  const int result = lookup.run(wide_host, service, stop_flag);
  lookup.close_event();

  if (stop_requested(stop_flag))
    throw TextError(kStoppedMessage);
  if (result != 0 || !lookup.addresses())
    throw TextError(kUnresolved);

  const auto deadline = Clock::now() + kConnectBudget;
  for (PADDRINFOEXW entry = lookup.addresses(); entry && !stop_requested(stop_flag); entry = next_address(entry)) {
    close();
    socket = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (socket == INVALID_SOCKET)
      continue;
    u_long non_blocking = 1;
    if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0)
      continue;
    if (send_buffer > 0)
      setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&send_buffer), sizeof send_buffer);
    if (bind_address && bind_address->storage.ss_family == entry->ai_family) {
      SocketAddress from = *bind_address;
      if (from.storage.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 &>(from.storage).sin6_port = 0;
      else
        reinterpret_cast<sockaddr_in &>(from.storage).sin_port = 0;
      bind(socket, reinterpret_cast<const sockaddr *>(&from.storage), from.length);
    }
    if (::connect(socket, entry->ai_addr, int(entry->ai_addrlen)) == SOCKET_ERROR) {
      if (WSAGetLastError() != WSAEWOULDBLOCK || !wait_ready(true, deadline))
        continue;
    }
    int error = 0;
    int length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0 || error != 0)
      continue;
    BOOL keepalive = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&keepalive), sizeof keepalive);
    return;
  }
  close();
  throw TextError(no_connection_message);
}

bool TcpConnection::wait_ready(bool for_write, std::chrono::steady_clock::time_point deadline)
{
  for (;;) {
    if (stop_requested(stop_flag))
      return false;
    if (Clock::now() >= deadline)
      return false;
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval slice{0, long(kSliceMs) * 1000};
    const int count = select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed, &slice);
    if (count < 0 || FD_ISSET(socket, &failed))
      return false;
    if (count > 0 && FD_ISSET(socket, &ready))
      return true;
  }
}

std::optional<SocketAddress> TcpConnection::local_address() const noexcept
{
  if (socket == INVALID_SOCKET)
    return std::nullopt;
  SocketAddress own;
  own.length = sizeof own.storage;
  if (getsockname(socket, reinterpret_cast<sockaddr *>(&own.storage), &own.length) != 0)
    return std::nullopt;
  return own;
}

bool TcpConnection::closed_by_peer() noexcept
{
  constexpr int kMostReads = 16; // a peer that keeps talking has not closed
  if (socket == INVALID_SOCKET)
    return true;
  char scrap[512];
  for (int i = 0; i < kMostReads; ++i) {
    const int got = ::recv(socket, scrap, sizeof scrap, 0);
    if (got == 0)
      return true;
    if (got < 0)
      return WSAGetLastError() != WSAEWOULDBLOCK;
  }
  return false;
}

void TcpConnection::send_all(const void *data, size_t size, size_t *handed)
{
  if (handed)
    *handed = 0;
  if (size == 0)
    return;
  const auto deadline = Clock::now() + kSendBudget;
  const char *next = static_cast<const char *>(data);
  size_t remaining = size;
  while (remaining > 0) {
    if (stop_requested(stop_flag))
      throw TextError(kStoppedMessage);
    const int chunk = remaining > size_t(INT_MAX) ? INT_MAX : int(remaining);
    const int sent = ::send(socket, next, chunk, 0);
    if (sent > 0) {
      next += sent;
      remaining -= size_t(sent);
      if (handed)
        *handed += size_t(sent);
      continue;
    }
    if (sent == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK && wait_ready(true, deadline))
      continue;
    throw TextError(kSendStalledMessage);
  }
}

void TcpConnection::close() noexcept
{
  if (socket != INVALID_SOCKET) {
    closesocket(socket);
    socket = INVALID_SOCKET;
  }
}

} // namespace radio
