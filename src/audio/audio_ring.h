// The lock-free ring between the host's audio thread (one producer) and the streaming thread
// (one consumer). The ring and its positions live in the Broadcaster.
#pragma once

#include <media-io/audio-io.h>

#include <cstddef>

namespace radio {

class Broadcaster;

constexpr size_t kMp3FrameFloats = 2304; // 1152 stereo frames, one MP3 frame

// Host audio thread only. Registered with the host; `param` is the Broadcaster. Takes no lock,
// allocates nothing and makes no system call.
void audio_callback(void *param, size_t mix_idx, struct audio_data *data);

// Streaming thread only. Raises "送信が追いつかないため再接続します（音声バッファ超過）。" once after
// any number of drops; otherwise copies up to kMp3FrameFloats waiting floats into `out` and
// returns how many (0 when the ring is empty).
size_t take_from_ring(Broadcaster &b, float *out);

// Streaming thread or the stop: discards every waiting sample.
void discard_ring(Broadcaster &b);

} // namespace radio
