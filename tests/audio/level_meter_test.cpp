// SPDX-License-Identifier: GPL-2.0-or-later
// The level the streaming thread measures from the blocks it takes out of the ring: the meter's
// windows and the silence count behind the dead-air warning. Also built natively under the
// sanitizers (native/CMakeLists.txt).
#include "audio/level_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using radio::LevelMeter;

constexpr size_t kBlockFrames = 1152; // what the streaming thread takes per pass

std::vector<float> block(float left, float right, size_t frames = kBlockFrames)
{
  std::vector<float> samples(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    // A sine-like sign change so that the magnitude, not the sign, must count.
    const float sign = (i % 2) ? -1.0f : 1.0f;
    samples[2 * i] = sign * left;
    samples[2 * i + 1] = sign * right;
  }
  return samples;
}

void feed(LevelMeter &meter, const std::vector<float> &samples, int times = 1)
{
  for (int i = 0; i < times; ++i)
    meter.add(samples.data(), samples.size());
}

TEST(LevelMeter, PublishesThePeakOfEachWindowOfAbout100Ms)
{
  LevelMeter meter;
  meter.restart();
  EXPECT_FALSE(meter.read().peak) << "no reading before the first window";
  feed(meter, block(0.25f, 0.0f), 3); // 3456 frames: the window is not full
  EXPECT_FALSE(meter.read().peak);
  feed(meter, block(0.0f, 0.5f)); // 4608 frames: the window closes, the right channel's peak counts
  ASSERT_TRUE(meter.read().peak);
  EXPECT_FLOAT_EQ(*meter.read().peak, 0.5f);

  // The next window holds only quieter blocks: its own peak replaces the old one, not the maximum.
  feed(meter, block(0.1f, 0.1f), 3);
  EXPECT_FLOAT_EQ(*meter.read().peak, 0.5f) << "held until the next window is whole";
  feed(meter, block(0.1f, 0.1f));
  EXPECT_FLOAT_EQ(*meter.read().peak, 0.1f);

  // A short loud block inside a window is not lost.
  feed(meter, block(0.01f, 0.01f), 2);
  std::vector<float> click = block(0.0f, 0.0f);
  click[1001] = -0.9f;
  feed(meter, click);
  feed(meter, block(0.01f, 0.01f));
  EXPECT_FLOAT_EQ(*meter.read().peak, 0.9f);

  meter.restart();
  EXPECT_FALSE(meter.read().peak) << "a new connection starts without a reading";
}

TEST(LevelMeter, CountsSilenceBelowMinus60DbfsAndEndsItWithOneLouderBlock)
{
  LevelMeter meter;
  meter.restart();
  const float below = 0.00099f; // -60.09 dBFS
  const float at = 0.001f;      // -60 dBFS
  feed(meter, block(below, below), 10);
  EXPECT_EQ(meter.read().silent_frames, 10 * kBlockFrames);
  feed(meter, block(0.0f, at));
  EXPECT_EQ(meter.read().silent_frames, 0u) << "one channel at -60 dBFS is sound";
  feed(meter, block(0.0f, 0.0f), 3);
  EXPECT_EQ(meter.read().silent_frames, 3 * kBlockFrames);
  // Blocks of any size count by frames.
  feed(meter, block(0.0f, 0.0f, 100));
  EXPECT_EQ(meter.read().silent_frames, 3 * kBlockFrames + 100);
  // A new connection of the same broadcast: the silence goes on; a new broadcast starts afresh.
  meter.restart();
  EXPECT_EQ(meter.read().silent_frames, 3 * kBlockFrames + 100);
  feed(meter, block(0.0f, 0.0f), 2);
  EXPECT_EQ(meter.read().silent_frames, 5 * kBlockFrames + 100);
  meter.reset();
  EXPECT_EQ(meter.read().silent_frames, 0u);
  EXPECT_FALSE(meter.read().peak);
}

TEST(LevelMeter, NonFiniteSamplesCountAsFullScale)
{
  for (float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    LevelMeter meter;
    meter.restart();
    std::vector<float> samples = block(0.0f, 0.0f, 4410);
    samples[7] = odd;
    feed(meter, samples);
    ASSERT_TRUE(meter.read().peak);
    EXPECT_FLOAT_EQ(*meter.read().peak, 1.0f);
    EXPECT_EQ(meter.read().silent_frames, 0u);
  }
}

TEST(LevelMeter, DbfsOfAPeak)
{
  EXPECT_NEAR(radio::to_dbfs(1.0f), 0.0, 1e-9);
  EXPECT_NEAR(radio::to_dbfs(0.5f), -6.0206, 1e-4);
  EXPECT_NEAR(radio::to_dbfs(0.001f), -60.0, 1e-4);
  EXPECT_TRUE(std::isinf(radio::to_dbfs(0.0f)) && radio::to_dbfs(0.0f) < 0);
}

} // namespace
