// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/audio_ring.h"

#include "locale/text_error.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace radio {

// Carries stereo float samples from the host's audio thread to the streaming thread. Both
// positions only grow: modulo kRingFloats they index the array, and their difference is what
// waits. A block that does not fit is dropped whole and flagged, and the next take raises that as
// an error.
void audio_callback(void *param, size_t, struct audio_data *data)
{
  AudioRing &ring = *static_cast<AudioRing *>(param);
  if (!ring.open.load(std::memory_order_acquire))
    return;
  if (!data || !data->data[0])
    return;
  const uint64_t n = uint64_t(data->frames) * 2;
  const uint64_t w = ring.write_pos.load(std::memory_order_relaxed);
  const uint64_t r = ring.read_pos.load(std::memory_order_acquire);
  if (n > kRingFloats || (w - r) + n > kRingFloats) {
    ring.dropped_frames.fetch_add(data->frames, std::memory_order_relaxed);
    ring.overflow.store(true, std::memory_order_release);
    return;
  }
  const float *samples = reinterpret_cast<const float *>(data->data[0]);
  const size_t at = size_t(w % kRingFloats);
  // A block reaching the array's end wraps: with at = 176000 and n = 960, 400 floats go to the end
  // and 560 to the start.
  const size_t first = std::min<size_t>(size_t(n), kRingFloats - at);
  std::memcpy(ring.samples + at, samples, first * sizeof(float));
  std::memcpy(ring.samples, samples + first, (size_t(n) - first) * sizeof(float));
  // Stored last: released before the copies, this position could let take read floats not yet
  // written.
  ring.write_pos.store(w + n, std::memory_order_release);
}

size_t AudioRing::take(float *out)
{
  if (overflow.exchange(false, std::memory_order_acq_rel))
    throw TextError("Stream.QueueOverflow");
  const uint64_t r = read_pos.load(std::memory_order_relaxed);
  const uint64_t w = write_pos.load(std::memory_order_acquire);
  const size_t m = size_t(std::min<uint64_t>(w - r, kMp3FrameFloats));
  const size_t at = size_t(r % kRingFloats);
  const size_t first = std::min(m, kRingFloats - at);
  std::memcpy(out, samples + at, first * sizeof(float));
  std::memcpy(out + first, samples, (m - first) * sizeof(float));
  read_pos.store(r + m, std::memory_order_release);
  return m;
}

void AudioRing::discard()
{
  read_pos.store(write_pos.load(std::memory_order_acquire), std::memory_order_release);
}

} // namespace radio
