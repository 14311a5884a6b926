// SPDX-License-Identifier: GPL-2.0-or-later
// A TCP proxy on loopback that sits between the plug-in and a real server and misbehaves on
// command: it slows or swallows the client's bytes, resets the connection, cuts or holds the
// server's reply, drips it, or answers with bytes of its own instead of the server's.
//
// The proxy binds and listens in its constructor, on the test thread, before any client starts;
// one thread of its own then accepts clients, opens one connection to the upstream server per
// client and moves the bytes both ways (non-blocking sockets, one select loop, slices of 5 ms).
// When either side closes, the proxy closes both. Small socket buffers on its side make a stop of
// reading reach the client within a few kilobytes.
//
// Faults:
// - live ones (none, throttle, black_hole) apply at once to every open connection and to new ones;
// - reply faults (first_line_then_close, hold_reply, drip_reply, garbage_reply, endless_reply) are
//   fixed for a connection when it is accepted, so lifting one only changes later connections;
// - reset_all() ends every open connection with a reset (linger 0) on both sides, once.
//
// Threads: construct, call every member and destroy on the test thread (the counters may be read
// from any thread); the destructor ends the proxy's thread and closes every socket it holds.
#pragma once

#include "net/winsock_session.h"

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace faults {

enum class Fault {
  none,                  // pass every byte both ways
  throttle,              // take at most throttle_bytes_per_second from the client
  black_hole,            // move nothing either way, keep both connections open
  first_line_then_close, // pass the server's reply up to its first LF, then close both sides
  hold_reply,            // pass the client's bytes, never the server's reply
  drip_reply,            // pass the server's reply one byte per drip_gap_ms
  garbage_reply,         // no upstream: answer the first request bytes with a non-HTTP line
  endless_reply,         // no upstream: answer with a 200 head and a body that never ends
};

const char *fault_name(Fault fault);

class FaultProxy {
public:
  // Listens on 127.0.0.1 (a free port) and forwards to upstream_host:upstream_port (IPv4 literal).
  FaultProxy(const std::string &upstream_host, int upstream_port);
  ~FaultProxy();
  FaultProxy(const FaultProxy &) = delete;
  FaultProxy &operator=(const FaultProxy &) = delete;

  int port() const { return port_; }

  void set_fault(Fault fault) { fault_ = fault; }
  Fault fault() const { return fault_; }
  // Ends every open connection with a reset on both sides (the next loop pass does it).
  void reset_all() { reset_requested_ = true; }

  // Any thread.
  uint64_t accepted() const { return accepted_; }           // client connections so far
  uint64_t bytes_upstream() const { return bytes_up_; }     // client bytes handed to the server
  uint64_t bytes_downstream() const { return bytes_down_; } // bytes handed to clients
  int open_connections() const { return open_; }

  static constexpr int kThrottleBytesPerSecond = 6000;
  static constexpr int kDripGapMs = 200;
  static constexpr int kBufferBytes = 4096; // SO_RCVBUF and SO_SNDBUF of the proxy's sockets

private:
  struct Link;
  void run() noexcept;

  radio::WinsockSession winsock_{"WSAStartup failed"};
  std::string upstream_host_;
  int upstream_port_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<Fault> fault_{Fault::none};
  std::atomic<bool> reset_requested_{false};
  std::atomic<bool> quit_{false};
  std::atomic<uint64_t> accepted_{0};
  std::atomic<uint64_t> bytes_up_{0};
  std::atomic<uint64_t> bytes_down_{0};
  std::atomic<int> open_{0};
  std::thread thread_;
};

} // namespace faults
