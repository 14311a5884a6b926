// SPDX-License-Identifier: GPL-2.0-or-later
#include "growth_watch.h"

#include "test_support.h"

namespace testing_support {

// Dates growth by polling: each reading is compared with the last one, and a change restarts the
// clock, so growth between two polls counts from the later poll; wait_still repeats this until the
// quiet time is reached.
GrowthWatch::GrowthWatch(const std::atomic<uint64_t> &counter) : counter_(counter), last_(counter.load()) {}

double GrowthWatch::poll()
{
  const uint64_t now = counter_.load();
  if (now != last_) {
    last_ = now;
    changed_ = std::chrono::steady_clock::now();
  }
  return seconds_since(changed_);
}

bool GrowthWatch::wait_still(std::chrono::milliseconds quiet, std::chrono::milliseconds limit)
{
  const double quiet_seconds = std::chrono::duration<double>(quiet).count();
  return wait_until([&] { return poll() >= quiet_seconds; }, limit);
}

} // namespace testing_support
