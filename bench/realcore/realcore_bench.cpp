// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in inside the real OBS core (libobs 31.1.1 under Wine), measured where it runs:
//
// 1. audio_callback per block, on libobs's own audio thread, against a plain copy of the same
//    block (memcpy of its frames into a buffer of the same size) timed right after it in the same
//    call: p50 / p99 / max per block, and the block sizes the core delivers. The plug-in's import
//    of audio_output_connect / audio_output_disconnect is pointed at a timing wrapper (its import
//    table, patched after libobs loaded it): the wrapper connects a callback that times the
//    plug-in's own callback around the call.
// 2. The core's audio thread (the one that mixes and calls every connection) CPU per second of
//    audio, idle and while broadcasting (GetThreadTimes, 10 ms ticks, over many seconds).
//    Goal: broadcasting / idle ≤ 1.02.
//    Then, after the broadcast, idle again with a do-nothing connection that asks for the same
//    conversion as the plug-in (48 kHz mix → 44.1 kHz float): the part of the difference that is
//    libobs's resampler for that connection, not the plug-in's callback.
// 3. Dropped frames over the broadcast, as the dialog counts them ("欠落 N フレーム").
//
// The sound is OBS's media source looping a 1 kHz tone file; the plug-in sends it to the Icecast
// of TIDECALL_ICECAST_ENV: server 1 to mount 1 and, with --servers N, servers 2..N (added in the
// other servers' window, at the same bitrate) to mounts 2..N. The plug-in is found in
// TIDECALL_OBS_PROGRAMDATA.
// Usage: realcore_bench.exe [--idle-seconds S] [--seconds S] [--bitrate K] [--servers N]
// (defaults: 20 s idle, 30 s broadcasting, 192 kbps, 1 server)
#include "icecast_mount.h"
#include "real_core.h"
#include "realcore_fixture.h"
#include "settings/text_convert.h"
#include "test_support.h"
#include "ui/dialog_controls.h"
#include "ui/other_servers_dialog.h"
#include "ui_driver.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// libobs's audio_data (media-io/audio-io.h), as far as the wrapper reads it.
struct AudioData {
  uint8_t *data[8];
  uint32_t frames;
  uint64_t timestamp;
};
using OutputCallback = void (*)(void *param, size_t mix_idx, AudioData *data);
using ConnectFn = bool (*)(void *audio, size_t mix_idx, const void *conversion, OutputCallback callback, void *param);
using DisconnectFn = void (*)(void *audio, size_t mix_idx, OutputCallback callback, void *param);
using GetAudioFn = void *(*)();

ConnectFn real_connect = nullptr;
DisconnectFn real_disconnect = nullptr;

// The plug-in's callback and what the wrapper measured (audio thread only while connected).
struct Timed {
  OutputCallback callback = nullptr;
  uint8_t conversion[64] = {}; // a copy of what the plug-in asked for (audio_convert_info)
  void *param = nullptr;
  std::atomic<bool> recording{false};
  std::vector<double> callback_us, copy_us;
  std::vector<uint32_t> frames;
};
Timed timed;
std::vector<float> copy_target(8192 * 2);
LARGE_INTEGER frequency;

double elapsed_us(const LARGE_INTEGER &a, const LARGE_INTEGER &b)
{
  return double(b.QuadPart - a.QuadPart) * 1e6 / double(frequency.QuadPart);
}

void timed_callback(void *, size_t mix_idx, AudioData *data)
{
  LARGE_INTEGER t0, t1, t2;
  QueryPerformanceCounter(&t0);
  timed.callback(timed.param, mix_idx, data);
  QueryPerformanceCounter(&t1);
  // The same block copied plainly: interleaved float stereo, as the plug-in asks for it.
  std::memcpy(copy_target.data(), data->data[0], std::min<size_t>(data->frames, 8192) * 2 * sizeof(float));
  QueryPerformanceCounter(&t2);
  if (timed.recording && timed.callback_us.size() < timed.callback_us.capacity()) {
    timed.callback_us.push_back(elapsed_us(t0, t1));
    timed.copy_us.push_back(elapsed_us(t1, t2));
    timed.frames.push_back(data->frames);
  }
}

bool wrapped_connect(void *audio, size_t mix_idx, const void *conversion, OutputCallback callback, void *param)
{
  timed.callback = callback;
  timed.param = param;
  if (conversion)
    std::memcpy(timed.conversion, conversion, 16); // samples_per_sec, format, speakers, allow_clipping
  return real_connect(audio, mix_idx, conversion, timed_callback, &timed);
}

void wrapped_disconnect(void *audio, size_t mix_idx, OutputCallback, void *)
{
  real_disconnect(audio, mix_idx, timed_callback, &timed);
}

