// SPDX-License-Identifier: GPL-2.0-or-later
// tidecall-host: shows the plug-in at work as a user meets it, in OBS Studio's own core (the
// build in OBS's install tree: libobs 31.1.1 started as OBS starts it, the plug-in found where OBS
// finds plug-ins a user installs, OBS's media source playing a WAV file or the host's tone source
// a 440 Hz sine) or in the stand-in host (the build in bin/: its audio thread plays the tone or
// the WAV file; hosted_plugin.h). It opens the plug-in's dialog from the Tools menu,
// fills it in as a user would and clicks 配信開始 (or, with --manual, leaves that to the user).
// Every half second it prints the dialog's two status boxes as shown and the title a listener
// gets from the server. At the end (--seconds, Ctrl-C or the stop file) it clicks 配信停止,
// closes the dialog, unloads the plug-in (the real core: the exit event, then obs_shutdown) and
// writes a screenshot of the dialog.
//
// Exit status: 0 when audio and a title reached a listener of the server; 1 when they did not
// or something failed on the way; 2 for a bad command line or an unreadable WAV file.
//
// Threads: the main thread plays the user and the listener's reader (it drives the dialog with
// sent and posted messages, never touching the plug-in directly); the host's UI thread runs the
// plug-in and its dialog; the IcyListener reads on a thread of its own; the console control
// handler only sets a flag.
#include "demo_options.h"
#include "fake_peer.h"
#include "hosted_plugin.h"
#include "icy_listener.h"
#include "settings/text_convert.h"
#include "test_support.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

#include <shellapi.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::atomic<bool> interrupted{false};

BOOL WINAPI on_console_event(DWORD event)
{
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    interrupted = true;
    return TRUE;
  }
  return FALSE;
}

