// SPDX-License-Identifier: GPL-2.0-or-later
#include "fault_proxy.h"

#include "fake_peer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <stdexcept>

namespace faults {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Client bytes stay within this limit because each read is cut to the room left. Server bytes are
// checked only before the read, so to_client can reach 16383 + 8192 = 24575 bytes.
constexpr size_t kMaxPending = 16384; // bytes held per direction before the proxy stops reading
const char kGarbage[] = "\x16\x03\x01 this is no reply at all \x7f\r\n\r\n";
const char kEndlessHead[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

void set_buffers(SOCKET s)
{
  int bytes = FaultProxy::kBufferBytes;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
}

void set_non_blocking(SOCKET s)
{
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

// Sets the caller's handle to INVALID_SOCKET, so closing the same socket again, as the Link
// destructor may do, has no effect. With reset, linger {1, 0} makes closesocket drop unsent data
// and send a reset instead of an orderly close.
void close_socket(SOCKET &s, bool reset)
{
  if (s == INVALID_SOCKET)
    return;
  if (reset) {
    linger l{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l), sizeof l);
  }
  closesocket(s);
  s = INVALID_SOCKET;
}

// Call this straight after the failed socket call, since a later Winsock call can replace the
// thread's last error.
bool would_block()
{
  return WSAGetLastError() == WSAEWOULDBLOCK;
}

} // namespace

const char *fault_name(Fault fault)
{
  switch (fault) {
  case Fault::none:
    return "none";
  case Fault::throttle:
    return "throttle";
  case Fault::black_hole:
    return "black hole";
  case Fault::first_line_then_close:
    return "first line, then close";
  case Fault::hold_reply:
    return "hold reply";
  case Fault::drip_reply:
    return "drip reply";
  case Fault::garbage_reply:
    return "garbage reply";
  case Fault::endless_reply:
    return "endless reply";
  }
  return "?";
}

// One client connection and its upstream connection (proxy thread only).
struct FaultProxy::Link {
  SOCKET client = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
  Fault reply_fault = Fault::none; // fixed at accept
  std::string to_server;
  std::string to_client;
  // Set when to_client stops being empty and again after each dripped byte.
  Clock::time_point next_drip{};
  bool answered = false;    // garbage / endless: the reply has begun
  bool close_after = false; // first_line_then_close: the line has gone out
  bool server_eof = false;  // the server closed: deliver what is left, then close the client
  // Marks the link for removal at the start of the next pass; its destructor then closes whatever
  // sockets are still open.
  bool done = false;

