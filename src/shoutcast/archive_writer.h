// SPDX-License-Identifier: GPL-2.0-or-later
// The MP3 archive of one broadcast: every byte of MP3 the streaming thread handed to the server,
// across reconnects, in one file per start, named by the moment of the start
// (Tidecall_20261214_193000.mp3). While the broadcast runs the file is called ....mp3.part; the
// stop renames it. A write error ends the archive (the file is renamed ..._incomplete.mp3) and
// never the broadcast; the reason shows in the status text.
//
// Threads:
// - owner (host user-interface thread, through the Broadcaster): start, stop, disable.
// - streaming thread: append. It copies into a bounded queue under `mutex_` and returns; it never
//   waits for the disk and never raises. A full queue ends the archive, not the broadcast.
// - writer thread (its own, from start to stop): creates the folder and the file, writes the
//   queue out every 250 ms, renames the file at the end. It opens the file for each write, so a
//   folder that disappears is noticed at the next write.
// - any thread: status_text.
#pragma once

#include "shoutcast/archive_name.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace radio {

inline constexpr const char *const kArchiveOffStatus = "MP3保存: OFF";

class ArchiveWriter {
public:
  ArchiveWriter() = default;
  ~ArchiveWriter() { stop(); }
  ArchiveWriter(const ArchiveWriter &) = delete;
  ArchiveWriter &operator=(const ArchiveWriter &) = delete;

  // Owner. Ends any earlier archive, then starts the writer thread for a file in `folder` (full
  // path, created when missing) named after `started`. Raises only the runtime's error for a
  // thread that cannot be made; everything else shows in the status text.
  struct Hooks {
    std::function<bool(size_t)> before_write;
  };
  void start(const std::wstring &folder, const ArchiveTime &started, Hooks hooks = {});
  bool wait_for_writers(std::chrono::milliseconds) { return true; }
  // Owner. Writes out what is queued, renames the file and joins the writer thread; the status
  // keeps the result. Never raises; does nothing when no archive runs.
  void stop() noexcept;
  // Owner: stop, then the status reads "MP3保存: OFF".
  void disable() noexcept;

  // Streaming thread: queues bytes that went to the server. Never blocks on the disk, never raises.
  void append(const unsigned char *data, size_t size) noexcept;

  // Any thread.
  std::string status_text() const;
  // Any thread: bytes written to the file so far.
  uint64_t bytes_written() const { return written_.load(std::memory_order_acquire); }
  // Owner, after stop: the full path of the finished file ("" when none was finished).
  std::wstring finished_path() const;

  // The queue's size in bytes: about 50 s of MP3 at 320 kbit/s.
  static constexpr size_t kQueueBytes = size_t(2) << 20;

private:
  void run() noexcept;
  void set_status(const std::string &text);

  std::thread thread_;
  Hooks hooks_;
  std::wstring folder_;
  ArchiveTime started_{};
  std::atomic<bool> accepting_{false};
  std::atomic<uint64_t> written_{0};

  mutable std::mutex mutex_; // guards everything below
  std::condition_variable wake_;
  bool stop_ = false;
  bool overflow_ = false;
  std::vector<unsigned char> queue_;
  std::string status_ = kArchiveOffStatus;
  std::wstring finished_path_;
};

} // namespace radio
