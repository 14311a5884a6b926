// SPDX-License-Identifier: GPL-2.0-or-later
// A listener of one stream mount that asks for ICY metadata (Icy-MetaData: 1) and records, on a
// thread of its own, every StreamTitle of the stream's metadata blocks with the time its block
// arrived. For the live tests against Icecast.
//
// Threads: construct, call the members and destroy on the test thread; the reading runs on the
// listener's own thread, which the destructor ends and joins. Members may be called while it runs.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class IcyListener {
public:
  using Clock = std::chrono::steady_clock;
  struct Seen {
    Clock::time_point at;
    std::string title;
  };

  // Connects to host:port (an IPv4 literal) and asks for `mount`; a failure leaves head() empty.
  IcyListener(const std::string &host, int port, const std::string &mount);
  ~IcyListener();
  IcyListener(const IcyListener &) = delete;
  IcyListener &operator=(const IcyListener &) = delete;

  // The first time `title` was seen in a block that arrived at or after `since`.
  bool wait_for(const std::string &title, Clock::time_point since, std::chrono::milliseconds limit,
                Clock::time_point &at) const;
  std::string head() const; // response head, "" until it is complete
  uint64_t audio_bytes() const { return audio_bytes_; }
  std::vector<Seen> seen() const;

private:
  void run();

  SOCKET socket_ = INVALID_SOCKET;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> audio_bytes_{0};
  mutable std::mutex mutex_;
  std::string head_;       // guarded by mutex_
  std::vector<Seen> seen_; // guarded by mutex_
};

} // namespace testing_support
