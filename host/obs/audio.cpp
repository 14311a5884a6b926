// SPDX-License-Identifier: GPL-2.0-or-later
// Stand-in for the host's audio output: one audio thread that delivers 44.1 kHz stereo float
// blocks to every connected callback, as libobs does. Callbacks run under the output's mutex,
// so after audio_output_disconnect returns no call of that callback is running or will run.
#include "host_control.h"
#include "wide.h"

#include <obs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The conversion request as the host of API 32 lays it out (libobs 29's headers lack the last field).
struct convert_request {
  uint32_t samples_per_sec;
  enum audio_format format;
  enum speaker_layout speakers;
  // `audio_output_connect` copies sizeof(convert_request) bytes from the caller's structure, so
  // this field's place and the structure's size must match what callers pass.
  bool allow_clipping;
};

// All three fields together identify a connection: the same callback may be connected again with
// another mix or param, and disconnecting must repeat the exact triple.
struct connection {
  size_t mix_idx;
  audio_output_callback_t callback;
  void *param;
};

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

} // namespace

// Generates blocks on one thread and hands them to the connections. Settings and delivery have
// separate mutexes, and `run` releases one before taking the other; keep it so, since nesting them
// in differing orders could deadlock.
struct audio_output {
  std::mutex mutex; // guards connections and the callbacks' execution
  std::vector<connection> connections;
  convert_request last_request{};
  size_t last_mix = 0;
  bool has_last = false;

  std::mutex control_mutex; // guards the generator settings and the thread's life
  std::condition_variable control_cv;
  int source = HOST_AUDIO_SINE;
  double frequency = 1000.0;
  double amplitude = 0.5;
  std::vector<float> wav; // interleaved stereo
  uint32_t block_frames = 1024;
  // Multiple of real time: 2.0 delivers twice as fast, and 0 delivers without waiting.
  double speed = 1.0;
  bool quit = false;
  std::thread thread;

  std::atomic<bool> available{true};
  std::atomic<bool> refuse{false};
  std::atomic<uint64_t> blocks{0};
  std::atomic<uint64_t> frames{0};

  ~audio_output()
  {
    // At process exit the thread has already been ended by the system; never join under the loader lock.
    if (thread.joinable())
      thread.detach();
  }

  // Does nothing while a thread exists, so `obs_get_audio` can call it each time. `quit` is
  // cleared before the thread starts, or a restart after `stop` would end at once.
  void start()
  {
    std::lock_guard<std::mutex> lock(control_mutex);
    if (thread.joinable())
      return;
    quit = false;
    thread = std::thread([this] { run(); });
  }

  // Must not be called from an audio callback, because the thread would then join itself.
  void stop()
  {
    std::thread t;
    {
      std::lock_guard<std::mutex> lock(control_mutex);
      quit = true;
      // Taking the thread out under the lock and joining after its release lets `run` reacquire
      // `control_mutex` and see `quit`; joining with the lock held would deadlock. It also leaves
      // `thread` empty, so `start` can run again.
      t = std::move(thread);
    }
    control_cv.notify_all();
    if (t.joinable())
      t.join();
  }

  // Fills `n` interleaved stereo frames; the caller holds `control_mutex`. Samples depend on the
  // absolute frame number, so the signal continues without a jump from block to block.
  void generate(std::vector<float> &block, uint32_t n, uint64_t first_frame)
  {
    block.resize(size_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t f = first_frame + i;
      float l = 0, r = 0;
      switch (source) {
      case HOST_AUDIO_SINE:
        l = r = float(amplitude * std::sin(2.0 * kPi * frequency * double(f) / kRate));
        break;
      case HOST_AUDIO_COUNTER:
        // Frame 0 gives 0 and 1, frame 1 gives 2 and 3, so a lost or repeated frame shows up in
        // the values. They wrap at 2^24, up to which a float holds every integer exactly.
        l = float((2 * f) % (1u << 24));
        r = float((2 * f + 1) % (1u << 24));
        break;
      case HOST_AUDIO_WAV:
        if (!wav.empty()) {
          // Loops the file by whole frames: with 3 frames stored, frame 7 reads frame 1, at index
          // 2. `load_wav` leaves an even, nonzero sample count, which keeps `at + 1` in range.
          size_t at = size_t(f % (wav.size() / 2)) * 2;
          l = wav[at];
          r = wav[at + 1];
        }
        break;
      default:
        break;
      }
      block[size_t(i) * 2] = l;
      block[size_t(i) * 2 + 1] = r;
    }
  }

