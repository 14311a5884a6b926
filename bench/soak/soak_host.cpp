// SPDX-License-Identifier: GPL-2.0-or-later
// soak_host: the host side of the soak run (scripts/soak.sh). It loads tidecall.dll in its host
// (soak_plugin.h: the real OBS core, whose media source plays a file or whose tone source a sine,
// or the stand-in host, whose audio thread plays a sine, both in real time); opens the plug-in's dialog from the Tools menu, fills it in (metadata on,
// the Now Playing application as the title source) and clicks 配信開始, then keeps the broadcast
// running until the stop file appears (or --seconds pass). Meanwhile it records, from inside
// this process:
//   --samples FILE  every --sample-every seconds: working set, private bytes, handles, threads,
//                   and the dialog's counters and both status boxes (one row before the plug-in
//                   is loaded, and one after it is unloaded at the end);
//   --events FILE   every change of the broadcast status line or of the dropped-frame count,
//                   and every change of the metadata status box, read every 100 ms.
// At the end it clicks 配信停止, closes the dialog and unloads the plug-in (the real core: the
// exit event, then obs_shutdown).
//
// Exit status: 0 after a run that started; 1 when the plug-in, its dialog or the start failed;
// 2 for a bad command line.
//
// Threads: the main thread plays the user (it reads and drives the dialog with messages, never
// touching the plug-in directly); the host's UI thread runs the plug-in and its dialog; the
// host's audio threads deliver the sound.
#include "csv_file.h"
#include "process_figures.h"
#include "soak_plugin.h"
#include "settings/text_convert.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string host, password, now_playing_host, config_dir, stop_file, samples, events, program_data, media;
  int port = 0, sid = 1, bitrate = 192, now_playing_port = 0;
  double sample_every = 10, seconds = 0;
};

bool parse_options(int argc, char **argv, Options &o)
{
  std::map<std::string, std::string> values;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]).rfind("--", 0) != 0)
      return false;
    values[argv[i] + 2] = argv[i + 1];
  }
  if (argc % 2 == 0)
    return false;
  try {
    o.host = values.at("host");
    o.port = std::stoi(values.at("port"));
    o.sid = std::stoi(values.at("sid"));
    o.password = values.at("password");
    o.bitrate = std::stoi(values.at("bitrate"));
    o.now_playing_host = values.at("now-playing-host");
    o.now_playing_port = std::stoi(values.at("now-playing-port"));
    o.config_dir = values.at("config-dir");
    o.stop_file = values.at("stop-file");
    o.samples = values.at("samples");
    o.events = values.at("events");
    o.sample_every = std::stod(values.at("sample-every"));
    o.seconds = std::stod(values.at("seconds"));
  } catch (const std::exception &) {
    return false;
  }
  size_t optional = 0;
  for (const auto &[name, field] :
       {std::pair<const char *, std::string *>{"program-data", &o.program_data}, {"media", &o.media}})
    if (values.count(name)) {
      *field = values[name];
      ++optional;
    }
  return values.size() == 13 + optional && o.sample_every > 0 && o.seconds > 0;
}

