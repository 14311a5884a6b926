// SPDX-License-Identifier: GPL-2.0-or-later
// A scripted TCP peer on loopback for tests of our network clients (Windows side, under Wine).
//
// The peer binds and listens in its constructor, on the test thread, before the client under
// test starts: no sleep is ever needed to wait for it. Its script then runs on a thread of its
// own: accept, read, reply, stay silent, trickle, stop reading, close. Every byte the peer
// receives is recorded, so a test can compare the exact bytes that reached the wire.
//
//   testing_support::WinsockSession winsock;
//   testing_support::FakePeer peer({peer::accept(), peer::read_until("\r\n"),
//                                   peer::send("OK2\r\n\r\n"), peer::read_to_close()});
//   ... connect a client to peer.host() / peer.port() and run it ...
//   peer.join();                                 // the script ran to its end
//   EXPECT_EQ(peer.failure(), "");               // every step did what it said
//   EXPECT_EQ(peer.received(), expected_bytes);
//
// Scope guard: the destructor ends a script that is still running (every step watches for
// that in slices of 10 ms) and joins the thread, so a failed assertion never leaves a thread
// behind. Read steps give up after their time limit and record a failure instead of hanging.
//
// Threads: construct, call every member and destroy on the test thread; the script runs on the
// peer's own thread. received() and failure() may be called while the script runs.
#pragma once

#include "net/winsock_session.h"

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// Winsock 2.2 for the life of the object. Every thread that uses our transport needs it; the
// test thread holds one of these.
class WinsockSession : public radio::WinsockSession {
public:
  WinsockSession() : radio::WinsockSession("WSAStartup failed") {}
};

// One step of a peer's script. Make steps with the functions in namespace peer below.
struct PeerStep {
  enum class Kind {
    accept,
    read_bytes,
    read_until,
    read_to_close,
    read_arrived,
    sip,
    send,
    trickle,
    pause,
    close,
    reset
  };
  Kind kind;
  std::string bytes;                 // send / trickle: what to send; read_until: the pattern
  size_t count = 0;                  // read_bytes: how many; sip: at most this many per sip
  std::chrono::milliseconds time{0}; // read steps: limit; trickle: gap per byte; pause, sip: length
  std::chrono::milliseconds gap{0};  // sip: time between two sips
};

namespace peer {
constexpr std::chrono::milliseconds kReadLimit{10000};
constexpr std::chrono::milliseconds kForever{24 * 3600 * 1000};

// Accepts the one client connection (waits at most `limit`).
PeerStep accept(std::chrono::milliseconds limit = kReadLimit);
// Reads exactly `count` more bytes.
PeerStep read_bytes(size_t count, std::chrono::milliseconds limit = kReadLimit);
// Reads until the bytes not yet taken by an earlier step contain `pattern`; takes them up to
// and including the pattern.
PeerStep read_until(std::string pattern, std::chrono::milliseconds limit = kReadLimit);
// Stays silent and keeps reading (and recording) until the client closes the connection.
PeerStep read_to_close(std::chrono::milliseconds limit = kReadLimit);
// Takes every byte that has arrived by now, without waiting for more (a server that reads all it
// got before it hangs up).
PeerStep read_arrived();
// For `length`, takes at most `count` bytes every `gap` and nothing in between: a slow reader that
// keeps making progress. Ends early, and completes, when the client closes.
PeerStep sip(size_t count, std::chrono::milliseconds gap, std::chrono::milliseconds length);
// Sends all bytes (a client that closes meanwhile makes this step fail).
PeerStep send(std::string bytes);
// Sends the bytes one at a time with `gap` before each.
PeerStep trickle(std::string bytes, std::chrono::milliseconds gap);
// Neither reads nor sends for `length`: with small buffers the client's sends then back up.
PeerStep pause(std::chrono::milliseconds length = kForever);
// Closes the connection.
PeerStep close();
// Closes the connection with a reset (no lingering).
PeerStep reset();

// One HTTP exchange: accept, take the request up to its blank line, answer `reply` (nothing when
// empty), close.
std::vector<PeerStep> exchange(const std::string &reply);
// The scripts in order, as one script (one peer serving several connections in turn).
std::vector<PeerStep> exchanges(std::initializer_list<std::vector<PeerStep>> parts);
} // namespace peer

struct PeerOptions {
  bool ipv6 = false;      // listen on ::1 instead of 127.0.0.1
  int receive_buffer = 0; // SO_RCVBUF of the connection when above 0 (for back-pressure tests)
  // Never accepts anybody: the listen backlog is filled with connections of our own before the
  // client starts, so the client's connect gets no answer at all.
  bool full_backlog = false;
  // Listens on this port when it is free, else on any free port (0: any free port).
  int preferred_port = 0;
};

class FakePeer {
public:
  explicit FakePeer(std::vector<PeerStep> script, PeerOptions options = {});
  ~FakePeer();
  FakePeer(const FakePeer &) = delete;
  FakePeer &operator=(const FakePeer &) = delete;

  const char *host() const { return options_.ipv6 ? "::1" : "127.0.0.1"; }
  int port() const { return port_; }

  // Waits for the script to end on its own. A script whose steps all have limits ends by
  // itself; one with pause(kForever) only through the destructor.
  void join();
  // Every byte received so far, in order.
  std::string received() const;
  // Empty while every step did what it said; else the first step that did not, and why.
  std::string failure() const;

private:
  void run() noexcept;
  bool run_step(const PeerStep &step);
  bool wait_socket(SOCKET s, bool for_write, std::chrono::steady_clock::time_point deadline);
  bool receive_some(std::chrono::steady_clock::time_point deadline, bool &closed);
  bool send_bytes(const char *data, size_t size);
  void fail(const std::string &why);
  void fill_backlog();

  WinsockSession winsock_;
  std::vector<PeerStep> script_;
  PeerOptions options_;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET connection_ = INVALID_SOCKET;
  std::vector<SOCKET> fillers_;
  int port_ = 0;
  std::string unconsumed_; // received, not yet taken by a read step (peer thread only)
  mutable std::mutex mutex_;
  std::string received_; // guarded by mutex_
  std::string failure_;  // guarded by mutex_
  std::atomic<bool> abort_{false};
  std::thread thread_;
};

// A new TCP socket bound to the loopback address (IPv4, or IPv6) on `preferred_port` when that is
// above 0 and free, else on an ephemeral port; it gives the port in `port`; not yet listening.
// Raises std::runtime_error when that fails.
SOCKET bind_loopback(bool ipv6, int &port, int preferred_port = 0);

// A loopback port that nobody listens on right now (bound once by us and released), so a
// connection to it is refused.
int closed_loopback_port(bool ipv6 = false);

} // namespace testing_support
