// The body of the streaming thread: for the whole broadcast it owns Winsock, the encoder and the
// source connection; it connects, logs in, encodes the ring's audio and sends it, and after a
// failure waits 2, 4, 8, 16, then 30 s before it tries again (back to 2 s once a connection has
// streamed for more than 30 s).
//
// Threads: runs on the streaming thread only (created by Broadcaster::start). It is the ring's
// consumer and the only writer of read_pos, bytes_sent, connect_attempts and connections; it
// writes the status through Broadcaster::set_status and waits through Broadcaster::wait_for_stop.
#pragma once

#include "settings/settings.h"

#include <chrono>
#include <functional>
#include <string>

namespace radio {

class Broadcaster;
class TcpConnection;

// Streaming thread only. Owns its copies of the settings and the LAME path; never lets an
// exception out; ends silently on a stop; clears `connected` and `running` when it ends.
void run_stream(Broadcaster &broadcaster, Settings settings, std::wstring lame_path) noexcept;

// Test seam: the plug-in always runs with the defaults (the form above). Tests shorten the
// reconnect waits and the streaming time after which the delay falls back, and may adjust the
// socket of each new connection (for example its send buffer, to provoke back-pressure).
struct StreamTiming {
  // Milliseconds waited for a reconnect delay of the given seconds; empty: seconds × 1000.
  std::function<int(int delay_seconds)> reconnect_wait_ms;
  // Streaming time after which the delay falls back to 2 s.
  std::chrono::milliseconds fallback_after{30000};
  // Called on the streaming thread right after each successful connect, before the login.
  std::function<void(TcpConnection &)> on_connected;
};

void run_stream(Broadcaster &broadcaster, Settings settings, std::wstring lame_path,
                const StreamTiming &timing) noexcept;

} // namespace radio