// A multi-line status box as lines.
std::vector<std::string> lines_of(const std::wstring &text)
{
  std::vector<std::string> lines(1);
  for (const char c : radio::to_utf8(text)) {
    if (c == '\r')
      continue;
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  while (lines.size() > 1 && lines.back().empty())
    lines.pop_back();
  return lines;
}

std::string joined(const std::vector<std::string> &lines)
{
  std::string text;
  for (const std::string &line : lines)
    text += (text.empty() ? "" : " | ") + line;
  return text;
}

// The number after `label` in `text` ("" when absent).
std::string number_after(const std::string &text, const std::string &label)
{
  const size_t at = text.find(label);
  if (at == std::string::npos)
    return std::string();
  size_t end = at + label.size();
  while (end < text.size() && text[end] >= '0' && text[end] <= '9')
    ++end;
  return text.substr(at + label.size(), end - at - label.size());
}

// What the two status boxes show, read from the dialog.
struct DialogView {
  std::string status;     // the broadcast status line
  std::string bytes_sent; // from the counters line ("送信 N KB"), in bytes
  std::string attempts;   // "接続試行 N"
  std::string dropped;    // "欠落 N フレーム"
  std::string metadata;   // the metadata box, its lines joined with " | "
};

DialogView read_dialog(HWND dialog)
{
  DialogView view;
  const std::vector<std::string> status = lines_of(testing_support::control_text(dialog, radio::IDC_STATUS));
  view.status = status[0];
  const std::string counters = status.size() > 1 ? status[1] : std::string();
  const std::string kb = number_after(counters, "送信 ");
  view.bytes_sent = kb.empty() ? kb : std::to_string(std::strtoull(kb.c_str(), nullptr, 10) * 1024);
  view.attempts = number_after(counters, "接続試行 ");
  view.dropped = number_after(counters, "欠落 ");
  view.metadata = joined(lines_of(testing_support::control_text(dialog, radio::IDC_METADATA_STATUS)));
  return view;
}

std::string fixed(double value, int decimals)
{
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

class SampleLog {
public:
  explicit SampleLog(const std::string &path)
      : csv_(path, {"t_unix", "elapsed_s", "phase", "working_set", "private_bytes", "handles", "threads", "bytes_sent",
                    "attempts", "dropped_frames", "stream_status", "metadata_status"})
  {
  }
  bool ok() const { return csv_.ok(); }
  void take(Clock::time_point began, const char *phase, const DialogView &view)
  {
    const soak::ProcessFigures f = soak::read_process_figures();
    csv_.row({fixed(soak::unix_seconds(), 3), fixed(std::chrono::duration<double>(Clock::now() - began).count(), 1),
              phase, std::to_string(f.working_set), std::to_string(f.private_bytes), std::to_string(f.handles),
              std::to_string(f.threads), view.bytes_sent, view.attempts, view.dropped, view.status, view.metadata});
  }

private:
  soak::CsvFile csv_;
};

// Types the settings into the dialog and clicks 配信開始. False, with the reason printed, when a
// choice is missing or the plug-in answers with a message box.
bool fill_and_start(HWND dialog, const Options &o, DWORD ui_thread_id)
{
  using testing_support::set_control_text;
  set_control_text(dialog, radio::IDC_HOST, radio::to_wide(o.host));
  set_control_text(dialog, radio::IDC_PORT, std::to_wstring(o.port));
  set_control_text(dialog, radio::IDC_SOURCE_PORT, L"0");
  set_control_text(dialog, radio::IDC_SID, std::to_wstring(o.sid));
  set_control_text(dialog, radio::IDC_PASSWORD, radio::to_wide(o.password));
  set_control_text(dialog, radio::IDC_STATION, L"Tidecall soak");
  const std::wstring bitrate = std::to_wstring(o.bitrate);
  const LRESULT index =
      SendDlgItemMessageW(dialog, radio::IDC_BITRATE, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(bitrate.c_str()));
  if (index == CB_ERR) {
    std::fprintf(stderr, "soak_host: the dialog offers no bitrate %d\n", o.bitrate);
    return false;
  }
  SendDlgItemMessageW(dialog, radio::IDC_BITRATE, CB_SETCURSEL, WPARAM(index), 0);
  if (!testing_support::is_checked(dialog, radio::IDC_METADATA_ENABLED))
    testing_support::click(dialog, radio::IDC_METADATA_ENABLED);
  set_control_text(dialog, radio::IDC_NOW_PLAYING_HOST, radio::to_wide(o.now_playing_host));
  set_control_text(dialog, radio::IDC_NOW_PLAYING_PORT, std::to_wstring(o.now_playing_port));
  testing_support::click(dialog, radio::IDC_START);
  bool ok = true;
  for (const testing_support::MessageBoxInfo &box : testing_support::message_boxes(ui_thread_id, dialog)) {
    std::fprintf(stderr, "soak_host: the plug-in says: %s\n", radio::to_utf8(box.text).c_str());
    testing_support::answer(box);
    ok = false;
  }
  return ok;
}

bool file_exists(const std::string &utf8_path)
{
  return GetFileAttributesW(radio::to_wide(utf8_path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int run(const Options &o)
{
  const auto began = Clock::now();
  SampleLog samples(o.samples);
  soak::CsvFile events(o.events, {"t_unix", "source", "text", "bytes_sent", "attempts", "dropped_frames"});
  if (!samples.ok() || !events.ok()) {
    std::fprintf(stderr, "soak_host: cannot write %s or %s\n", o.samples.c_str(), o.events.c_str());
    return 1;
  }
  samples.take(began, "before_load", DialogView{});

  std::unique_ptr<soak::SoakPlugin> plugin = soak::make_soak_plugin();
  const std::string error = plugin->start(soak::HostOptions{o.config_dir, o.program_data, o.media});
  if (!error.empty()) {
    std::fprintf(stderr, "soak_host (%s): %s\n", plugin->name(), error.c_str());
    return 1;
  }
  HWND dialog = plugin->open_dialog();
  if (!dialog) {
    std::fprintf(stderr, "soak_host: the Tools-menu item opened no dialog\n");
    return 1;
  }
  if (!fill_and_start(dialog, o, plugin->ui_thread_id()))
    return 1;
  std::printf("soak_host (%s): broadcasting; samples every %.0f s\n", plugin->name(), o.sample_every);
  std::fflush(stdout);

  DialogView last;
  auto next_sample = Clock::now();
  const auto sample_period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.sample_every));
  while (!file_exists(o.stop_file) && std::chrono::duration<double>(Clock::now() - began).count() < o.seconds) {
    const DialogView view = read_dialog(dialog);
    const std::string now = fixed(soak::unix_seconds(), 3);
    if (view.status != last.status || view.dropped != last.dropped)
      events.row({now, "stream", view.status, view.bytes_sent, view.attempts, view.dropped});
    if (view.metadata != last.metadata)
      events.row({now, "metadata", view.metadata, view.bytes_sent, view.attempts, view.dropped});
    last = view;
    if (Clock::now() >= next_sample) {
      samples.take(began, "run", view);
      next_sample += sample_period;
    }
    std::this_thread::sleep_for(100ms);
  }

  // The end, as a user ends it: 配信停止, close, unload; then the figures once more.
  const DialogView final_view = read_dialog(dialog);
  if (testing_support::is_enabled(dialog, radio::IDC_STOP))
    testing_support::click(dialog, radio::IDC_STOP);
  plugin->finish();
  samples.take(began, "unloaded", final_view);
  std::printf("soak_host: stopped and unloaded after %.0f s\n",
              std::chrono::duration<double>(Clock::now() - began).count());
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  SetConsoleOutputCP(CP_UTF8);
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: soak_host --host H --port P --sid N --password S --bitrate K --now-playing-host H "
                         "--now-playing-port P --config-dir DIR --stop-file FILE --samples CSV --events CSV "
                         "--sample-every SECONDS --seconds LIMIT [--program-data DIR] [--media FILE]\n");
    return 2;
  }
  try {
    return run(options);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "soak_host: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "soak_host: unexpected failure\n");
  }
  return 1;
}
