// SPDX-License-Identifier: GPL-2.0-or-later
// Watches a counter that another thread raises (bytes sent, frames encoded) and tells how long
// it has stood still: a sender whose count stops growing is blocked.
//
// Threads: every member is called on the test thread; the counter may grow on any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace testing_support {

class GrowthWatch {
public:
  explicit GrowthWatch(const std::atomic<uint64_t> &counter);

  // Reads the counter; gives the seconds since it was last seen to grow (or since construction).
  double poll();
  // Polls until the counter has not grown for `quiet`; false when that did not happen within `limit`.
  bool wait_still(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
  // When the counter was last seen to grow (or construction).
  std::chrono::steady_clock::time_point last_change() const { return changed_; }

private:
  const std::atomic<uint64_t> &counter_;
  uint64_t last_ = 0;
  std::chrono::steady_clock::time_point changed_ = std::chrono::steady_clock::now();
};

} // namespace testing_support