  Link() = default;
  Link(const Link &) = delete;
  Link &operator=(const Link &) = delete;
  ~Link()
  {
    close_socket(client, false);
    close_socket(server, false);
  }
};

FaultProxy::FaultProxy(const std::string &upstream_host, int upstream_port)
    : upstream_host_(upstream_host), upstream_port_(upstream_port)
{
  listener_ = testing_support::bind_loopback(false, port_);
  set_buffers(listener_); // inherited by every accepted client socket
  if (::listen(listener_, 16) != 0) {
    // The destructor does not run when the constructor throws, so the listener must be closed
    // here.
    close_socket(listener_, false);
    throw std::runtime_error("fault proxy: cannot listen on loopback");
  }
  set_non_blocking(listener_);
  // Started last, because run() uses the listener and the other members at once.
  thread_ = std::thread([this] { run(); });
}

FaultProxy::~FaultProxy()
{
  quit_ = true;
  // The loop checks quit_ once per pass. The listener may be closed only after the join, because
  // the thread still selects on it until then.
  if (thread_.joinable())
    thread_.join();
  close_socket(listener_, false);
}

void FaultProxy::run() noexcept
{
  try {
    radio::WinsockSession winsock("WSAStartup failed");
    std::list<Link> links;
    // Bytes that may still be read from clients under throttle, one allowance shared by all links.
    double tokens = 0;
    Clock::time_point last_refill = Clock::now();

    auto connect_upstream = [&](Link &link) {
      link.server = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (link.server == INVALID_SOCKET)
        return false;
      set_buffers(link.server);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(u_short(upstream_port_));
      inet_pton(AF_INET, upstream_host_.c_str(), &address.sin_addr);
      // Blocking connect to loopback: refused or accepted within a millisecond.
      if (::connect(link.server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
      // Only after the connect: on a non-blocking socket connect would return an error at once,
      // and the link would be given up.
      set_non_blocking(link.server);
      return true;
    };

    while (!quit_) {
      // Reading and clearing in one step keeps a request that arrives during the pass for the next
      // one.
      if (reset_requested_.exchange(false)) {
        for (Link &link : links) {
          close_socket(link.client, true);
          close_socket(link.server, true);
          link.done = true;
        }
      }
      // Must come before the sets are built, since a link that was just reset holds no valid
      // sockets. The count is taken after the removal, so 0 means the sockets of earlier links are
      // closed.
      links.remove_if([](const Link &link) { return link.done; });
      open_ = int(links.size());

      // Read once, so that the whole pass moves bytes under the same live fault.
      const Fault live = fault_;
      const Clock::time_point now = Clock::now();
      if (live == Fault::throttle) {
        const double elapsed = std::chrono::duration<double>(now - last_refill).count();
        // A 5 ms pass adds about 30 tokens. The cap is 6000 / 10 = 600, so a quiet client cannot
        // save up more than a tenth of a second of traffic.
        tokens = std::min(tokens + elapsed * kThrottleBytesPerSecond, kThrottleBytesPerSecond / 10.0);
      } else {
        tokens = 0;
      }
      last_refill = now;

      // What each link may move in this pass.
      auto client_deliverable = [&](const Link &link) -> size_t {
        if (live == Fault::black_hole || link.to_client.empty())
          return 0;
        switch (link.reply_fault) {
        case Fault::hold_reply:
          return 0;
        case Fault::drip_reply:
          return now >= link.next_drip ? 1 : 0;
        case Fault::first_line_then_close: {
          const size_t lf = link.to_client.find('\n');
          // The count includes the LF: "OK2" CR LF gives 4 + 1 = 5. Without an LF nothing is sent
          // yet.
          return lf == std::string::npos ? 0 : lf + 1;
        }
        default:
          return link.to_client.size();
        }
      };
      const bool read_clients = live != Fault::black_hole && (live != Fault::throttle || tokens >= 1);

      fd_set readable, writable;
      FD_ZERO(&readable);
      FD_ZERO(&writable);
      FD_SET(listener_, &readable);
      for (Link &link : links) {
        // A full to_server leaves the client unread, so its bytes back up in the socket buffers
        // until its own sends stall.
        if (read_clients && link.to_server.size() < kMaxPending)
          FD_SET(link.client, &readable);
        if (link.server != INVALID_SOCKET && live != Fault::black_hole && link.to_client.size() < kMaxPending)
          FD_SET(link.server, &readable);
        // Asked for only when there is something to send; an idle socket is nearly always writable
        // and would make select return at once, turning the loop into a busy spin.
        if (client_deliverable(link) > 0)
          FD_SET(link.client, &writable);
        if (link.server != INVALID_SOCKET && live != Fault::black_hole && !link.to_server.empty())
          FD_SET(link.server, &writable);
      }
      timeval slice{0, 5000};
      if (::select(0, &readable, &writable, nullptr, &slice) == SOCKET_ERROR) {
        std::this_thread::sleep_for(5ms);
        continue;
      }

      // Takes one client per pass; others wait in the listen backlog. The new sockets are not in
      // this pass's sets, so their bytes move from the next pass on.
      if (FD_ISSET(listener_, &readable)) {
        SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client != INVALID_SOCKET) {
          links.emplace_back();
          Link &link = links.back();
          link.client = client;
          set_non_blocking(client);
          set_buffers(client);
          link.reply_fault = fault_;
          ++accepted_;
          const bool local_reply = link.reply_fault == Fault::garbage_reply || link.reply_fault == Fault::endless_reply;
          if (!local_reply && !connect_upstream(link))
            link.done = true;
        }
      }

      char buffer[8192];
      for (Link &link : links) {
        if (link.done)
          continue;
        // Client → proxy.
        if (FD_ISSET(link.client, &readable)) {
          // With 12000 bytes held, the room is 4384, so that is the most this read takes.
          int want = int(std::min(sizeof buffer, kMaxPending - link.to_server.size()));
          if (live == Fault::throttle)
            want = std::min(want, int(tokens));
          const int n = ::recv(link.client, buffer, want, 0);
          if (n > 0) {
            if (live == Fault::throttle)
              tokens -= n;
            if (link.server != INVALID_SOCKET) {
              link.to_server.append(buffer, size_t(n));
            } else if (!link.answered) { // garbage / endless: the request has come
              link.answered = true;
              link.to_client = link.reply_fault == Fault::garbage_reply ? kGarbage : kEndlessHead;
            }
          } else if (n == 0 || !would_block()) {
            link.done = true;
            continue;
          }
        }
        // Server → proxy.
        if (link.server != INVALID_SOCKET && FD_ISSET(link.server, &readable)) {
          const int n = ::recv(link.server, buffer, sizeof buffer, 0);
          if (n > 0) {
            // The first byte also waits a full gap, so a 20-byte reply needs at least 20 x 200 ms
            // = 4 s.
            if (link.to_client.empty())
              link.next_drip = now + std::chrono::milliseconds(kDripGapMs);
            link.to_client.append(buffer, size_t(n));
          } else if (n == 0 || !would_block()) {
            // Only the server side closes here; the link stays so that the bytes in to_client can
            // still go out.
            close_socket(link.server, false);
            link.server_eof = true;
          }
        }
        // Proxy → server.
        if (link.server != INVALID_SOCKET && FD_ISSET(link.server, &writable)) {
          const int n = ::send(link.server, link.to_server.data(), int(link.to_server.size()), 0);
          if (n > 0) {
            // A non-blocking send may take only part of the data; the rest stays for a later pass.
            link.to_server.erase(0, size_t(n));
            bytes_up_ += uint64_t(n);
          } else if (!would_block()) {
            link.done = true;
            continue;
          }
        }
        // Proxy → client.
        const size_t deliverable = client_deliverable(link);
        if (deliverable > 0 && FD_ISSET(link.client, &writable)) {
          const int n = ::send(link.client, link.to_client.data(), int(deliverable), 0);
          if (n > 0) {
            link.to_client.erase(0, size_t(n));
            bytes_down_ += uint64_t(n);
            if (link.reply_fault == Fault::drip_reply)
              link.next_drip = now + std::chrono::milliseconds(kDripGapMs);
            // After a partial send the LF is still in to_client: 3 of 5 bytes sent leaves 2, and
            // the next pass finds the line's end again.
            if (link.reply_fault == Fault::first_line_then_close && size_t(n) == deliverable)
              link.close_after = true;
          } else if (!would_block()) {
            link.done = true;
            continue;
          }
        }
        // Refilled only as the client drains it, so the endless body never holds more than 4095 +
        // 8192 = 12287 bytes.
        if (link.reply_fault == Fault::endless_reply && link.answered && link.to_client.size() < 4096)
          link.to_client.append(8192, 'x');
        if (link.close_after)
          link.done = true;
        // A held reply stays held after the server has gone: the client sees only silence.
        if (link.server_eof && link.to_client.empty() && link.reply_fault != Fault::hold_reply)
          link.done = true;
      }
    }
  } catch (...) {
    // Nothing may escape the thread; a proxy that stops shows as a test that sees no traffic.
  }
  // The links were destroyed on leaving the try block, so their sockets are already closed when
  // the count drops to 0.
  open_ = 0;
}

} // namespace faults