  // Each round generates a block under `control_mutex`, delivers it under `mutex`, then waits
  // until the produced frames are due at the current speed.
  void run()
  {
    std::vector<float> block;
    auto origin = std::chrono::steady_clock::now();
    uint64_t produced = 0;
    // No positive pace equals -1, so the first paced round always sets the anchor.
    double anchored_pace = -1;
    std::unique_lock<std::mutex> control(control_mutex);
    while (!quit) {
      uint32_t n = block_frames;
      generate(block, n, produced);
      double pace = speed;
      // Released before the callbacks run, so a slow callback doesn't block changes to the
      // settings.
      control.unlock();
      {
        std::lock_guard<std::mutex> lock(mutex);
        audio_data data{};
        // Interleaved audio uses one plane; the other pointers stay null from the initialisation.
        // The block is reused next round, so a callback must copy what it wants to keep.
        data.data[0] = reinterpret_cast<uint8_t *>(block.data());
        data.frames = n;
        // Nanoseconds from the total frame count, so rounding doesn't add up: 1024 frames give
        // 23219954, 44100 give exactly one second.
        data.timestamp = produced * 1000000000ull / 44100ull;
        // The mutex is held and isn't recursive, so a callback must not connect or disconnect.
        for (const connection &c : connections) {
          c.callback(c.param, c.mix_idx, &data);
          // Counts callback calls: one block sent to two connections adds 2, and without
          // connections nothing is added.
          ++blocks;
        }
      }
      produced += n;
      frames = produced;
      control.lock();
      auto now = std::chrono::steady_clock::now();
      // Wall time that all produced frames should take at pace `p`: 88200 frames at 2.0 take one
      // second.
      auto ahead = [&](double p) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(double(produced) / (kRate * p)));
      };
      if (pace <= 0) {
        // There is no wait here to release the lock, so it is dropped by hand to let setters and
        // `stop` in.
        control.unlock();
        std::this_thread::yield();
        control.lock();
      } else {
        // Re-anchor when the pace changed or the thread fell far behind, instead of bursting.
        if (pace != anchored_pace || now > origin + ahead(pace) + std::chrono::milliseconds(200)) {
          // Places the origin so that the frames produced so far are due exactly now; the next
          // block follows at once and regular pacing resumes from there.
          origin = now - ahead(pace);
          anchored_pace = pace;
        }
        // The wait releases `control_mutex` while sleeping, and `stop` can end it early through
        // `quit`.
        control_cv.wait_until(control, origin + ahead(pace), [this] { return quit; });
      }
    }
  }
};

namespace {
audio_output the_output;

// Walks the RIFF chunks and converts the first data chunk to floats. The format chunk must come
// first, as `rate` is otherwise still 0 and the file is refused; only 44.1 kHz stereo passes.
bool load_wav(const char *utf8_path, std::vector<float> &out)
{
  FILE *f = _wfopen(host::widen(utf8_path).c_str(), L"rb");
  if (!f)
    return false;
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  auto u16 = [&](size_t at) { return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 12 || memcmp(bytes.data(), "RIFF", 4) != 0 || memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  uint32_t format = 0, channels = 0, rate = 0, bits = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size = u32(at + 4);
    size_t body = at + 8;
    // A chunk claiming more bytes than the file has is cut to what is there, so a truncated
    // recording still loads and the reads below stay in bounds.
    if (body + size > bytes.size())
      size = uint32_t(bytes.size() - body);
    if (memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
      format = u16(body);
      channels = u16(body + 2);
      rate = u32(body + 4);
      bits = u16(body + 14);
      // In the extensible WAV form the sample format opens the sub-format GUID at offset 24; 26
      // bytes are needed to read it.
      if (format == 0xFFFE && size >= 26)
        format = u16(body + 24);
    } else if (memcmp(&bytes[at], "data", 4) == 0) {
      if (rate != 44100 || channels != 2)
        return false;
      out.clear();
      if (format == 1 && bits == 16) {
        // Scales 16-bit PCM to -1.0 up to just under 1.0: -32768 becomes -1.0 and 16384 becomes
        // 0.5.
        for (size_t i = 0; i + 1 < size; i += 2)
          out.push_back(float(int16_t(u16(body + i))) / 32768.0f);
      } else if (format == 3 && bits == 32) {
        for (size_t i = 0; i + 3 < size; i += 4) {
          uint32_t v = u32(body + i);
          float x;
          memcpy(&x, &v, 4);
          out.push_back(x);
        }
      } else {
        return false;
      }
      // Drops a left sample without its right partner, since `generate` reads pairs.
      if (out.size() % 2)
        out.pop_back();
      return !out.empty();
    }
    // RIFF pads odd chunks to an even length: a 17-byte chunk at 12 has its body at 20 and the
    // next chunk at 38.
    at = body + size + (size & 1);
  }
  return false;
}
} // namespace

