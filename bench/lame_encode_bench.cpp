// SPDX-License-Identifier: GPL-2.0-or-later
// Encoder cost benchmark: 60 s of a deterministic 44.1 kHz stereo float test
// signal through LAME, fed in 1152-frame calls of
// lame_encode_buffer_interleaved_ieee_float (CBR, quality 2, no VBR tag), the
// way the streaming loop feeds it. Prints the process CPU seconds spent
// encoding and the MP3 byte count.
//
// Usage: lame_encode_bench [BITRATE_KBPS [OUTPUT_MP3 [SIGNAL]]]
//          bitrate default 192; SIGNAL "music" (default) or "tone"
//        lame_encode_bench --snr SIGNAL DECODED_F32
//          compares a decoding of an encoding of SIGNAL (raw 32-bit float,
//          interleaved stereo, 44.1 kHz, e.g. from "mpg123 -e f32 -s") with
//          the signal itself: finds the encoder/decoder delay, then prints
//          snr_db over the whole overlap.
//
// The same source builds natively, linked with -lmp3lame, and for Windows,
// where libmp3lame.dll is loaded at run time from the program's own folder.
// The test signal uses integer phase accumulators and plain arithmetic only
// (no libm), so both builds feed LAME bit-identical input; the printed
// input_fnv1a lets a caller check that.

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/time.h>
#endif

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr int kSeconds = 60;
constexpr std::size_t kFramesPerCall = 1152;
constexpr std::size_t kOutputBufferSize = 16384;

// The LAME entry points the benchmark calls.
struct LameApi {
  lame_t (*init)();
  int (*close)(lame_t);
  int (*set_in_samplerate)(lame_t, int);
  int (*set_out_samplerate)(lame_t, int);
  int (*set_num_channels)(lame_t, int);
  int (*set_brate)(lame_t, int);
  int (*set_VBR)(lame_t, vbr_mode);
  int (*set_quality)(lame_t, int);
  int (*set_bWriteVbrTag)(lame_t, int);
  int (*init_params)(lame_t);
  int (*encode_float)(lame_t, const float *, int, unsigned char *, int);
  int (*flush)(lame_t, unsigned char *, int);
};

#ifdef _WIN32

// Owns the loaded libmp3lame.dll. Single-threaded use only.
class Library {
public:
  Library()
  {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
      throw std::runtime_error("cannot determine the program's folder");
    }
    path.resize(length);
    path.erase(path.find_last_of(L"\\/") + 1);
    path += L"libmp3lame.dll";
    module_ =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module_ == nullptr) {
      throw std::runtime_error(
          "MP3エンコーダーを読み込めません。プラグインと同じフォルダーのlibmp3lame.dll（64bit）を確認してください。");
    }
  }
  ~Library() { FreeLibrary(module_); }
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;

  template <typename Function>
  void bind(Function &target, const char *name) const
  {
    FARPROC address = GetProcAddress(module_, name);
    if (address == nullptr) {
      throw std::runtime_error("LAME DLLのAPIが不足しています。64bit libmp3lame DLLを確認してください。");
    }
    target = reinterpret_cast<Function>(reinterpret_cast<void *>(address));
  }

private:
  HMODULE module_ = nullptr;
};

LameApi bind_api(const Library &library)
{
  LameApi api{};
  library.bind(api.init, "lame_init");
  library.bind(api.close, "lame_close");
  library.bind(api.set_in_samplerate, "lame_set_in_samplerate");
  library.bind(api.set_out_samplerate, "lame_set_out_samplerate");
  library.bind(api.set_num_channels, "lame_set_num_channels");
  library.bind(api.set_brate, "lame_set_brate");
  library.bind(api.set_VBR, "lame_set_VBR");
  library.bind(api.set_quality, "lame_set_quality");
  library.bind(api.set_bWriteVbrTag, "lame_set_bWriteVbrTag");
  library.bind(api.init_params, "lame_init_params");
  library.bind(api.encode_float, "lame_encode_buffer_interleaved_ieee_float");
  library.bind(api.flush, "lame_encode_flush");
  return api;
}

double process_cpu_seconds()
{
  FILETIME creation, exit, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
    throw std::runtime_error("GetProcessTimes failed");
  }
  auto ticks = [](const FILETIME &t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7; // 100 ns units
}