// Points `module`'s imports of `names` from obs.dll at `replacements`.
int patch_imports(HMODULE module, const char *const *names, void *const *replacements, int count)
{
  auto *base = reinterpret_cast<uint8_t *>(module);
  const auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int patched = 0;
  for (auto *d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); d->Name; ++d) {
    if (_stricmp(reinterpret_cast<char *>(base + d->Name), "obs.dll") != 0)
      continue;
    auto *names_thunk = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->OriginalFirstThunk);
    auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + d->FirstThunk);
    for (; names_thunk->u1.AddressOfData; ++names_thunk, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names_thunk->u1.Ordinal))
        continue;
      const char *name = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names_thunk->u1.AddressOfData)->Name;
      for (int i = 0; i < count; ++i)
        if (std::strcmp(name, names[i]) == 0) {
          DWORD old;
          VirtualProtect(&slots->u1.Function, sizeof(void *), PAGE_READWRITE, &old);
          slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacements[i]);
          VirtualProtect(&slots->u1.Function, sizeof(void *), old, &old);
          ++patched;
        }
    }
  }
  return patched;
}

// The core's audio thread, found by a do-nothing connection of our own (no conversion: no work).
std::atomic<DWORD> audio_thread_id{0};
void find_thread(void *, size_t, AudioData *)
{
  audio_thread_id = GetCurrentThreadId();
}
void do_nothing(void *, size_t, AudioData *) {}

