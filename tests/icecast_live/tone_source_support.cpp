// SPDX-License-Identifier: GPL-2.0-or-later
#include "tone_source.h"

#include "audio/lame_library.h"
#include "test_support.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace testing_support {

namespace {

constexpr int kRate = 44100;
// One MPEG-1 Layer III frame per channel, so each encode call takes in one MP3 frame's worth of
// audio.
constexpr int kFrames = 1152;
constexpr double kFrequency = 1000.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 0.5;
constexpr int kBitrate = 128;

} // namespace

ToneSource::ToneSource(const radio::IcecastTarget &target, const std::optional<radio::SocketAddress> &from)
    : connection_(stop_)
{
  // The target is const, so a copy takes the bitrate that run() also gives LAME.
  radio::IcecastTarget t = target;
  t.bitrate = kBitrate;
  connection_.bind_address = from;
  connection_.open(t);
  local_ = connection_.local_address();
  // Started last: run() uses the connection opened above, and if open() throws there is no thread
  // to join.
  thread_ = std::thread([this] { run(); });
}

ToneSource::~ToneSource()
{
  // Must come before the join, since run() loops until it sees this flag or fails.
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
}

std::string ToneSource::failure() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void ToneSource::run() noexcept
{
  try {
    radio::LameLibrary lame;
    lame.load(exe_dir() + L"libmp3lame.dll", kBitrate);
    std::vector<float> pcm(2 * kFrames);
    std::vector<unsigned char> mp3(8192);
    // Samples per channel since the start, never reset per block: the sine's phase runs on without
    // clicks, and the same count sets the pace. After the first block it is 1152, so the loop
    // sleeps until 1152 * 1000000 / 44100 = 26122 µs after start.
    uint64_t frame = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!stop_) {
      for (int i = 0; i < kFrames; ++i, ++frame) {
        const float v = float(kAmplitude * std::sin(2 * kPi * kFrequency * double(frame) / kRate));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = v;
      }
      const int produced = lame.lame_encode_buffer_interleaved_ieee_float(lame.encoder, pcm.data(), kFrames, mp3.data(),
                                                                          int(mp3.size()));
      if (produced < 0)
        throw std::runtime_error("LAME failed");
      connection_.stream().send_all(mp3.data(), size_t(produced));
      bytes_sent_ += uint64_t(produced);
      // Real time: the audio sent so far is not ahead of the clock.
      std::this_thread::sleep_until(start + std::chrono::microseconds(frame * 1000000 / kRate));
    }
  } catch (const std::exception &e) {
    // An error once stop_ is set belongs to the shutdown, so failure() stays empty.
    if (!stop_) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = e.what();
    }
  }
}

} // namespace testing_support
