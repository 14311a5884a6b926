// SPDX-License-Identifier: GPL-2.0-or-later
#include "fake_peer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;
// Longest single select, 10 ms: wait_socket looks at abort_ between slices, so the destructor is
// not held up by a long step limit.
constexpr long kSliceMicroseconds = 10000;

// The script relies on this: a blocking accept, recv or send could not notice abort_ or a
// deadline.
void set_non_blocking(SOCKET s)
{
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

const char *kind_name(PeerStep::Kind kind)
{
  switch (kind) {
  case PeerStep::Kind::accept:
    return "accept";
  case PeerStep::Kind::read_bytes:
    return "read_bytes";
  case PeerStep::Kind::read_until:
    return "read_until";
  case PeerStep::Kind::read_to_close:
    return "read_to_close";
  case PeerStep::Kind::read_arrived:
    return "read_arrived";
  case PeerStep::Kind::sip:
    return "sip";
  case PeerStep::Kind::send:
    return "send";
  case PeerStep::Kind::trickle:
    return "trickle";
  case PeerStep::Kind::pause:
    return "pause";
  case PeerStep::Kind::close:
    return "close";
  case PeerStep::Kind::reset:
    return "reset";
  }
  return "?";
}

} // namespace

namespace {

// A loopback socket bound to `wanted` (0: any free port), or INVALID_SOCKET; `port` is the port.
SOCKET try_bind_loopback(bool ipv6, int wanted, int &port)
{
  SOCKET s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET)
    throw std::runtime_error("loopback: socket failed");
  sockaddr_storage address{};
  int length = 0;
  if (ipv6) {
    auto *a = reinterpret_cast<sockaddr_in6 *>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(u_short(wanted));
    length = sizeof(sockaddr_in6);
  } else {
    auto *a = reinterpret_cast<sockaddr_in *>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(u_short(wanted));
    length = sizeof(sockaddr_in);
  }
  // With `wanted` 0 the system picks the port during bind, so it has to be read back. A failed
  // bind is returned, not thrown, to let bind_loopback try another port.
  if (bind(s, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port)
              : ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
  return s;
}

} // namespace

SOCKET bind_loopback(bool ipv6, int &port, int preferred_port)
{
  // The preferred port is only a wish: if it cannot be bound, any free one is used, so callers
  // must take the number from `port`.
  SOCKET s = preferred_port > 0 ? try_bind_loopback(ipv6, preferred_port, port) : INVALID_SOCKET;
  if (s == INVALID_SOCKET)
    s = try_bind_loopback(ipv6, 0, port);
  if (s == INVALID_SOCKET)
    throw std::runtime_error("loopback: bind failed");
  return s;
}

