// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/mp3_frame_splitter.h"

#include <cstring>

namespace radio {

// Finds MPEG frame boundaries by computing each frame's length from its header. Appended bytes
// gather in one buffer, next_frame walks it from header to header, and consume then removes what
// was handed on or skipped, so a partial frame stays at the front for the next call.
size_t mp3_frame_length(const unsigned char *h) noexcept
{
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
    return 0;
  const int version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5, 1: reserved
  const int layer = (h[1] >> 1) & 3;   // 1: Layer III
  const int bitrate_index = (h[2] >> 4) & 15;
  const int rate_index = (h[2] >> 2) & 3;
  const int padding = (h[2] >> 1) & 1;
  // Also keeps the table lookups below in range, as they hold 15 bitrates and 3 rates.
  if (version == 1 || layer != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3)
    return 0;
  static const int kMpeg1Kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int kMpeg2Kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const int kMpeg1Rates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int kbps = mpeg1 ? kMpeg1Kbps[bitrate_index] : kMpeg2Kbps[bitrate_index];
  int rate = kMpeg1Rates[rate_index];
  if (version == 2)
    rate /= 2;
  else if (version == 0)
    rate /= 4;
  // 1152 samples per frame for MPEG-1, 576 for MPEG-2 and 2.5: bytes = samples / 8 × bitrate / rate.
  const int coefficient = mpeg1 ? 144 : 72;
  // The division truncates before the padding byte is added: 128 kbps at 44100 Hz gives 417, or
  // 418 with padding.
  return size_t(coefficient * kbps * 1000 / rate + padding);
}

Mp3FrameSplitter::Mp3FrameSplitter(size_t capacity)
{
  buffer_.reserve(capacity);
}

void Mp3FrameSplitter::append(const unsigned char *data, size_t size)
{
  buffer_.insert(buffer_.end(), data, data + size);
}

size_t Mp3FrameSplitter::next_frame(size_t &at) noexcept
{
  while (buffer_.size() - at >= 4) {
    const size_t length = mp3_frame_length(buffer_.data() + at);
    // Resynchronises one byte at a time, since a header may begin at the very next byte.
    if (length == 0) {
      ++at;
      ++skipped_;
      continue;
    }
    // For an incomplete frame, `at` stays on its header, so consume keeps those bytes.
    return buffer_.size() - at >= length ? length : 0;
  }
  return 0;
}

void Mp3FrameSplitter::consume(size_t used) noexcept
{
  if (used == 0)
    return;
  const size_t rest = buffer_.size() - used;
  // Source and target can overlap, hence memmove. Shrinking the vector afterwards keeps its
  // reserved capacity.
  if (rest > 0)
    std::memmove(buffer_.data(), buffer_.data() + used, rest);
  buffer_.resize(rest);
}

} // namespace radio