extern "C" {

// Starts the audio thread on demand, also after `host_audio_stop`. While the output is set
// unavailable it returns null and starts nothing.
__declspec(dllexport) audio_t *obs_get_audio(void)
{
  if (!the_output.available)
    return nullptr;
  the_output.start();
  return &the_output;
}

__declspec(dllexport) bool audio_output_connect(audio_t *audio, size_t mix_idx,
                                                const struct audio_convert_info *conversion,
                                                audio_output_callback_t callback, void *param)
{
  if (!audio || mix_idx >= MAX_AUDIO_MIXES || !callback || audio->refuse)
    return false;
  std::lock_guard<std::mutex> lock(audio->mutex);
  // A repeated triple is refused, so one connection never receives a block twice.
  for (const connection &c : audio->connections)
    if (c.mix_idx == mix_idx && c.callback == callback && c.param == param)
      return false;
  if (conversion) {
    memcpy(&audio->last_request, conversion, sizeof(convert_request));
    if (audio->last_request.samples_per_sec != 44100 || audio->last_request.format != AUDIO_FORMAT_FLOAT ||
        audio->last_request.speakers != SPEAKERS_STEREO)
      return false; // the stand-in only produces 44.1 kHz interleaved stereo float
  }
  audio->last_mix = mix_idx;
  audio->has_last = true;
  audio->connections.push_back(connection{mix_idx, callback, param});
  return true;
}

__declspec(dllexport) void audio_output_disconnect(audio_t *audio, size_t mix_idx, audio_output_callback_t callback,
                                                   void *param)
{
  if (!audio)
    return;
  std::lock_guard<std::mutex> lock(audio->mutex);
  auto &v = audio->connections;
  v.erase(std::remove_if(
              v.begin(), v.end(),
              [&](const connection &c) { return c.mix_idx == mix_idx && c.callback == callback && c.param == param; }),
          v.end());
}

// Affects later `obs_get_audio` calls only; a pointer already handed out keeps working.
void host_audio_set_available(int available)
{
  the_output.available = available != 0;
}

void host_audio_set_refuse_connect(int refuse)
{
  the_output.refuse = refuse != 0;
}

int host_audio_set_source(int source, double frequency, double amplitude, const char *utf8_wav_path)
{
  std::vector<float> wav;
  // The file is loaded before the lock is taken, so disk access doesn't stall the audio thread and
  // a failed load leaves the current source unchanged.
  if (source == HOST_AUDIO_WAV && !load_wav(utf8_wav_path, wav))
    return 0;
  std::lock_guard<std::mutex> lock(the_output.control_mutex);
  the_output.source = source;
  the_output.frequency = frequency;
  the_output.amplitude = amplitude;
  the_output.wav = std::move(wav);
  return 1;
}

void host_audio_set_block(uint32_t frames)
{
  std::lock_guard<std::mutex> lock(the_output.control_mutex);
  // Zero falls back to 1024, because an empty block would never advance the frame count.
  the_output.block_frames = frames ? frames : 1024;
}

void host_audio_set_speed(double speed)
{
  {
    std::lock_guard<std::mutex> lock(the_output.control_mutex);
    the_output.speed = speed < 0 ? 0 : speed;
  }
  the_output.control_cv.notify_all();
}

// Connections are kept, so delivery to them resumes when `obs_get_audio` starts the thread again.
void host_audio_stop(void)
{
  the_output.stop();
}

uint64_t host_audio_blocks_delivered(void)
{
  return the_output.blocks;
}

// Counts the current run of the thread, with or without connections; a restarted thread counts
// from zero again.
uint64_t host_audio_frames_generated(void)
{
  return the_output.frames;
}

size_t host_audio_connection_count(void)
{
  std::lock_guard<std::mutex> lock(the_output.mutex);
  return the_output.connections.size();
}

// Returns 0 and leaves the outputs untouched until a connection has been accepted. Each output
// pointer may be null.
int host_audio_last_conversion(uint32_t *samples_per_sec, int *format, int *speakers, int *allow_clipping,
                               size_t *mix_idx)
{
  std::lock_guard<std::mutex> lock(the_output.mutex);
  if (!the_output.has_last)
    return 0;
  if (samples_per_sec)
    *samples_per_sec = the_output.last_request.samples_per_sec;
  if (format)
    *format = the_output.last_request.format;
  if (speakers)
    *speakers = the_output.last_request.speakers;
  if (allow_clipping)
    *allow_clipping = the_output.last_request.allow_clipping ? 1 : 0;
  if (mix_idx)
    *mix_idx = the_output.last_mix;
  return 1;
}

} // extern "C"
