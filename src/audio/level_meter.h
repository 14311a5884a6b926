// SPDX-License-Identifier: GPL-2.0-or-later
// The broadcast mix's level as the listeners get it: the peak of the samples the streaming thread
// takes from the ring, published in windows of about 100 ms for the dialog's meter, and the length
// of the silence that has lasted up to the latest block, for the dead-air warning.
// Pure logic: no Windows header, so it also builds natively.
//
// Threads: the owner calls reset before the streaming thread starts; the streaming thread calls
// restart and add (one writer); any thread calls read. The
// published values are atomics, so a reader never blocks the writer and never sees a torn value;
// peak and silence may come from neighbouring blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace radio {

class LevelMeter {
public:
  static constexpr uint32_t kSampleRate = 44100;
  static constexpr uint32_t kChannels = 2;
  // A window of the meter: the first block boundary at or after 4410 frames (100 ms).
  static constexpr uint64_t kWindowFrames = kSampleRate / 10;
  // Below this linear peak (-60 dBFS) a block counts as silent.
  static constexpr float kSilenceThreshold = 0.001f;

  struct Reading {
    std::optional<float> peak;  // linear peak of the latest whole window; none before the first
    uint64_t silent_frames = 0; // frames since the last block at or above the threshold
  };

  LevelMeter() = default;
  LevelMeter(const LevelMeter &) = delete;
  LevelMeter &operator=(const LevelMeter &) = delete;

  // The owner before a broadcast's streaming thread starts: no reading, no silence counted.
  void reset() noexcept;
  // Streaming thread, as a connection starts: no reading until its first window. The silence
  // count goes on: silence is a property of the audio, so a broadcast whose connection keeps
  // dropping still reaches the dead-air warning.
  void restart() noexcept;
  // Streaming thread: `count` interleaved stereo samples just taken from the ring. Non-finite
  // samples count as full scale.
  void add(const float *samples, size_t count) noexcept;
  // Any thread.
  Reading read() const noexcept;

private:
  // Streaming thread only.
  float window_peak_ = 0.0f;
  uint64_t window_frames_ = 0;
  uint64_t silent_frames_ = 0;
  // Published. A negative peak stands for "no reading".
  std::atomic<float> published_peak_{-1.0f};
  std::atomic<uint64_t> published_silent_frames_{0};
};

// 20 log10(peak): the figure of a linear peak in dBFS; -infinity for 0.
double to_dbfs(float peak) noexcept;

} // namespace radio