double thread_cpu_seconds(HANDLE thread)
{
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user))
    return -1;
  auto seconds = [](const FILETIME &f) { return double((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 1e7; };
  return seconds(kernel) + seconds(user);
}

double audio_thread_cpu_per_second(HANDLE thread, double seconds)
{
  const double before = thread_cpu_seconds(thread);
  const auto start = std::chrono::steady_clock::now();
  Sleep(DWORD(seconds * 1000));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (thread_cpu_seconds(thread) - before) / wall;
}

double percentile(std::vector<double> v, double p)
{
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

std::string dialog_status(HWND dialog)
{
  return radio::to_utf8(testing_support::control_text(dialog, radio::IDC_STATUS));
}

} // namespace

int main(int argc, char **argv)
{
  SetConsoleOutputCP(CP_UTF8);
  double idle_seconds = 20, seconds = 30;
  int bitrate = 192;
  int servers = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--idle-seconds")
      idle_seconds = std::atof(argv[i + 1]);
    else if (arg == "--seconds")
      seconds = std::atof(argv[i + 1]);
    else if (arg == "--bitrate")
      bitrate = std::atoi(argv[i + 1]);
    else if (arg == "--servers")
      servers = std::clamp(std::atoi(argv[i + 1]), 1, 4);
  }
  QueryPerformanceFrequency(&frequency);
  std::vector<testing_support::IcecastMount> mounts(static_cast<size_t>(servers));
  for (int i = 0; i < servers; ++i) {
    const std::string no_mount = testing_support::read_icecast_mount(i + 1, mounts[size_t(i)]);
    if (!no_mount.empty()) {
      std::fprintf(stderr, "realcore_bench: %s\n", no_mount.c_str());
      return 1;
    }
  }
  const testing_support::IcecastMount &mount = mounts[0];
  testing_support::TempDir config, media;
  const std::wstring wav = media.path() + L"\\tone-1000.wav";
  testing_support::write_tone_wav(wav, 1000.0, 0.5, 48000, 2.0);
  realcore::Options options = testing_support::realcore_options(config);
  options.source.media_file = wav;
  options.source.mixers = 1;
  realcore::RealCore core;
  const std::string error = core.start(options);
  if (!error.empty()) {
    std::fprintf(stderr, "realcore_bench: %s\n", error.c_str());
    return 1;
  }
  HMODULE obs = GetModuleHandleW(L"obs.dll");
  real_connect = reinterpret_cast<ConnectFn>(reinterpret_cast<void *>(GetProcAddress(obs, "audio_output_connect")));
  real_disconnect =
      reinterpret_cast<DisconnectFn>(reinterpret_cast<void *>(GetProcAddress(obs, "audio_output_disconnect")));
  auto get_audio = reinterpret_cast<GetAudioFn>(reinterpret_cast<void *>(GetProcAddress(obs, "obs_get_audio")));
  const char *names[] = {"audio_output_connect", "audio_output_disconnect"};
  void *replacements[] = {reinterpret_cast<void *>(wrapped_connect), reinterpret_cast<void *>(wrapped_disconnect)};
  if (patch_imports(GetModuleHandleW(L"tidecall.dll"), names, replacements, 2) != 2) {
    std::fprintf(stderr, "realcore_bench: the plug-in's imports were not found\n");
    return 1;
  }
  real_connect(get_audio(), 5, nullptr, find_thread, nullptr);
  testing_support::wait_until([] { return audio_thread_id != 0; }, 5s);
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, audio_thread_id);

  std::printf("load average: see bench.sh\n");
  Sleep(2000); // the media source settles
  const double idle = audio_thread_cpu_per_second(thread, idle_seconds);

  const size_t blocks = size_t(seconds * 48000 / 900) + 64;
  timed.callback_us.reserve(blocks);
  timed.copy_us.reserve(blocks);
  timed.frames.reserve(blocks);
  core.click_tools_item(0);
  HWND dialog = testing_support::wait_for_window_with_control(core.ui_thread_id(), radio::IDC_START, 10s);
  std::string status;
  bool on_air = false;
  if (dialog) {
    testing_support::set_control_text(dialog, radio::IDC_HOST, radio::to_wide(mount.host));
    testing_support::set_control_text(dialog, radio::IDC_PORT, std::to_wstring(mount.port));
    testing_support::set_control_text(dialog, radio::IDC_SOURCE_PORT, L"0");
    testing_support::set_control_text(dialog, radio::IDC_SID, std::to_wstring(mount.sid));
    testing_support::set_control_text(dialog, radio::IDC_PASSWORD, radio::to_wide(mount.password));
    const std::wstring rate = std::to_wstring(bitrate);
    SendDlgItemMessageW(
        dialog, radio::IDC_BITRATE, CB_SETCURSEL,
        SendDlgItemMessageW(dialog, radio::IDC_BITRATE, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(rate.c_str())), 0);
    std::vector<testing_support::OtherServer> others;
    for (size_t i = 1; i < mounts.size(); ++i)
      others.push_back({mounts[i].host, mounts[i].port, 0, mounts[i].sid, mounts[i].password, bitrate});
    const std::string refused =
        others.empty() ? "" : testing_support::add_other_servers(core.ui_thread_id(), dialog, others);
    if (!refused.empty())
      std::fprintf(stderr, "realcore_bench: %s\n", refused.c_str());
    testing_support::click(dialog, radio::IDC_START);
    on_air = testing_support::wait_until([&] { return dialog_status(dialog).rfind("配信中", 0) == 0; }, 20s) &&
             (servers == 1 || testing_support::wait_for_others_on_air(dialog, size_t(servers - 1), status));
  }
  if (!on_air) {
    std::fprintf(stderr, "realcore_bench: the broadcast did not start: %s\n",
                 dialog ? dialog_status(dialog).c_str() : "");
    return 1;
  }
  Sleep(2000);
  timed.recording = true;
  const double broadcasting = audio_thread_cpu_per_second(thread, seconds);
  timed.recording = false;
  status = dialog_status(dialog);
  testing_support::click(dialog, radio::IDC_STOP);
  testing_support::click(dialog, IDCANCEL);
  testing_support::wait_until([&] { return !IsWindow(dialog); }, 10s);
  // The core's own share of a broadcast: the same conversion for a connection that does nothing.
  Sleep(1000);
  real_connect(get_audio(), 0, timed.conversion, do_nothing, nullptr);
  Sleep(1000);
  const double converting = audio_thread_cpu_per_second(thread, idle_seconds);
  real_disconnect(get_audio(), 0, do_nothing, nullptr);
  real_disconnect(get_audio(), 5, find_thread, nullptr);
  CloseHandle(thread);
  core.stop();

  const auto [min_frames, max_frames] = std::minmax_element(timed.frames.begin(), timed.frames.end());
  std::printf("audio_callback inside the core's audio thread, %zu blocks of %u..%u frames (44.1 kHz float stereo):\n",
              timed.callback_us.size(), timed.frames.empty() ? 0 : *min_frames, timed.frames.empty() ? 0 : *max_frames);
  std::printf("  audio_callback  p50 %6.2f us  p99 %6.2f us  max %7.2f us\n", percentile(timed.callback_us, 0.5),
              percentile(timed.callback_us, 0.99), percentile(timed.callback_us, 1.0));
  std::printf("  plain copy      p50 %6.2f us  p99 %6.2f us  max %7.2f us\n", percentile(timed.copy_us, 0.5),
              percentile(timed.copy_us, 0.99), percentile(timed.copy_us, 1.0));
  std::printf("core's audio thread CPU per second: idle %.1f ms, broadcasting to %d server%s at %d kbps %.1f ms, ratio "
              "%.3f (goal <= 1.02)\n",
              idle * 1000, servers, servers == 1 ? "" : "s", bitrate, broadcasting * 1000,
              idle > 0 ? broadcasting / idle : 0.0);
  std::printf("  idle with a do-nothing connection asking the plug-in's conversion (%u Hz): %.1f ms, ratio %.3f\n",
              *reinterpret_cast<uint32_t *>(timed.conversion), converting * 1000, idle > 0 ? converting / idle : 0.0);
  std::printf("status at the end of %.0f s: %s\n", seconds, status.c_str());
  return 0;
}
