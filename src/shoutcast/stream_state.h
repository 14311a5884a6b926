// SPDX-License-Identifier: GPL-2.0-or-later
// What the streaming thread shares with the rest of the broadcast: the stop flag and its wake-up,
// the connection flag, the counters and the status line.
//
// Threads:
// - the owner (host user-interface thread): request_stop, reset; reads everything.
// - streaming thread: reads stop_requested, uses wait_for_stop; writes connected, running (at its
//   end), bytes_sent, connect_attempts, connections, the status through set_status, and the level
//   (restart and add; see audio/level_meter.h).
// - host audio thread: reads `audio_open` (the ring's gate), which the streaming thread opens
//   while any server of the broadcast is connected.
// One StreamState serves the broadcast and its main server; every other server has one of its own
// (its stop flag, connection flag, counters and status; the gate and the level are then unused).
// - metadata sender thread and listener statistics thread: current_connection; the metadata
//   sender thread also source_address.
// - any thread: level.read().
// Only `status` and the source's address are under a mutex (status_mutex); everything else shared
// is atomic.
#pragma once

#include "locale/locale_text.h"
#include "audio/level_meter.h"
#include "net/socket_address.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace radio {

// The key of the status line of a broadcast that does not run.
inline constexpr const char *const kIdleStatus = "Stream.Idle";

// What happened to the source connection, for the host's log: facts only, worded by the owner.
struct StreamEvent {
  enum class Kind { connected, lost, gave_up };
  Kind kind = Kind::connected;
  std::string reason;    // lost, gave_up: the failure's message in English (log_reason)
  int retry_seconds = 0; // lost: the wait before the next attempt
};

class StreamState {
public:
  StreamState() = default;
  StreamState(const StreamState &) = delete;
  StreamState &operator=(const StreamState &) = delete;

  // Owner, before a new streaming thread starts: zeroes the counters and the level's silence count.
  void reset_counters();
  // Clears `connected`, sets the stop flag and wakes the streaming thread's waits. Does not wait
  // for anything. Never raises.
  void request_stop() noexcept;
  // Streaming thread: waits up to `ms` or until a stop; true when the broadcast is being stopped.
  bool wait_for_stop(int ms);
  // Streaming thread (and the owner's stop): replaces the status line under status_mutex.
  void set_status(const std::string &text);
  // Any thread.
  std::string status_text() const;
  // Streaming thread: hands `event` to on_event, if set; never raises.
  void report(const StreamEvent &event) noexcept;
  // Any thread: `connections` while connected, else 0.
  uint64_t current_connection() const;
  // Streaming thread: the current source connection's own address (none between connections).
  void set_source_address(const std::optional<SocketAddress> &address);
  // Any thread: what set_source_address last gave.
  std::optional<SocketAddress> source_address() const;

  std::atomic<bool> stop_requested{true};
  std::atomic<bool> connected{false};
  std::atomic<bool> audio_open{false};
  std::atomic<bool> running{false};
  std::atomic<uint64_t> bytes_sent{0};
  std::atomic<uint64_t> connect_attempts{0};
  std::atomic<uint64_t> connections{0};
  // Audio frames this server lost because its queue of encoded frames was full.
  std::atomic<uint64_t> dropped_frames{0};
  LevelMeter level;
  mutable std::mutex status_mutex;
  std::string status = text(kIdleStatus);
  std::optional<SocketAddress> source_local_address; // under status_mutex (set_source_address)
  // Set by the owner while no streaming thread runs; called on the streaming thread.
  std::function<void(const StreamEvent &)> on_event;
  std::mutex wake_mutex;
  std::condition_variable wake_cv;
};

} // namespace radio