namespace peer {

PeerStep accept(std::chrono::milliseconds limit)
{
  return {PeerStep::Kind::accept, {}, 0, limit};
}

PeerStep read_bytes(size_t count, std::chrono::milliseconds limit)
{
  return {PeerStep::Kind::read_bytes, {}, count, limit};
}

PeerStep read_until(std::string pattern, std::chrono::milliseconds limit)
{
  return {PeerStep::Kind::read_until, std::move(pattern), 0, limit};
}

PeerStep read_to_close(std::chrono::milliseconds limit)
{
  return {PeerStep::Kind::read_to_close, {}, 0, limit};
}

PeerStep sip(size_t count, std::chrono::milliseconds gap, std::chrono::milliseconds length)
{
  // Here `time` is the length of the whole step and `gap` the pause before each read.
  return {PeerStep::Kind::sip, {}, count, length, gap};
}

PeerStep send(std::string bytes)
{
  return {PeerStep::Kind::send, std::move(bytes), 0, std::chrono::milliseconds(0)};
}

PeerStep trickle(std::string bytes, std::chrono::milliseconds gap)
{
  // For this kind `time` is the pause before each byte, not a limit: 10 bytes at 50 ms take at
  // least 500 ms.
  return {PeerStep::Kind::trickle, std::move(bytes), 0, gap};
}

PeerStep pause(std::chrono::milliseconds length)
{
  return {PeerStep::Kind::pause, {}, 0, length};
}

PeerStep close()
{
  return {PeerStep::Kind::close, {}, 0, std::chrono::milliseconds(0)};
}

PeerStep reset()
{
  return {PeerStep::Kind::reset, {}, 0, std::chrono::milliseconds(0)};
}

PeerStep read_arrived()
{
  return {PeerStep::Kind::read_arrived, {}, 0, std::chrono::milliseconds(0)};
}

std::vector<PeerStep> exchange(const std::string &reply)
{
  std::vector<PeerStep> steps{accept(), read_until("\r\n\r\n")};
  // An empty reply leaves out the send step, so the client sees its request answered by a close.
  if (!reply.empty())
    steps.push_back(send(reply));
  steps.push_back(close());
  return steps;
}

std::vector<PeerStep> exchanges(std::initializer_list<std::vector<PeerStep>> parts)
{
  // The parts run one after another on a single connection_, which the next accept overwrites, so
  // each part should end with close or reset.
  std::vector<PeerStep> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

} // namespace peer

FakePeer::FakePeer(std::vector<PeerStep> script, PeerOptions options) : script_(std::move(script)), options_(options)
{
  // Binding and listening happen before the constructor returns, so a test can dial port() at once
  // even if the thread has not reached its accept step.
  listener_ = bind_loopback(options_.ipv6, port_, options_.preferred_port);
  if (options_.receive_buffer > 0) {
    // Set before listen so that the accepted connection starts with it (and a small window).
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&options_.receive_buffer),
               sizeof options_.receive_buffer);
  }
  if (listen(listener_, options_.full_backlog ? 0 : 8) != 0) {
    // A constructor that throws gets no destructor call, so the listener is closed here.
    closesocket(listener_);
    throw std::runtime_error("fake peer: listen failed");
  }
  set_non_blocking(listener_);
  // Done before the thread starts, as an accept step would take connections out of the backlog
  // again.
  if (options_.full_backlog)
    fill_backlog();
  thread_ = std::thread([this] { run(); });
}

FakePeer::~FakePeer()
{
  // The flag comes first so that the join is short even during a pause of kForever. The sockets
  // are closed after the join because the thread uses them without a lock.
  abort_.store(true);
  if (thread_.joinable())
    thread_.join();
  if (connection_ != INVALID_SOCKET)
    closesocket(connection_);
  for (SOCKET s : fillers_)
    closesocket(s);
  closesocket(listener_);
}

void FakePeer::join()
{
  // Does not set abort_, so this waits for the script to finish or fail by its own limits.
  if (thread_.joinable())
    thread_.join();
}

std::string FakePeer::received() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string FakePeer::failure() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void FakePeer::fail(const std::string &why)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // The first failure is kept, as it is the one that ended the script.
  if (failure_.empty())
    failure_ = why;
}

// Connects to our own listener until a connection no longer completes: from then on the
// backlog is full and nobody answers a new client's connection request.
void FakePeer::fill_backlog()
{
  sockaddr_storage address{};
  int length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
  // The number of connections a full backlog holds is up to the system, so it is found by trying,
  // with 64 as the cap. Completed fillers stay open to keep their places.
  for (int i = 0; i < 64; ++i) {
    SOCKET s = ::socket(options_.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
      throw std::runtime_error("fake peer: filler socket failed");
    fillers_.push_back(s);
    set_non_blocking(s);
    if (::connect(s, reinterpret_cast<sockaddr *>(&address), length) == 0)
      continue;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
      throw std::runtime_error("fake peer: filler connect failed");
    // A refused connect also makes wait_socket return true, through the failed set, and the loop
    // goes on. No answer within 200 ms is what ends it.
    if (!wait_socket(s, true, Clock::now() + std::chrono::milliseconds(200)))
      return; // this one hangs: the backlog is full
  }
  throw std::runtime_error("fake peer: the backlog never filled");
}

// True means that the socket is ready or in error; the caller's next call on it tells which. False
// covers the deadline, the abort and a failing select.
bool FakePeer::wait_socket(SOCKET s, bool for_write, Clock::time_point deadline)
{
  while (!abort_.load() && Clock::now() < deadline) {
    fd_set ready;
    fd_set failed;
    // Rebuilt for each slice because select overwrites the sets with its result.
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    // Winsock reports a failed non-blocking connect in this set, not in the write set.
    FD_SET(s, &failed);
    timeval slice{0, kSliceMicroseconds};
    int n = select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed, &slice);
    if (n < 0)
      return false;
    if (n > 0)
      return FD_ISSET(s, &ready) || FD_ISSET(s, &failed);
  }
  return false;
}

