// SPDX-License-Identifier: GPL-2.0-or-later
#include "host_control.h"
#include "test_support.h"

#include "audio/audio_ring.h"
#include "audio/ring_conversion.h"

#include <obs.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

const char *const kOverflowMsg = "送信が追いつかないため再接続します（音声バッファ超過）。";

// Delivers `frames` frames whose samples count up from `first` (sample i holds first + i).
void deliver(radio::AudioRing &ring, uint32_t frames, float first)
{
  std::vector<float> block(size_t(frames) * 2);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = first + float(i);
  audio_data data{};
  data.data[0] = reinterpret_cast<uint8_t *>(block.data());
  data.frames = frames;
  radio::audio_callback(&ring, 0, &data);
}

// Moves both positions to `at` floats, as if that much had been written and consumed.
void position(radio::AudioRing &ring, uint64_t at)
{
  ring.write_pos = at;
  ring.read_pos = at;
}

// A ring with the connection flag it is gated by, as its owner keeps them; on the heap, the ring
// being two seconds of audio.
struct TestRing {
  std::atomic<bool> connected{false};
  radio::AudioRing ring{connected};
};

std::unique_ptr<TestRing> make_ring()
{
  return std::make_unique<TestRing>();
}

struct Case {
  const char *name;
  uint64_t start_at; // both positions before the test
  uint64_t waiting;  // floats already waiting (written, not read)
  uint32_t frames;   // block size
  bool stored;       // the block lands in the ring
};

TEST(AudioRing, BlocksFitOrAreDroppedWhole)
{
  const Case cases[] = {
      {"small block into an empty ring", 0, 0, 1024, true},
      {"block fills the ring exactly", 0, radio::kRingFloats - 2048, 1024, true},
      {"one frame more waiting: dropped whole", 0, radio::kRingFloats - 2046, 1024, false},
      {"block of the whole ring", 0, 0, 88200, true},
      {"block over 88,200 frames on an empty ring", 0, 0, 88201, false},
      {"block ending exactly at the ring's end", radio::kRingFloats - 2048, 0, 1024, true},
      {"block crossing the ring's end", radio::kRingFloats - 1000, 0, 1024, true},
      {"positions far past many wraps", 1000 * radio::kRingFloats + 6, 0, 1024, true},
  };
  for (const Case &c : cases) {
    auto b = make_ring();
    position(b->ring, c.start_at);
    b->ring.write_pos += c.waiting;
    b->connected = true;
    const uint64_t before = b->ring.write_pos;
    deliver(b->ring, c.frames, 1.0f);
    if (c.stored) {
      EXPECT_EQ(b->ring.write_pos, before + 2ull * c.frames) << c.name;
      EXPECT_EQ(b->ring.dropped_frames, 0u) << c.name;
      EXPECT_FALSE(b->ring.overflow) << c.name;
      // Reading returns the block's samples in order, across the end of the ring if need be.
      b->ring.read_pos += c.waiting;
      std::vector<float> out(radio::kMp3FrameFloats);
      uint64_t expected = 0;
      while (b->ring.read_pos < b->ring.write_pos) {
        size_t m = b->ring.take(out.data());
        ASSERT_GT(m, 0u) << c.name;
        for (size_t i = 0; i < m; ++i, ++expected)
          ASSERT_EQ(out[i], 1.0f + float(expected)) << c.name << " sample " << expected;
      }
      EXPECT_EQ(expected, 2ull * c.frames) << c.name;
    } else {
      EXPECT_EQ(b->ring.write_pos, before) << c.name;
      EXPECT_EQ(b->ring.dropped_frames, c.frames) << c.name;
      EXPECT_TRUE(b->ring.overflow) << c.name;
    }
  }
}

TEST(AudioRing, NothingIsStoredOrCountedWhileNotConnected)
{
  auto b = make_ring();
  deliver(b->ring, 1024, 0.0f);
  deliver(b->ring, 100000, 0.0f);
  EXPECT_EQ(b->ring.write_pos, 0u);
  EXPECT_EQ(b->ring.dropped_frames, 0u);
  EXPECT_FALSE(b->ring.overflow);

  b->connected = true;
  radio::audio_callback(&b->ring, 0, nullptr);
  audio_data empty{};
  empty.frames = 1024;
  radio::audio_callback(&b->ring, 0, &empty);
  EXPECT_EQ(b->ring.write_pos, 0u);
  EXPECT_EQ(b->ring.dropped_frames, 0u);
}

