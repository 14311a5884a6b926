// tidecall-host: a small stand-in for OBS Studio that shows the plug-in at work. It loads
// tidecall.dll the way the host does, lets the stand-in audio thread play a test tone (or a
// WAV file), starts a broadcast and prints the status line and counters every half second
// until Ctrl-C or the given time is up.
//
//   tidecall-host.exe --port 8000 [--host 127.0.0.1] [--password hackme] [--sid 1]
//                     [--bitrate 192] [--seconds N] [--wav FILE] [--listen-url URL]
//
// For now the broadcast runs through a Broadcaster of its own, with the settings given here;
// the plug-in is loaded to show that it loads and registers its menu item.
//
// Threads: everything here runs on the main thread (it plays the host's user-interface
// thread); the console control handler only sets a flag.
#include "plugin/broadcaster.h"
#include "plugin_host.h"
#include "settings/settings.h"
#include "settings/text_convert.h"

#include <host_control.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI on_console_event(DWORD event)
{
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    interrupted = true;
    return TRUE;
  }
  return FALSE;
}

struct Options {
  radio::Settings settings;
  double seconds = 0; // 0: until Ctrl-C
  std::string wav;
  std::string listen_url;
};

void usage()
{
  std::fputs("usage: tidecall-host.exe --port N [--host H] [--password P] [--sid N] [--bitrate N]\n"
             "                         [--seconds N] [--wav FILE] [--listen-url URL]\n",
             stderr);
}

bool parse(int argc, char **argv, Options &o)
{
  o.settings.host = "127.0.0.1";
  o.settings.password = "hackme";
  o.settings.station = "Tidecall デモ";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
      return false;
    const std::string value = argv[++i];
    if (arg == "--port")
      o.settings.port = std::atoi(value.c_str());
    else if (arg == "--host")
      o.settings.host = value;
    else if (arg == "--password")
      o.settings.password = value;
    else if (arg == "--sid")
      o.settings.sid = std::atoi(value.c_str());
    else if (arg == "--bitrate")
      o.settings.bitrate = std::atoi(value.c_str());
    else if (arg == "--seconds")
      o.seconds = std::atof(value.c_str());
    else if (arg == "--wav")
      o.wav = value;
    else if (arg == "--listen-url")
      o.listen_url = value;
    else
      return false;
  }
  return true;
}

void print_line(radio::Broadcaster &b, double elapsed)
{
  std::printf("[%6.1f s] %s | 送信 %llu KB | 接続試行 %llu | 接続 %llu | 欠落フレーム %llu\n", elapsed,
              b.status_text().c_str(), (unsigned long long)(b.bytes_sent.load() / 1024),
              (unsigned long long)b.connect_attempts.load(), (unsigned long long)b.connections.load(),
              (unsigned long long)b.dropped_frames.load());
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
  Options options;
  if (!parse(argc, argv, options)) {
    usage();
    return 2;
  }
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCtrlHandler(on_console_event, TRUE);
  const std::wstring dir = host::PluginHost::exe_dir();

  // The plug-in, loaded as OBS loads it (its settings go to a folder beside this program).
  const std::string config_dir = radio::to_utf8(dir) + "tidecall-host-config";
  CreateDirectoryW(radio::to_wide(config_dir).c_str(), nullptr);
  host_set_config_dir(config_dir.c_str());
  host::PluginHost plugin;
  if (!plugin.load(dir + L"tidecall.dll")) {
    std::fprintf(stderr, "tidecall.dll did not load: %s\n", plugin.error().c_str());
    return 1;
  }
  char item[256] = "";
  host_frontend_tools_item_name(0, item, sizeof item);
  std::printf("プラグイン: %s (%s), ツールメニュー: %s\n", plugin.name().c_str(), plugin.description().c_str(), item);

  // What the host's audio thread plays.
  if (!options.wav.empty()) {
    if (!host_audio_set_source(HOST_AUDIO_WAV, 0, 0, options.wav.c_str())) {
      std::fprintf(stderr, "cannot read %s (44.1 kHz stereo WAV, 16-bit PCM or 32-bit float)\n", options.wav.c_str());
      return 2;
    }
    std::printf("音源: %s\n", options.wav.c_str());
  } else {
    host_audio_set_source(HOST_AUDIO_SINE, 440.0, 0.3, nullptr);
    std::printf("音源: 440 Hz のサイン波\n");
  }
  host_audio_set_speed(1.0);

  radio::BroadcasterPtr broadcaster = radio::make_broadcaster();
  try {
    broadcaster->start(options.settings, dir + L"libmp3lame.dll");
  } catch (const std::exception &e) {
    std::fprintf(stderr, "配信を開始できません: %s\n", e.what());
    return 1;
  }
  if (!options.listen_url.empty())
    std::printf("聴取URL: %s\n", options.listen_url.c_str());
  std::printf("%s\n", options.seconds > 0 ? "指定の時間だけ配信します。" : "Ctrl-C で終了します。");

  const auto began = std::chrono::steady_clock::now();
  auto next = began;
  for (;;) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (interrupted || (options.seconds > 0 && elapsed >= options.seconds))
      break;
    if (std::chrono::steady_clock::now() >= next) {
      print_line(*broadcaster, elapsed);
      next += std::chrono::milliseconds(500);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  broadcaster->stop();
  print_line(*broadcaster, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  plugin.unload();
  return 0;
}
