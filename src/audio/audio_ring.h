// SPDX-License-Identifier: GPL-2.0-or-later
// The lock-free ring between the host's audio thread (one producer) and the streaming thread
// (one consumer): 32-bit float interleaved stereo samples and the two positions, each position
// on a cache line of its own. The owner keeps the ring inside its own storage, so the host's
// audio thread never allocates.
//
// Threads:
// - host audio thread: audio_callback only; it reads `open`, writes samples, write_pos,
//   dropped_frames and overflow.
// - streaming thread: take and discard; the only writer of read_pos, the one that clears overflow.
// - the owner's stop: discard, once the streaming thread has ended.
#pragma once

#include <media-io/audio-io.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace radio {

constexpr size_t kRingFloats = 176400;   // two seconds of 44.1 kHz stereo
constexpr size_t kMp3FrameFloats = 2304; // 1152 stereo frames, one MP3 frame

class AudioRing {
public:
  // `open`: audio is accepted only while it is true (the streaming thread's "connected").
  explicit AudioRing(const std::atomic<bool> &open) : open(open) {}
  AudioRing(const AudioRing &) = delete;
  AudioRing &operator=(const AudioRing &) = delete;

  // Streaming thread only. Raises "送信が追いつかないため再接続します（音声バッファ超過）。" once after
  // any number of drops; otherwise copies up to kMp3FrameFloats waiting floats into `out` and
  // returns how many (0 when the ring is empty).
  size_t take(float *out);
  // Streaming thread or the owner's stop: discards every waiting sample.
  void discard();

  const std::atomic<bool> &open;
  float samples[kRingFloats];
  alignas(64) std::atomic<uint64_t> write_pos{0};
  alignas(64) std::atomic<uint64_t> read_pos{0};
  alignas(64) std::atomic<bool> overflow{false};
  std::atomic<uint64_t> dropped_frames{0};
};

// Host audio thread only. Registered with the host; `param` is the AudioRing. Takes no lock,
// allocates nothing and makes no system call.
void audio_callback(void *param, size_t mix_idx, struct audio_data *data);

} // namespace radio