#else

struct Library {};

LameApi bind_api(const Library &)
{
  return LameApi{lame_init,
                 lame_close,
                 lame_set_in_samplerate,
                 lame_set_out_samplerate,
                 lame_set_num_channels,
                 lame_set_brate,
                 lame_set_VBR,
                 lame_set_quality,
                 lame_set_bWriteVbrTag,
                 lame_init_params,
                 lame_encode_buffer_interleaved_ieee_float,
                 lame_encode_flush};
}

double process_cpu_seconds()
{
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    throw std::runtime_error("getrusage failed");
  }
  auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

#endif

// Owns one LAME encoder. Single-threaded use only.
class Encoder {
public:
  Encoder(const LameApi &api, int bitrate_kbps) : api_(api), handle_(api.init())
  {
    if (handle_ == nullptr) {
      throw std::runtime_error("MP3エンコーダーの初期化に失敗しました。");
    }
    if (api_.set_in_samplerate(handle_, kSampleRate) < 0 || api_.set_out_samplerate(handle_, kSampleRate) < 0 ||
        api_.set_num_channels(handle_, kChannels) < 0 || api_.set_brate(handle_, bitrate_kbps) < 0 ||
        api_.set_VBR(handle_, vbr_off) < 0 || api_.set_quality(handle_, 2) < 0 ||
        api_.set_bWriteVbrTag(handle_, 0) < 0) {
      api_.close(handle_);
      throw std::runtime_error("MP3パラメーターを設定できません。");
    }
    if (api_.init_params(handle_) < 0) {
      api_.close(handle_);
      throw std::runtime_error("MP3の設定が不正です。");
    }
  }
  ~Encoder() { api_.close(handle_); }
  Encoder(const Encoder &) = delete;
  Encoder &operator=(const Encoder &) = delete;

  // Encodes `frames` interleaved stereo frames and appends the MP3 bytes produced.
  void encode(const float *pcm, std::size_t frames, std::vector<unsigned char> &mp3)
  {
    check_and_append(
        api_.encode_float(handle_, pcm, static_cast<int>(frames), buffer_, static_cast<int>(sizeof buffer_)), mp3);
  }

  // Encodes what LAME still holds and appends it.
  void flush(std::vector<unsigned char> &mp3)
  {
    check_and_append(api_.flush(handle_, buffer_, static_cast<int>(sizeof buffer_)), mp3);
  }

private:
  void check_and_append(int result, std::vector<unsigned char> &mp3)
  {
    if (result < 0) {
      throw std::runtime_error("MP3エンコードに失敗しました。");
    }
    mp3.insert(mp3.end(), buffer_, buffer_ + result);
  }

  const LameApi &api_;
  lame_t handle_;
  unsigned char buffer_[kOutputBufferSize];
};

// sin(2*pi*phase/2^32) from plain arithmetic, so that every build computes the
// same bits: fold to [-pi/2, pi/2], then a Taylor polynomial (error < 1e-7).
double sine(std::uint32_t phase)
{
  constexpr double kPi = 3.14159265358979323846;
  double x = static_cast<double>(static_cast<std::int32_t>(phase)) * (kPi / 2147483648.0);
  if (x > kPi / 2) {
    x = kPi - x;
  } else if (x < -kPi / 2) {
    x = -kPi - x;
  }
  const double x2 = x * x;
  return x * (1.0 -
              x2 / 6.0 *
                  (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0 * (1.0 - x2 / 110.0 * (1.0 - x2 / 156.0))))));
}

std::uint32_t phase_step(double hz)
{
  return static_cast<std::uint32_t>(hz * 4294967296.0 / kSampleRate + 0.5);
}

