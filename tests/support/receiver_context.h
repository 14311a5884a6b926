// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in owner for the Now Playing receiver thread: implements the receiver's context as the
// metadata relay does (stop flag, settings, transport bound to the stop flag, titles, status,
// wait_for_stop) and records what the thread did, with times, so tests can run
// radio::run_now_playing_receiver without a relay.
//
// Threads: construct, start, stop, read the records and destroy on the test thread; the
// receiver thread calls the context members. Records are guarded by one mutex.
#pragma once

#include "nowplaying/now_playing_receiver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class ReceiverContext : public radio::NowPlayingReceiverContext {
public:
  using Clock = std::chrono::steady_clock;
  struct Title {
    std::string title;
    int delay_ms;
    Clock::time_point at;
  };
  struct Wait {
    int ms;
    Clock::time_point at;
  };

  // `instant_waits`: so many back-off waits return at once (recorded, not waited); later ones
  // wait for real. The transport is radio::http_exchange bound to this context's stop flag.
  ReceiverContext(radio::Settings settings, int instant_waits = 0);
  ~ReceiverContext() override;
  ReceiverContext(const ReceiverContext &) = delete;
  ReceiverContext &operator=(const ReceiverContext &) = delete;

  // Runs radio::run_now_playing_receiver on a thread of its own, with `timing`.
  void start(radio::ReceiverTiming timing = {});
  // Sets the stop flag, wakes the waits, joins the thread. Returns the seconds from setting the
  // flag to the end of the thread (0 when not running).
  double stop();

  std::vector<std::string> statuses() const;
  std::string status() const; // the latest, "" before the first
  std::vector<Title> titles() const;
  std::vector<Wait> waits() const;
  // Polls until the status history holds `text` (whole) `count` times, or `limit` passes.
  bool wait_for_status(const std::string &text, std::chrono::milliseconds limit, size_t count = 1) const;
  bool wait_for_titles(size_t count, std::chrono::milliseconds limit) const;
  bool wait_for_waits(size_t count, std::chrono::milliseconds limit) const;

  // The context, called by the receiver thread.
  const std::atomic<bool> &stop_requested() const override { return stop_; }
  const radio::Settings &settings() const override { return settings_; }
  radio::HttpTransport transport() const override;
  void post_title(const std::string &title, int delay_ms) override;
  void set_status(const std::string &text) override;
  bool wait_for_stop(int ms) override;

private:
  std::atomic<bool> stop_{false};
  radio::Settings settings_;
  int instant_waits_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> statuses_;
  std::vector<Title> titles_;
  std::vector<Wait> waits_;
  std::thread thread_;
};

} // namespace testing_support
