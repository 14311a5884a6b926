// SPDX-License-Identifier: GPL-2.0-or-later
// The listener count of a broadcast: owns the listener statistics thread, its stop flag and the
// figures it last read. While the source is connected the thread asks the server on its main port
// every 15 s, one short HTTP exchange at a time: a SHOUTcast DNAS 2's /stats first, Icecast's
// /status-json.xsl where that is not answered (shoutcast/listener_stats_reply.h). It never touches
// the audio, and what it fails to learn is shown as nothing.
//
// Threads:
// - host user-interface thread: start, request_stop, stop (through the Broadcaster).
// - listener statistics thread (run): current_connection, the stop flag, the settings, and the
//   figures under `mutex_`.
// - any thread: figures, polls.
// `mutex_` guards the figures only and serves the thread's timed waits; it is never held across
// network I/O or while calling current_connection, and no other lock is taken under it. The stop
// flag is atomic; request_stop sets it, passes through `mutex_`, then wakes `cv_`.
#pragma once

#include "settings/settings.h"
#include "shoutcast/listener_stats_reply.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace radio {

class ListenerStats {
public:
  // The plug-in always uses the defaults; tests shorten them.
  struct Timing {
    std::chrono::milliseconds first_poll{2000}; // after the source has connected
    std::chrono::milliseconds interval{15000};  // between polls while it stays connected
    int timeout_seconds = 5;                    // one exchange, from the end of sending
  };

  ListenerStats() = default;
  ~ListenerStats() { stop(); }
  ListenerStats(const ListenerStats &) = delete;
  ListenerStats &operator=(const ListenerStats &) = delete;

  // User-interface thread. Stops any previous run, then starts the thread with a copy of the
  // settings and the Broadcaster's connection number. Never raises: without a thread nothing is
  // shown.
  void start(const Settings &settings, std::function<uint64_t()> current_connection, Timing timing) noexcept;
  // User-interface thread: sets the stop flag and wakes the thread; does not wait. Never raises.
  void request_stop() noexcept;
  // User-interface thread. Never raises; safe when not started; returns after the thread has
  // ended (within about 100 ms, even in the middle of an exchange). No figures afterwards.
  void stop() noexcept;

  // Any thread: the figures of the latest poll of the current connection; none when that poll
  // learnt nothing, before the first one and while the source is not connected.
  std::optional<ListenerFigures> figures() const;
  // Any thread: polls finished since the start (tests wait on it).
  uint64_t polls() const { return polls_.load(std::memory_order_acquire); }

private:
  void run() noexcept;
  void poll_loop();
  std::optional<ListenerFigures> poll_server();
  void set_figures(const std::optional<ListenerFigures> &figures);
  // True when a stop was requested.
  bool wait_for_stop(std::chrono::milliseconds span);

  std::atomic<bool> stop_requested_{true};
  std::atomic<uint64_t> polls_{0};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<ListenerFigures> figures_; // under mutex_
  // Fixed while the thread runs.
  Settings settings_;
  std::function<uint64_t()> current_connection_;
  Timing timing_;
  // Thread only: which server kind answered last, asked first next time.
  bool icecast_answered_ = false;
};

} // namespace radio
