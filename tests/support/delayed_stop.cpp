// SPDX-License-Identifier: GPL-2.0-or-later
#include "delayed_stop.h"

#include "test_support.h"

namespace testing_support {

DelayedStop::DelayedStop(std::atomic<bool> &flag, std::chrono::milliseconds delay)
    : thread_([this, &flag, delay] {
        std::this_thread::sleep_for(delay);
        // Taken before the store, so the measured time cannot start later than the moment the flag
        // becomes visible.
        stopped_at_ = std::chrono::steady_clock::now();
        flag.store(true);
      })
{
}

DelayedStop::~DelayedStop()
{
  join();
}

void DelayedStop::join()
{
  if (thread_.joinable())
    thread_.join();
}

double DelayedStop::seconds_since_stop()
{
  // Joining first orders the thread's write of stopped_at_ before this read without a lock.
  join();
  return seconds_since(stopped_at_);
}

} // namespace testing_support
