// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio/level_meter.h"

#include <cmath>

namespace radio {

// Turns blocks of samples into a windowed peak and a running length of silence. The streaming
// thread accumulates in plain members and copies results to atomics, which is all that readers
// touch. Reset clears everything, while restart leaves the silence count running.
void LevelMeter::reset() noexcept
{
  restart();
  silent_frames_ = 0;
  published_silent_frames_.store(0, std::memory_order_relaxed);
}

void LevelMeter::restart() noexcept
{
  window_peak_ = 0.0f;
  window_frames_ = 0;
  published_peak_.store(-1.0f, std::memory_order_relaxed);
}

void LevelMeter::add(const float *samples, size_t count) noexcept
{
  float peak = 0.0f;
  for (size_t i = 0; i < count; ++i) {
    const float magnitude = std::fabs(samples[i]);
    // Written so that NaN lands on the full-scale side.
    if (!(magnitude <= peak))
      peak = std::isfinite(magnitude) ? magnitude : 1.0f;
  }
  const uint64_t frames = count / kChannels;

  // Silence is counted in whole blocks: one sample at the threshold or above sets it to 0, and an
  // empty block leaves it unchanged.
  silent_frames_ = peak < kSilenceThreshold ? silent_frames_ + frames : 0;
  published_silent_frames_.store(silent_frames_, std::memory_order_relaxed);

  if (peak > window_peak_)
    window_peak_ = peak;
  window_frames_ += frames;
  // Windows end on block boundaries: blocks of 1152 frames publish after the fourth, at 4608
  // frames or about 104 ms.
  if (window_frames_ >= kWindowFrames) {
    published_peak_.store(window_peak_, std::memory_order_relaxed);
    window_peak_ = 0.0f;
    window_frames_ = 0;
  }
}

LevelMeter::Reading LevelMeter::read() const noexcept
{
  Reading reading;
  const float peak = published_peak_.load(std::memory_order_relaxed);
  if (peak >= 0.0f)
    reading.peak = peak;
  reading.silent_frames = published_silent_frames_.load(std::memory_order_relaxed);
  return reading;
}

double to_dbfs(float peak) noexcept
{
  // The test keeps zero away from log10; 0.5 gives about -6.02 and 0.001 gives -60.
  return peak > 0.0f ? 20.0 * std::log10(double(peak)) : -HUGE_VAL;
}

} // namespace radio