// A mix of steady tones, a slow sweep, a tremolo and noise bursts per channel,
// so that the psychoacoustic model has tonal and noisy content to work on.
std::vector<float> make_test_signal()
{
  const std::size_t frames = static_cast<std::size_t>(kSampleRate) * kSeconds;
  std::vector<float> pcm(frames * kChannels);

  const std::uint32_t tone_l = phase_step(220.0), tone_r = phase_step(329.63);
  const std::uint32_t high_l = phase_step(1760.0), high_r = phase_step(2637.02);
  const std::uint32_t tremolo = phase_step(0.7);
  std::uint32_t p_tone_l = 0, p_tone_r = 0, p_high_l = 0, p_high_r = 0, p_sweep = 0, p_trem = 0;
  std::uint32_t noise_state = 0x9E3779B9u; // xorshift32

  for (std::size_t i = 0; i < frames; ++i) {
    // Sweep 100 Hz .. 10 kHz and back, once every 8 s.
    const std::size_t in_cycle = i % (8u * kSampleRate);
    const std::size_t half = 4u * kSampleRate;
    const double position = static_cast<double>(in_cycle < half ? in_cycle : 2 * half - in_cycle) / half;
    p_sweep += phase_step(100.0 + 9900.0 * position);

    noise_state ^= noise_state << 13;
    noise_state ^= noise_state >> 17;
    noise_state ^= noise_state << 5;
    const double noise = static_cast<double>(static_cast<std::int32_t>(noise_state)) / 2147483648.0;

    // A decaying noise burst at the start of every half second.
    const std::size_t in_beat = i % (kSampleRate / 2);
    const double burst = in_beat < 4410 ? 0.25 * (1.0 - in_beat / 4410.0) : 0.0;

    const double level = 0.75 + 0.25 * sine(p_trem);
    const double common = 0.12 * sine(p_sweep) + (0.02 + burst) * noise;
    pcm[2 * i] = static_cast<float>(level * (0.3 * sine(p_tone_l) + 0.1 * sine(p_high_l)) + common);
    pcm[2 * i + 1] = static_cast<float>(level * (0.3 * sine(p_tone_r) + 0.1 * sine(p_high_r)) - common * 0.8);

    p_tone_l += tone_l;
    p_tone_r += tone_r;
    p_high_l += high_l;
    p_high_r += high_r;
    p_trem += tremolo;
  }
  return pcm;
}

// A steady 1 kHz tone at -6 dBFS, 997 Hz left and 1003 Hz right so that the
// channels differ, the way a test tone on a stream sounds.
std::vector<float> make_tone_signal()
{
  const std::size_t frames = static_cast<std::size_t>(kSampleRate) * kSeconds;
  std::vector<float> pcm(frames * kChannels);
  const std::uint32_t step_l = phase_step(997.0), step_r = phase_step(1003.0);
  std::uint32_t p_l = 0, p_r = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    pcm[2 * i] = static_cast<float>(0.5 * sine(p_l));
    pcm[2 * i + 1] = static_cast<float>(0.5 * sine(p_r));
    p_l += step_l;
    p_r += step_r;
  }
  return pcm;
}

std::vector<float> make_signal(const std::string &name)
{
  if (name == "music") {
    return make_test_signal();
  }
  if (name == "tone") {
    return make_tone_signal();
  }
  throw std::invalid_argument("signal must be music or tone, got '" + name + "'");
}

std::vector<float> read_floats(const char *path)
{
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    throw std::runtime_error(std::string("cannot open ") + path);
  }
  std::vector<float> samples;
  float chunk[4096];
  std::size_t count;
  while ((count = std::fread(chunk, sizeof(float), 4096, file)) > 0) {
    samples.insert(samples.end(), chunk, chunk + count);
  }
  std::fclose(file);
  return samples;
}

// Signal and error energy of `decoded`, delayed by `lag` frames, against
// `source` over `frames` frames from frame `first` of the source.
struct Energies {
  double signal = 0.0;
  double error = 0.0;
};

Energies compare(const std::vector<float> &source, const std::vector<float> &decoded, std::size_t lag,
                 std::size_t first, std::size_t frames)
{
  Energies e;
  for (std::size_t i = first * kChannels; i < (first + frames) * kChannels; ++i) {
    const double s = source[i];
    const double d = s - decoded[i + lag * kChannels];
    e.signal += s * s;
    e.error += d * d;
  }
  return e;
}