bool file_exists(const std::string &utf8_path)
{
  return !utf8_path.empty() && GetFileAttributesW(radio::to_wide(utf8_path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A multi-line status box on one line, its lines joined with " | ".
std::string one_line(const std::wstring &text)
{
  std::string line;
  for (const char c : radio::to_utf8(text)) {
    if (c == '\r')
      continue;
    if (c == '\n')
      line += " | ";
    else
      line += c;
  }
  while (line.size() >= 3 && line.compare(line.size() - 3, 3, " | ") == 0)
    line.resize(line.size() - 3);
  return line;
}

std::string box_text(HWND dialog, int id)
{
  return dialog ? one_line(testing_support::control_text(dialog, id)) : "(ダイアログは閉じています)";
}

// Types the demo's settings into the dialog and clicks 配信開始. False, with the reason printed,
// when a field cannot be set or the plug-in answers with a message box.
bool fill_and_start(HWND dialog, const demo::Options &o, DWORD ui_thread_id)
{
  using testing_support::set_control_text;
  set_control_text(dialog, radio::IDC_HOST, radio::to_wide(o.host));
  set_control_text(dialog, radio::IDC_PORT, std::to_wstring(o.port));
  set_control_text(dialog, radio::IDC_SOURCE_PORT, std::to_wstring(o.source_port));
  set_control_text(dialog, radio::IDC_SID, std::to_wstring(o.sid));
  set_control_text(dialog, radio::IDC_PASSWORD, radio::to_wide(o.password));
  set_control_text(dialog, radio::IDC_STATION, radio::to_wide(o.station));
  for (const auto &[id, value] : {std::pair<int, int>{radio::IDC_BITRATE, o.bitrate}, {radio::IDC_TRACK, o.track}}) {
    const std::wstring text = std::to_wstring(value);
    const LRESULT index = SendDlgItemMessageW(dialog, id, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.c_str()));
    if (index == CB_ERR) {
      std::fprintf(stderr, "demo: the dialog offers no %s %d\n", id == radio::IDC_BITRATE ? "bitrate" : "track", value);
      return false;
    }
    SendDlgItemMessageW(dialog, id, CB_SETCURSEL, WPARAM(index), 0);
  }
  const bool metadata = o.now_playing_port != 0;
  if (testing_support::is_checked(dialog, radio::IDC_METADATA_ENABLED) != metadata)
    testing_support::click(dialog, radio::IDC_METADATA_ENABLED);
  if (metadata) {
    set_control_text(dialog, radio::IDC_NOW_PLAYING_HOST, radio::to_wide(o.now_playing_host));
    set_control_text(dialog, radio::IDC_NOW_PLAYING_PORT, std::to_wstring(o.now_playing_port));
  }
  testing_support::click(dialog, radio::IDC_START);
  bool ok = true;
  for (const testing_support::MessageBoxInfo &box : testing_support::message_boxes(ui_thread_id, dialog)) {
    std::fprintf(stderr, "demo: the plug-in says: %s\n", radio::to_utf8(box.text).c_str());
    testing_support::answer(box);
    ok = false;
  }
  return ok;
}

// A listener of the mount that asks for ICY metadata. It is made again when the mount was not
// there yet (before the source logged in) or its connection ended.
class Listener {
public:
  Listener(const std::string &host, int port, const std::string &mount) : host_(host), port_(port), mount_(mount) {}

  // Called every half second on the main thread.
  void poll()
  {
    const auto now = Clock::now();
    if (listener_) {
      const uint64_t bytes = listener_->audio_bytes();
      if (bytes != last_bytes_) {
        last_bytes_ = bytes;
        last_progress_ = now;
      }
      // A mount that is not there yet is answered without icy-metaint, and the connection ends.
      const std::string head = listener_->head();
      const bool refused = !head.empty() && head.find("icy-metaint:") == std::string::npos;
      if (!refused && now - last_progress_ < 3s)
        return;
      stop();
    }
    seen_used_ = 0;
    listener_ = std::make_unique<testing_support::IcyListener>(host_, port_, mount_);
    last_bytes_ = 0;
    last_progress_ = now;
  }

  // The title the listener last got ("" before any).
  std::string title()
  {
    collect();
    return titles_.empty() ? std::string() : titles_.back();
  }
  uint64_t audio_bytes() const { return audio_total_ + (listener_ ? listener_->audio_bytes() : 0); }
  // Every distinct title the listener got, in order of arrival.
  const std::vector<std::string> &titles()
  {
    collect();
    return titles_;
  }

  void stop()
  {
    collect();
    if (listener_)
      audio_total_ += listener_->audio_bytes();
    listener_.reset();
  }

private:
  void collect()
  {
    if (!listener_)
      return;
    const std::vector<testing_support::IcyListener::Seen> seen = listener_->seen();
    for (size_t i = seen_used_; i < seen.size(); ++i)
      if (!seen[i].title.empty() && (titles_.empty() || titles_.back() != seen[i].title))
        titles_.push_back(seen[i].title);
    seen_used_ = seen.size();
  }

  std::string host_;
  int port_;
  std::string mount_;
  std::unique_ptr<testing_support::IcyListener> listener_;
  uint64_t last_bytes_ = 0;
  uint64_t audio_total_ = 0;
  size_t seen_used_ = 0;
  Clock::time_point last_progress_;
  std::vector<std::string> titles_;
};

int run(const demo::Options &o)
{
  wchar_t exe[MAX_PATH];
  const std::wstring path(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
  const std::wstring dir = path.substr(0, path.find_last_of(L"\\/") + 1);
  const std::string config_dir = o.config_dir.empty() ? radio::to_utf8(dir) + "tidecall-host-config" : o.config_dir;
  CreateDirectoryW(radio::to_wide(config_dir).c_str(), nullptr);

  testing_support::WinsockSession winsock;
  int status = 1;
  {
    std::unique_ptr<demo::HostedPlugin> plugin = demo::make_hosted_plugin();
    bool bad_input = false;
    const std::string error = plugin->start(demo::HostSetup{config_dir, o.program_data, o.wav}, bad_input);
    if (!error.empty()) {
      std::fprintf(stderr, "demo: %s\n", error.c_str());
      return bad_input ? 2 : 1;
    }
    std::printf("ホスト: %s\n音源: %s\n", plugin->host_name().c_str(),
                o.wav.empty() ? "440 Hz のサイン波" : o.wav.c_str());
    std::printf("プラグイン: %s を読み込みました。ツールメニュー →「%s」を開きます。\n", plugin->plugin_name().c_str(),
                plugin->tools_item().c_str());
    if (!o.listen_url.empty())
      std::printf("聴取URL: %s\n", o.listen_url.c_str());
    std::fflush(stdout);

    HWND dialog = plugin->open_dialog();
    if (!dialog) {
      std::fprintf(stderr, "demo: the Tools-menu item opened no dialog\n");
      return 1;
    }
    bool started = true;
    if (o.manual) {
      std::printf(
          "ダイアログに入力して「配信開始」を押してください: サーバー %s, ポート %d, 互換ポート %d (0 = ポート+1), "
          "Stream ID %d, パスワード %s",
          o.host.c_str(), o.port, o.source_port, o.sid, o.password.c_str());
      if (o.now_playing_port)
        std::printf(", Metadata ON, Now Playing %s : %d", o.now_playing_host.c_str(), o.now_playing_port);
      std::printf("\n");
    } else {
      started = fill_and_start(dialog, o, plugin->ui_thread_id());
      std::printf("ダイアログに設定を入力し「配信開始」を押しました。\n");
    }
    std::printf("%s\n", o.seconds > 0 ? "指定の時間だけ配信します (Ctrl-C で早めに終了)。" : "Ctrl-C で終了します。");
    std::fflush(stdout);

    Listener listener(o.host, o.port, o.mount);
    const auto began = Clock::now();
    auto next = began;
    bool streamed = false;
    std::string shown_title;
    while (started) {
      const double elapsed = testing_support::seconds_since(began);
      if (interrupted || file_exists(o.stop_file) || (o.seconds > 0 && elapsed >= o.seconds))
        break;
      if (Clock::now() < next) {
        std::this_thread::sleep_for(20ms);
        continue;
      }
      next += 500ms;
      dialog = plugin->dialog();
      const std::string status_box = box_text(dialog, radio::IDC_STATUS);
      streamed = streamed || status_box.compare(0, std::string("配信中").size(), "配信中") == 0;
      listener.poll();
      const std::string title = listener.title();
      std::printf("[%5.1f s] 配信: %s\n          メタデータ: %s\n          聴取者のタイトル: %s%s\n", elapsed,
                  status_box.c_str(), box_text(dialog, radio::IDC_METADATA_STATUS).c_str(),
                  title.empty() ? "(まだありません)" : title.c_str(),
                  title != shown_title && !title.empty() ? "  ← 新しいタイトル" : "");
      std::fflush(stdout);
      shown_title = title;
    }

    // The end, as a user ends it: a last look (the screenshot), 配信停止, close, unload.
    dialog = plugin->open_dialog();
    testing_support::RgbImage picture;
    if (dialog)
      picture = testing_support::capture_window(dialog);
    listener.stop();
    if (dialog && testing_support::is_enabled(dialog, radio::IDC_STOP)) {
      testing_support::click(dialog, radio::IDC_STOP);
      std::printf("「配信停止」を押しました: %s\n", box_text(dialog, radio::IDC_STATUS).c_str());
    }
    plugin->finish();
    std::printf("ダイアログを閉じ、プラグインを解放しました。\n");

    if (!o.screenshot.empty() && picture.width > 0) {
      if (testing_support::save_png(picture, radio::to_wide(o.screenshot)))
        std::printf("スクリーンショット: %s\n", o.screenshot.c_str());
      else
        std::fprintf(stderr, "demo: cannot write %s\n", o.screenshot.c_str());
    }

    const std::vector<std::string> &titles = listener.titles();
    std::printf("聴取者が受け取った音声: %llu バイト, タイトル %zu 件\n", (unsigned long long)listener.audio_bytes(),
                titles.size());
    for (const std::string &title : titles)
      std::printf("  %s\n", title.c_str());
    const bool audio = listener.audio_bytes() > 0, titled = !titles.empty();
    if (!streamed)
      std::printf("結果: 配信中の表示になりませんでした。\n");
    std::printf("結果: 音声 %s, タイトル %s\n", audio ? "OK" : "届かず", titled ? "OK" : "届かず");
    status = streamed && audio && titled ? 0 : 1;
  }
  return status;
}

struct LocalMemoryFree {
  void operator()(LPWSTR *memory) const { LocalFree(memory); }
};

// The arguments after the program name, in UTF-8, read from the command line in UTF-16: argv
// would carry them in the ANSI code page, where a Japanese station name turns into "??".
std::vector<std::string> utf8_arguments()
{
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalMemoryFree> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide)
    throw std::runtime_error("cannot read the command line");
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i)
    args.push_back(radio::to_utf8(wide.get()[i]));
  return args;
}

} // namespace

int main()
{
  SetConsoleOutputCP(CP_UTF8);
  demo::Options options;
  std::string error;
  std::vector<std::string> args;
  try {
    args = utf8_arguments();
  } catch (const std::exception &e) {
    error = e.what();
  }
  if (!error.empty() || !demo::parse_options(args, options, error)) {
    std::fprintf(stderr, "tidecall-host: %s\n%s", error.c_str(), demo::usage_text());
    return 2;
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
  try {
    return run(options);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "demo: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "demo: unexpected failure\n");
  }
  return 1;
}
