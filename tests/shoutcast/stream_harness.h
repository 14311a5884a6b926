// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a broadcast with a test timing (through Broadcaster's test seam) and watches what it shows.
// Test thread only, except where noted.
#pragma once

#include "plugin/broadcaster.h"
#include "settings/settings.h"
#include "shoutcast/stream_loop.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stream_test {

// Settings for a source connection to a loopback peer on `port` (dialled directly).
radio::Settings peer_settings(int port, int bitrate = 192, bool reconnect = true);

// The waits of the test timing: `ms_per_second` per second of reconnect delay.
radio::StreamTiming scaled_timing(int ms_per_second);

class Broadcast {
public:
  Broadcast();
  ~Broadcast();
  Broadcast(const Broadcast &) = delete;
  Broadcast &operator=(const Broadcast &) = delete;

  // Broadcaster::start with `timing` (and the archive's test hooks).
  void start(const radio::Settings &settings, const std::wstring &lame_path, radio::StreamTiming timing,
             radio::ArchiveWriter::Hooks archive_hooks = {});
  // Broadcaster::stop, timed: seconds it took.
  double stop();
  // Only the part of Broadcaster::stop that ends the streaming thread (request_stop, then join),
  // timed; the status is left as the thread left it, so a test can tell that the thread wrote
  // nothing on its way out.
  double end_thread();
  radio::Broadcaster &b() { return *broadcaster_; }
  std::string status() const { return broadcaster_->status_text(); }

private:
  radio::BroadcasterPtr broadcaster_;
};

// Records every distinct status the Broadcaster shows, polling every millisecond on a thread
// of its own, with the time it was first seen.
class StatusTrace {
public:
  struct Entry {
    double at; // seconds since the trace began
    std::string text;
  };
  explicit StatusTrace(const radio::Broadcaster &b);
  ~StatusTrace();
  StatusTrace(const StatusTrace &) = delete;
  StatusTrace &operator=(const StatusTrace &) = delete;

  // Any thread.
  std::vector<Entry> entries() const;
  // The texts seen, in order, leaving out those equal to `skip` (for example a dialling status
  // that may pass too quickly to be seen every time).
  std::vector<std::string> texts(const std::string &skip = {}) const;
  // Seconds since the trace began (the time base of Entry::at).
  double elapsed() const;
  // Waits until `text` has been seen (at or after entry `from`); true when it was.
  bool wait_for(const std::string &text, std::chrono::milliseconds limit, size_t from = 0) const;

private:
  // Appends the current status when it differs from the last entry. Any thread.
  void sample() const;

  const radio::Broadcaster &b_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  mutable std::vector<Entry> entries_; // guarded by mutex_
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

} // namespace stream_test