// Receives what is there (waiting until the deadline for something); records it. `closed`
// tells that the client closed its side.
bool FakePeer::receive_some(Clock::time_point deadline, bool &closed)
{
  closed = false;
  if (!wait_socket(connection_, false, deadline))
    return false;
  char buffer[65536];
  int n = recv(connection_, buffer, sizeof buffer, 0);
  if (n == SOCKET_ERROR) {
    // Readiness can turn out to be empty; the caller sees `closed` still false and simply asks
    // again.
    if (WSAGetLastError() == WSAEWOULDBLOCK)
      return true;
    // A reset by the client counts as closing, so read_to_close succeeds with it too.
    closed = true;
    return true;
  }
  if (n == 0) {
    closed = true;
    return true;
  }
  // Two records of the same bytes: unconsumed_ is what later read steps match and belongs to this
  // thread, while received_ keeps everything for the test and needs the lock.
  unconsumed_.append(buffer, size_t(n));
  std::lock_guard<std::mutex> lock(mutex_);
  received_.append(buffer, size_t(n));
  return true;
}

bool FakePeer::send_bytes(const char *data, size_t size)
{
  while (size > 0) {
    if (abort_.load())
      return false;
    // send may take only part of the data, so the loop advances by n. The 1 MiB cap keeps the size
    // within int.
    int n = ::send(connection_, data, int(std::min<size_t>(size, 1 << 20)), 0);
    if (n > 0) {
      data += n;
      size -= size_t(n);
      continue;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      // The result is ignored on purpose of the loop: there is no deadline here, and a client that
      // does not read holds the step until abort_ is set.
      wait_socket(connection_, true, Clock::now() + std::chrono::milliseconds(50));
      continue;
    }
    return false;
  }
  return true;
}

