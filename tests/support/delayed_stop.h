// SPDX-License-Identifier: GPL-2.0-or-later
// Sets a stop flag from a thread of its own after a delay and remembers when, so a test can tell
// how soon after the stop the code under test returned.
//
// Threads: construct, call and destroy on the test thread; the flag is set on the object's own
// thread, which the destructor joins (also when an assertion has failed).
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace testing_support {

class DelayedStop {
public:
  DelayedStop(std::atomic<bool> &flag, std::chrono::milliseconds delay);
  ~DelayedStop();
  DelayedStop(const DelayedStop &) = delete;
  DelayedStop &operator=(const DelayedStop &) = delete;

  // Waits for the flag to be set, then gives the seconds from that moment until now.
  double seconds_since_stop();

private:
  void join();

  std::chrono::steady_clock::time_point stopped_at_;
  std::thread thread_;
};

} // namespace testing_support