// Signal-to-noise ratio of the decoded signal against the source, in dB. The
// decoded stream starts late by the encoder's and decoder's delay (about
// 1100-1700 frames, no tag frame tells it), so the lag with the least error
// over a two-second window is found first, then the whole overlap counts.
double snr_db(const std::vector<float> &source, const std::vector<float> &decoded)
{
  constexpr std::size_t kMaxLag = 4096;
  constexpr std::size_t kWindowStart = kSampleRate;
  constexpr std::size_t kWindowFrames = 2 * kSampleRate;
  const std::size_t source_frames = source.size() / kChannels;
  const std::size_t decoded_frames = decoded.size() / kChannels;
  if (decoded_frames < kWindowStart + kWindowFrames + kMaxLag) {
    throw std::runtime_error("decoded audio is too short");
  }
  std::size_t best_lag = 0;
  double best_error = -1.0;
  for (std::size_t lag = 0; lag < kMaxLag; ++lag) {
    const double error = compare(source, decoded, lag, kWindowStart, kWindowFrames).error;
    if (best_error < 0.0 || error < best_error) {
      best_error = error;
      best_lag = lag;
    }
  }
  const std::size_t frames = std::min(source_frames, decoded_frames - best_lag);
  const Energies e = compare(source, decoded, best_lag, 0, frames);
  std::printf("delay_frames: %llu\n", static_cast<unsigned long long>(best_lag));
  std::printf("compared_frames: %llu\n", static_cast<unsigned long long>(frames));
  if (e.error <= 0.0) {
    return 999.0;
  }
  return 10.0 * std::log10(e.signal / e.error);
}

int report_snr(const char *signal_name, const char *decoded_path)
{
  const std::vector<float> source = make_signal(signal_name);
  const std::vector<float> decoded = read_floats(decoded_path);
  const double snr = snr_db(source, decoded);
  std::printf("snr_db: %.3f\n", snr);
  return 0;
}

std::uint32_t fnv1a(const void *data, std::size_t size)
{
  const auto *bytes = static_cast<const unsigned char *>(data);
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ bytes[i]) * 16777619u;
  }
  return hash;
}

int parse_bitrate(const char *text)
{
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 8 || value > 320) {
    throw std::invalid_argument(std::string("bitrate must be 8..320 kbps, got '") + text + "'");
  }
  return static_cast<int>(value);
}

void write_file(const char *path, const std::vector<unsigned char> &bytes)
{
  std::FILE *file = std::fopen(path, "wb");
  if (file == nullptr) {
    throw std::runtime_error(std::string("cannot open ") + path);
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    throw std::runtime_error(std::string("cannot write ") + path);
  }
}

} // namespace

int main(int argc, char **argv)
{
  try {
    if (argc == 4 && std::strcmp(argv[1], "--snr") == 0) {
      return report_snr(argv[2], argv[3]);
    }
    if (argc > 4) {
      std::fprintf(stderr,
                   "usage: %s [BITRATE_KBPS [OUTPUT_MP3 [music|tone]]]\n       %s --snr music|tone DECODED_F32\n",
                   argv[0], argv[0]);
      return 2;
    }
    const int bitrate = argc > 1 ? parse_bitrate(argv[1]) : 192;

    const std::vector<float> pcm = make_signal(argc > 3 ? argv[3] : "music");
    const std::size_t frames = pcm.size() / kChannels;

    Library library;
    const LameApi api = bind_api(library);
    std::vector<unsigned char> mp3;
    mp3.reserve(static_cast<std::size_t>(bitrate) * 125 * (kSeconds + 1));

    double cpu_seconds = 0.0;
    {
      Encoder encoder(api, bitrate);
      const double start = process_cpu_seconds();
      for (std::size_t frame = 0; frame < frames; frame += kFramesPerCall) {
        const std::size_t count = std::min(kFramesPerCall, frames - frame);
        encoder.encode(pcm.data() + frame * kChannels, count, mp3);
      }
      encoder.flush(mp3);
      cpu_seconds = process_cpu_seconds() - start;
    }

    if (argc > 2) {
      write_file(argv[2], mp3);
    }

    std::printf("bitrate_kbps: %d\n", bitrate);
    std::printf("audio_seconds: %d\n", kSeconds);
    std::printf("input_fnv1a: %08x\n", static_cast<unsigned>(fnv1a(pcm.data(), pcm.size() * sizeof(float))));
    std::printf("encode_cpu_seconds: %.3f\n", cpu_seconds);
    std::printf("cpu_ms_per_audio_second: %.2f\n", cpu_seconds * 1000.0 / kSeconds);
    std::printf("mp3_bytes: %llu\n", static_cast<unsigned long long>(mp3.size()));
    return 0;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "lame_encode_bench: %s\n", error.what());
    return 1;
  }
}