bool FakePeer::run_step(const PeerStep &step)
{
  // One deadline for the whole step, not renewed by each receive, so a client that sends slowly
  // can still run out of time.
  const auto deadline = Clock::now() + step.time;
  bool closed = false;
  switch (step.kind) {
  case PeerStep::Kind::accept:
    while (!abort_.load() && Clock::now() < deadline) {
      if (wait_socket(listener_, false, deadline)) {
        connection_ = ::accept(listener_, nullptr, nullptr);
        if (connection_ != INVALID_SOCKET) {
          set_non_blocking(connection_);
          return true;
        }
      }
    }
    return false;
  case PeerStep::Kind::read_bytes:
    // Bytes left by an earlier step count first, and any surplus stays: a count of 4 with "abcdef"
    // waiting leaves "ef". A close before the count is reached fails the step.
    while (unconsumed_.size() < step.count) {
      if (!receive_some(deadline, closed) || closed)
        return false;
    }
    unconsumed_.erase(0, step.count);
    return true;
  case PeerStep::Kind::read_until:
    for (;;) {
      // The whole remainder is searched again after each receive, so a pattern split between two
      // of them is found: "1\r" and then "\n" still match "\r\n". Searching before receiving
      // matters when the previous step already took in the bytes.
      size_t at = unconsumed_.find(step.bytes);
      if (at != std::string::npos) {
        unconsumed_.erase(0, at + step.bytes.size());
        return true;
      }
      if (!receive_some(deadline, closed) || closed)
        return false;
    }
  case PeerStep::Kind::read_to_close:
    while (!closed) {
      if (!receive_some(deadline, closed))
        return false;
    }
    // Leftovers are dropped so that a following connection starts with nothing to match.
    unconsumed_.clear();
    return true;
  case PeerStep::Kind::read_arrived:
    for (;;) {
      char buffer[65536];
      const int n = recv(connection_, buffer, sizeof buffer, 0);
      // Does not wait: an empty socket or an orderly close ends the step with success, other
      // errors fail it. These bytes go only to received_, so a later read_until cannot match them.
      if (n <= 0)
        return n == 0 || WSAGetLastError() == WSAEWOULDBLOCK;
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buffer, size_t(n));
    }
  case PeerStep::Kind::sip:
    while (!abort_.load() && Clock::now() < deadline) {
      // One read of at most `count` bytes per gap sets the pace: 1000 bytes every 100 ms is at
      // most about 10 kB/s. An empty socket just costs another gap.
      const auto due = std::min(deadline, Clock::now() + step.gap);
      while (!abort_.load() && Clock::now() < due)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      char buffer[65536];
      const int n = recv(connection_, buffer, int(std::min(step.count, sizeof buffer)), 0);
      if (n == 0 || (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK))
        return true; // the client closed
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buffer, size_t(n));
      }
    }
    // Running out of time is the normal end of this step, unlike in the read steps; only an abort
    // makes it fail.
    return !abort_.load();
  case PeerStep::Kind::send:
    return send_bytes(step.bytes.data(), step.bytes.size());
  case PeerStep::Kind::trickle:
    for (char c : step.bytes) {
      // The pause comes before each byte, the first included, and is slept in pieces of at most 10
      // ms to notice abort_.
      const auto due = Clock::now() + step.time;
      while (!abort_.load() && Clock::now() < due)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(10, step.time.count())));
      if (!send_bytes(&c, 1))
        return false;
    }
    return true;
  case PeerStep::Kind::pause:
    while (!abort_.load() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A pause cut short by the destructor is reported as a failed step, so a test that ends this
    // way should not expect an empty failure().
    return !abort_.load();
  case PeerStep::Kind::close:
  case PeerStep::Kind::reset:
    // With no connection open, both kinds succeed without doing anything.
    if (connection_ != INVALID_SOCKET) {
      if (step.kind == PeerStep::Kind::reset) {
        // Lingering with a time of 0 makes closesocket discard unsent data and send a reset
        // instead of an orderly close.
        const linger abortive{1, 0};
        setsockopt(connection_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abortive), sizeof abortive);
      }
      closesocket(connection_);
      // Keeps the destructor from closing the same handle again.
      connection_ = INVALID_SOCKET;
    }
    return true;
  }
  return false;
}

void FakePeer::run() noexcept
{
  // An exception leaving the thread would terminate the test program, so it becomes a failure text
  // instead.
  try {
    for (size_t i = 0; i < script_.size(); ++i) {
      if (abort_.load()) {
        fail("ended by the test before step " + std::to_string(i + 1));
        return;
      }
      if (!run_step(script_[i])) {
        // Steps are numbered from 1: if nobody dials, the text is "step 1 (accept) did not
        // complete". The script ends here, but an open connection stays open until the destructor.
        fail("step " + std::to_string(i + 1) + " (" + kind_name(script_[i].kind) + ") did not complete" +
             (abort_.load() ? " (ended by the test)" : ""));
        return;
      }
    }
  } catch (const std::exception &e) {
    fail(std::string("fake peer: ") + e.what());
  } catch (...) {
    fail("fake peer: unknown exception");
  }
}

int closed_loopback_port(bool ipv6)
{
  // Its own session lets callers ask for a port before they have set up Winsock.
  WinsockSession winsock;
  int port = 0;
  SOCKET s = bind_loopback(ipv6, port);
  // The port was free a moment ago and listen was not called on it, so a dial to it finds no
  // listener.
  closesocket(s);
  return port;
}

} // namespace testing_support
