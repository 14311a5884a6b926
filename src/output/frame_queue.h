// SPDX-License-Identifier: GPL-2.0-or-later
// The bounded queue of encoded MP3 between the streaming thread (which encodes once for every
// server at a bitrate) and one server's sender thread. It takes whole frames only while its
// server is connected; when it is full the frame is dropped and the queue remembers the overflow,
// which ends that server's connection and no other: the streaming thread never waits for it.
// Pure logic: no Windows header, so it also builds natively.
//
// Threads:
// - streaming thread: accepting, push, fail.
// - sender thread: open, close, pop, take_fault.
// - any thread: dropped_frames.
// `mutex_` guards the bytes and positions; it is held only for a copy, never across I/O, and no
// other lock is taken under it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace radio {

class FrameQueue {
public:
  // Why the connection fed by this queue has to end.
  enum class Fault { none, overflow, encoder };

  // Room for `capacity` bytes, allocated here once.
  explicit FrameQueue(size_t capacity);
  FrameQueue(const FrameQueue &) = delete;
  FrameQueue &operator=(const FrameQueue &) = delete;

  // Sender thread: empties the queue and starts taking frames (the connection is up).
  void open();
  // Sender thread: stops taking frames and empties the queue (the connection is gone).
  void close();
  // Streaming thread: whether frames are wanted now (a cheap look, no lock).
  bool accepting() const { return accepting_.load(std::memory_order_acquire); }
  // Streaming thread: appends one whole frame. While the queue is closed nothing happens (true);
  // when the frame does not fit, or a fault is still pending, it is dropped, counted, and the
  // result is false.
  bool push(const unsigned char *frame, size_t size);
  // Streaming thread: the encoder of this queue failed; the connection ends with its message.
  void fail(Fault fault);
  // Sender thread: moves up to `max` waiting bytes to `out`; returns how many (0 when empty).
  size_t pop(unsigned char *out, size_t max);
  // Sender thread: the pending fault, once (then none until the next one).
  Fault take_fault() { return Fault(fault_.exchange(int(Fault::none), std::memory_order_acq_rel)); }
  // Any thread: MP3 frames dropped for want of room since construction.
  uint64_t dropped_frames() const { return dropped_.load(std::memory_order_relaxed); }
  size_t capacity() const { return bytes_.size(); }

private:
  std::mutex mutex_;
  std::vector<unsigned char> bytes_; // fixed size
  size_t head_ = 0;                  // under mutex_: where the oldest byte is
  size_t used_ = 0;                  // under mutex_
  std::atomic<bool> accepting_{false};
  std::atomic<int> fault_{int(Fault::none)};
  std::atomic<uint64_t> dropped_{0};
};

} // namespace radio