TEST(AudioRing, OverflowIsReportedOnceForManyDrops)
{
  auto b = make_ring();
  b->connected = true;
  b->ring.write_pos = radio::kRingFloats; // full
  for (int i = 0; i < 5; ++i)
    deliver(b->ring, 1024, 0.0f);
  EXPECT_EQ(b->ring.dropped_frames, 5u * 1024u);
  std::vector<float> out(radio::kMp3FrameFloats);
  try {
    b->ring.take(out.data());
    ADD_FAILURE() << "no overflow reported";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), kOverflowMsg);
  }
  EXPECT_EQ(b->ring.read_pos, 0u) << "the reading step that reports the overflow takes nothing";
  EXPECT_EQ(b->ring.take(out.data()), radio::kMp3FrameFloats);
}

TEST(AudioRing, ReadingTakesAtMostOneMp3Frame)
{
  auto b = make_ring();
  b->connected = true;
  std::vector<float> out(radio::kMp3FrameFloats);
  EXPECT_EQ(b->ring.take(out.data()), 0u);
  deliver(b->ring, 1152 + 100, 0.0f);
  EXPECT_EQ(b->ring.take(out.data()), 2304u);
  EXPECT_EQ(b->ring.take(out.data()), 200u);
  EXPECT_EQ(out[199], float(2304 + 199));
  EXPECT_EQ(b->ring.take(out.data()), 0u);
  deliver(b->ring, 10, 0.0f);
  b->ring.discard();
  EXPECT_EQ(b->ring.take(out.data()), 0u);
}

// The host's audio thread against a consumer on this thread: every sample arrives, in order,
// across many turns of the ring.
// One run of the host's audio thread against a consumer on this thread, at `speed` times real time.
// Returns false, without failing, only when the ring overflowed after the consumer itself had been
// kept off the processor for most of the time the ring takes to fill: a starved test thread on a
// loaded machine, not a fault of the ring. Any other overflow fails.
bool run_against_host_audio_thread(double speed)
{
  auto b = make_ring();
  b->connected = true;
  host_audio_set_source(HOST_AUDIO_COUNTER, 0, 0, nullptr);
  host_audio_set_block(1000); // blocks that do not divide the ring: copies cross its end
  host_audio_set_speed(speed);
  audio_t *audio = obs_get_audio();
  EXPECT_NE(audio, nullptr);
  if (audio == nullptr)
    return true;
  EXPECT_TRUE(audio_output_connect(audio, 0, radio::kRingConversion.as_host_type(), radio::audio_callback, &b->ring));
  // Disconnects on every way out, a failed assertion included, before the ring is freed:
  // the host's audio thread must never write into freed memory.
  struct Disconnect {
    audio_t *audio;
    radio::AudioRing *ring;
    ~Disconnect()
    {
      audio_output_disconnect(audio, 0, radio::audio_callback, ring);
      host_audio_stop();
    }
  } disconnect{audio, &b->ring};

  using Clock = std::chrono::steady_clock;
  const auto fill_time = std::chrono::duration<double>(2.0 / speed); // the ring holds two seconds
  const uint64_t wanted = 12 * radio::kRingFloats;                   // twelve turns of the ring
  std::vector<float> out(radio::kMp3FrameFloats);
  uint64_t received = 0;
  uint64_t first_value = 0;
  bool have_first = false;
  auto last_take = Clock::now();
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (received < wanted && Clock::now() < deadline) {
    size_t m = 0;
    try {
      m = b->ring.take(out.data());
    } catch (const std::runtime_error &e) {
      const std::chrono::duration<double> gap = Clock::now() - last_take;
      if (gap > 0.6 * fill_time) {
        std::printf("consumer kept off the processor for %.0f ms (ring fills in %.0f ms): run again\n",
                    gap.count() * 1000, fill_time.count() * 1000);
        return false;
      }
      ADD_FAILURE() << "overflow while the consumer kept up (last take " << gap.count() * 1000
                    << " ms before): " << e.what();
      return true;
    }
    last_take = Clock::now();
    if (m == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (!have_first) {
      first_value = uint64_t(out[0]);
      have_first = true;
    }
    for (size_t i = 0; i < m; ++i) {
      const uint64_t expected = (first_value + received + i) % (1u << 24);
      EXPECT_EQ(uint64_t(out[i]), expected) << "at sample " << received + i;
      if (uint64_t(out[i]) != expected)
        return true;
    }
    received += m;
  }
  EXPECT_GE(received, wanted);
  EXPECT_EQ(b->ring.dropped_frames, 0u);
  return true;
}

TEST(AudioRing, HostAudioThreadAgainstConsumerKeepsEverySampleInOrder)
{
  bool finished = false;
  for (int attempt = 0; attempt < 3 && !finished; ++attempt)
    finished = run_against_host_audio_thread(10.0);
  EXPECT_TRUE(finished) << "the consumer was starved in three runs";
}

} // namespace
