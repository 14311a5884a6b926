// SPDX-License-Identifier: GPL-2.0-or-later
// Cuts the encoder's output into whole MPEG audio Layer III frames. The encoder's chunks do not
// end on frame boundaries (the bit reservoir lets a frame's data run ahead of its header), so a
// server that joins the stream later, or several servers fed from one encoder, start at the next
// header: every frame handed on begins with its own sync word and is complete.
// Pure logic: no Windows header, so it also builds natively.
//
// Threads: one owner (the streaming thread); not shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace radio {

// The length in bytes of the Layer III frame whose 4-byte header starts at `h`, or 0 when those
// bytes are not a usable Layer III header (no sync, reserved version, free or bad bitrate,
// reserved sample rate).
size_t mp3_frame_length(const unsigned char *h) noexcept;

class Mp3FrameSplitter {
public:
  // `capacity`: bytes kept between calls; the buffer is reserved once, so feeding allocates
  // nothing while chunk plus remainder fit.
  explicit Mp3FrameSplitter(size_t capacity = 65536);
  Mp3FrameSplitter(const Mp3FrameSplitter &) = delete;
  Mp3FrameSplitter &operator=(const Mp3FrameSplitter &) = delete;
  Mp3FrameSplitter(Mp3FrameSplitter &&) = default;

  // Appends `size` bytes and calls `frame` for every complete frame, in order. Bytes before the
  // first header are skipped (counted in skipped()); an incomplete last frame waits for more.
  template <typename F>
  void feed(const unsigned char *data, size_t size, F &&frame)
  {
    append(data, size);
    size_t at = 0;
    size_t length = 0;
    while ((length = next_frame(at)) != 0) {
      frame(buffer_.data() + at, length);
      at += length;
    }
    consume(at);
  }
  // Drops what is waiting (an incomplete frame).
  void clear() noexcept { buffer_.clear(); }
  uint64_t skipped() const noexcept { return skipped_; }

private:
  void append(const unsigned char *data, size_t size);
  // From `at` (moved past bytes that cannot start a frame): the length of the complete frame
  // there, or 0 when more bytes are needed.
  size_t next_frame(size_t &at) noexcept;
  void consume(size_t used) noexcept;

  std::vector<unsigned char> buffer_;
  uint64_t skipped_ = 0;
};

} // namespace radio
