// SPDX-License-Identifier: GPL-2.0-or-later
// What the streaming-path benchmarks share: a thread's CPU time, and the streaming thread's cost
// for a whole buffer of audio fed as fast as the ring has room. Both run on the benchmark's main
// thread; `Path` is the benchmark's own broadcast to a sink, with b() (the Broadcaster),
// deliver(pcm, frames) (one block to audio_callback, as the host does) and cpu() (the streaming
// thread's CPU seconds so far).
#pragma once

#include "audio/audio_ring.h"
#include "plugin/broadcaster.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBlockFrames = 1024;

inline double thread_cpu_seconds(HANDLE thread)
{
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
    return -1;
  auto seconds = [](const FILETIME &t) {
    return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 100e-9;
  };
  return seconds(kernel) + seconds(user);
}

struct Cost {
  double cpu;  // seconds of the measured thread's CPU time
  double wall; // seconds from the first input to the last output
};

// The streaming thread's cost for all of `pcm`, fed as fast as the ring has room (the thread
// never waits for audio, so its wall time is busy time unless the machine takes the core).
template <class Path>
Cost path_cost(Path &path, const std::vector<float> &pcm)
{
  radio::Broadcaster &b = path.b();
  // Fill the ring first and start the clocks once the thread has picked up the first piece, so
  // that its 10 ms poll of the empty ring between rounds is not counted.
  const uint64_t start_pos = b.ring.read_pos.load();
  size_t at = 0;
  for (; at < pcm.size() &&
         b.ring.write_pos.load() - b.ring.read_pos.load() + 2 * kBlockFrames <= radio::kRingFloats * 3 / 4;
       at += 2 * kBlockFrames)
    path.deliver(pcm.data() + at, kBlockFrames);
  while (b.ring.read_pos.load() == start_pos)
    std::this_thread::yield();
  const double before = path.cpu();
  const auto started = Clock::now();
  for (; at < pcm.size(); at += 2 * kBlockFrames) {
    const uint32_t frames = uint32_t(std::min<size_t>(kBlockFrames, (pcm.size() - at) / 2));
    // Refill in bursts: wait (without spinning) until a quarter of the ring is free.
    if (b.ring.write_pos.load() - b.ring.read_pos.load() + 2 * frames > radio::kRingFloats) {
      while (b.ring.write_pos.load() - b.ring.read_pos.load() > radio::kRingFloats * 3 / 4)
        Sleep(5);
    }
    path.deliver(pcm.data() + at, frames);
  }
  while (b.ring.read_pos.load() != b.ring.write_pos.load())
    std::this_thread::yield();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  if (b.ring.dropped_frames != 0 || !b.stream.connected)
    throw std::runtime_error("the path dropped audio or the connection: " + b.status_text());
  return {path.cpu() - before, wall};
}

} // namespace bench
