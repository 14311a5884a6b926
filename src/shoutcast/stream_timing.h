// SPDX-License-Identifier: GPL-2.0-or-later
// Test seam of the streaming thread: the plug-in always runs with the defaults. Tests shorten the
// reconnect waits and the streaming time after which the delay falls back, and may adjust the
// socket of each new connection (for example its send buffer, to provoke back-pressure).
#pragma once

#include <chrono>
#include <functional>

namespace radio {

class TcpConnection;

struct StreamTiming {
  // Milliseconds waited for a reconnect delay of the given seconds; empty: seconds × 1000.
  std::function<int(int delay_seconds)> reconnect_wait_ms;
  // Streaming time after which the delay falls back to 2 s.
  std::chrono::milliseconds fallback_after{30000};
  // Called on a server's sender thread right after each successful connect, before the login.
  std::function<void(TcpConnection &)> on_connected;
  // Called on a server's sender thread as each connection attempt begins, after the dialling
  // status is shown (tests slow the attempt down to watch that status).
  std::function<void()> before_connect;
  // Whether the level of the audio taken from the ring is measured (benchmarks compare without).
  bool measure_level = true;
  // Seconds of audio each server's queue of encoded frames holds (benchmarks that feed audio
  // faster than real time make it larger).
  int queue_seconds = 2;
};

} // namespace radio
