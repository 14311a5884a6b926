// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/frame_queue.h"

#include <algorithm>
#include <cstring>

namespace radio {

// Implements a ring buffer whose waiting bytes start at head_ and run for used_ bytes, wrapping at
// the fixed capacity. push appends whole frames or refuses them, pop takes bytes without regard to
// frame boundaries, and open and close reset the positions under the same mutex.
FrameQueue::FrameQueue(size_t capacity) : bytes_(capacity) {}

void FrameQueue::open()
{
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = 0;
  used_ = 0;
  fault_.store(int(Fault::none), std::memory_order_release);
  // Set last, after the old bytes and fault are cleared.
  accepting_.store(true, std::memory_order_release);
}

void FrameQueue::close()
{
  std::lock_guard<std::mutex> lock(mutex_);
  accepting_.store(false, std::memory_order_release);
  head_ = 0;
  used_ = 0;
}

bool FrameQueue::push(const unsigned char *frame, size_t size)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked again under the lock, since close may have run after the caller looked at accepting().
  if (!accepting_.load(std::memory_order_relaxed))
    return true;
  // After a fault the stream of this connection has a hole: nothing more goes in until the
  // sender has dropped the connection (close) and made a new one (open).
  const bool faulty = fault_.load(std::memory_order_relaxed) != int(Fault::none);
  // used_ never exceeds the capacity, so the subtraction cannot wrap.
  if (faulty || size > bytes_.size() - used_) {
    if (!faulty)
      fault_.store(int(Fault::overflow), std::memory_order_release);
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const size_t cap = bytes_.size();
  const size_t tail = (head_ + used_) % cap;
  // With capacity 10, head_ 7 and used_ 2, a 4-byte frame starts at 9: one byte goes there, three
  // at the front.
  const size_t first = std::min(size, cap - tail);
  std::memcpy(bytes_.data() + tail, frame, first);
  std::memcpy(bytes_.data(), frame + first, size - first);
  used_ += size;
  return true;
}

void FrameQueue::fail(Fault fault)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // The first fault is kept, and a closed queue records none.
  if (accepting_.load(std::memory_order_relaxed) && fault_.load(std::memory_order_relaxed) == int(Fault::none))
    fault_.store(int(fault), std::memory_order_release);
}

size_t FrameQueue::pop(unsigned char *out, size_t max)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // May be less than max; the second copy below handles a run that wraps.
  const size_t n = std::min(max, used_);
  const size_t cap = bytes_.size();
  const size_t first = std::min(n, cap - head_);
  std::memcpy(out, bytes_.data() + head_, first);
  std::memcpy(out + first, bytes_.data(), n - first);
  head_ = (head_ + n) % cap;
  used_ -= n;
  return n;
}

} // namespace radio
