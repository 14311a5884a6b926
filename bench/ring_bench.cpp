// SPDX-License-Identifier: GPL-2.0-or-later
// Cost of audio_callback per 1024-frame block against a plain copy of the same block into a
// ring of the same size, measured in one run. Prints both and their ratio (goal: within 1.5).
#include "audio/audio_ring.h"
#include "plugin/broadcaster.h"

#include <obs.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double ns_per_block(const std::function<void()> &one_block, int blocks)
{
  const auto start = clock_type::now();
  for (int i = 0; i < blocks; ++i)
    one_block();
  return std::chrono::duration<double, std::nano>(clock_type::now() - start).count() / blocks;
}

} // namespace

int main()
{
  constexpr uint32_t kFrames = 1024;
  constexpr int kBlocks = 200000;
  constexpr int kRounds = 7;

  std::vector<float> block(kFrames * 2);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = float(i) * 0.001f;
  audio_data data{};
  data.data[0] = reinterpret_cast<uint8_t *>(block.data());
  data.frames = kFrames;

  auto b = radio::make_broadcaster();
  b->stream.connected = true;

  // The plain copy: the same two-piece copy into a ring of the same size, no atomics, no checks.
  std::vector<float> plain_ring(radio::kRingFloats);
  uint64_t plain_pos = 0;

  double best_callback = 1e300, best_plain = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    best_callback =
        std::min(best_callback, ns_per_block(
                                    [&] {
                                      radio::audio_callback(&b->ring, 0, &data);
                                      // Keep the ring from filling, as the consumer does.
                                      b->ring.read_pos.store(b->ring.write_pos.load(std::memory_order_relaxed),
                                                             std::memory_order_relaxed);
                                    },
                                    kBlocks));
    best_plain =
        std::min(best_plain, ns_per_block(
                                 [&] {
                                   const size_t at = size_t(plain_pos % radio::kRingFloats);
                                   const size_t n = block.size();
                                   const size_t first = std::min(n, radio::kRingFloats - at);
                                   std::memcpy(plain_ring.data() + at, block.data(), first * sizeof(float));
                                   std::memcpy(plain_ring.data(), block.data() + first, (n - first) * sizeof(float));
                                   plain_pos += n;
                                 },
                                 kBlocks));
  }
  if (b->ring.dropped_frames != 0)
    std::printf("warning: %llu frames dropped\n", static_cast<unsigned long long>(b->ring.dropped_frames.load()));
  std::printf("audio_callback: %.1f ns per 1024-frame block\n", best_callback);
  std::printf("plain copy:     %.1f ns per 1024-frame block\n", best_plain);
  std::printf("ratio callback/copy: %.2f (checksum %g)\n", best_callback / best_plain, double(plain_ring[17]));
  return 0;
}
