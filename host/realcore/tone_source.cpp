// SPDX-License-Identifier: GPL-2.0-or-later
#include "tone_source.h"

#include <obs.h>
#include <util/platform.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace realcore {

namespace {

// Generates a sine on a thread of its own for each source and pushes it to libobs in real time.
// Creation stores the settings before the thread starts, later updates reach the thread through
// atomics, and destruction stops and joins it before freeing the state both sides use.
// Registration ties these callbacks to the source id.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrames = 480; // 10 ms
constexpr double kPi = 3.14159265358979323846;

struct Tone {
  obs_source_t *source = nullptr;
  std::atomic<double> frequency{440.0};
  std::atomic<double> amplitude{0.5};
  std::atomic<bool> stop{false};
  std::thread thread;

  void run()
  {
    std::vector<float> samples(kFrames);
    double phase = 0.0;
    const uint64_t start = os_gettime_ns();
    uint64_t frames_out = 0;
    while (!stop) {
      // Both settings are read once per block, so a change is heard from the next block on. The
      // phase carries over, so a new pitch continues the wave without a jump; 440 Hz advances
      // about 0.0576 radians per sample.
      const double step = 2.0 * kPi * frequency.load() / kRate;
      const float level = float(amplitude.load());
      for (uint32_t i = 0; i < kFrames; ++i) {
        samples[i] = level == 0.0f ? 0.0f : level * float(std::sin(phase));
        phase += step;
        if (phase >= 2.0 * kPi)
          phase -= 2.0 * kPi;
      }
      obs_source_audio audio{};
      audio.data[0] = reinterpret_cast<const uint8_t *>(samples.data());
      audio.data[1] = reinterpret_cast<const uint8_t *>(samples.data());
      audio.frames = kFrames;
      audio.speakers = SPEAKERS_STEREO;
      audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
      audio.samples_per_sec = kRate;
      // Derived from the total frame count, not by adding up block lengths, so rounding and late
      // wake-ups cannot accumulate: after three blocks, 1440 frames give start + 30,000,000 ns.
      audio.timestamp = start + frames_out * 1000000000ULL / kRate;
      obs_source_output_audio(source, &audio);
      frames_out += kFrames;
      // Paced on libobs's clock: the next block is due when its first frame is.
      const uint64_t due = start + frames_out * 1000000000ULL / kRate;
      const uint64_t now = os_gettime_ns();
      // A late thread skips the sleep and sends blocks back to back until it has caught up.
      if (due > now)
        os_sleepto_ns(due);
    }
  }
};

void tone_update(void *data, obs_data_t *settings)
{
  auto *tone = static_cast<Tone *>(data);
  tone->frequency = obs_data_get_double(settings, "frequency");
  tone->amplitude = obs_data_get_double(settings, "amplitude");
}

void *tone_create(obs_data_t *settings, obs_source_t *source)
{
  auto *tone = new Tone;
  tone->source = source;
  // Must precede the thread start, so that the first block already uses the source's own settings.
  tone_update(tone, settings);
  tone->thread = std::thread([tone] { tone->run(); });
  return tone;
}

void tone_destroy(void *data)
{
  auto *tone = static_cast<Tone *>(data);
  // Set before the join, which would otherwise wait forever; the loop sees it after at most the
  // current block and its sleep.
  tone->stop = true;
  tone->thread.join();
  delete tone;
}

void tone_defaults(obs_data_t *settings)
{
  obs_data_set_default_double(settings, "frequency", 440.0);
  obs_data_set_default_double(settings, "amplitude", 0.5);
}

const char *tone_name(void *)
{
  return "Tone (test host)";
}

} // namespace

void register_tone_source()
{
  obs_source_info info{};
  info.id = kToneSourceId;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_AUDIO;
  info.get_name = tone_name;
  info.create = tone_create;
  info.destroy = tone_destroy;
  info.update = tone_update;
  info.get_defaults = tone_defaults;
  obs_register_source(&info);
}

} // namespace realcore
