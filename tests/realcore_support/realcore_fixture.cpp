// SPDX-License-Identifier: GPL-2.0-or-later
#include "realcore_fixture.h"

#include "icecast/icecast_status.h"
#include "nowplaying/json_value.h"
#include "plain_http.h"
#include "settings/text_convert.h"
#include "stream_listener.h"
#include "ui/dialog_controls.h"
#include "ui/other_servers_dialog.h"
#include "ui_driver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// Drives the plug-in inside the real OBS core the way a user would, by clicking, filling in and
// polling its windows, and supplies the tone, the captures and the server-side checks around that.
// A test starts the core with start_core or start_core_with_tone, then goes through open_dialog,
// fill_dialog and start_broadcast. These share core_, whose UI thread id is used to find the
// plug-in's windows. TearDown closes leftover dialogs and stops the core, so a test may bail out
// at any step.
realcore::Options realcore_options(const TempDir &config)
{
  realcore::Options options;
  options.config_dir = config.path();
  if (const char *program_data = std::getenv("TIDECALL_OBS_PROGRAMDATA"))
    options.program_data = radio::to_wide(program_data);
  // Only the variable's presence counts, so a value of "0" also turns the echo on.
  options.echo_log = std::getenv("TIDECALL_OBS_LOG") != nullptr;
  return options;
}

bool write_tone_wav(const std::wstring &path, double hz, double amplitude, int rate, double seconds)
{
  // A whole number of periods in a whole number of frames: the loop joins without a click.
  const double periods = std::round(hz * seconds);
  // 1000 Hz for 2.0 s at 48000 frames per second gives 2000 periods in 96000 frames. A fractional
  // period count is rounded, so the file can differ slightly from `seconds`; hz must not be zero.
  const uint32_t frames = uint32_t(std::lround(periods * rate / hz));
  std::vector<int16_t> samples(size_t(frames) * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * i / rate);
    // Both channels carry the same sample. An amplitude of 0.5 peaks near 16384; one above 1.0
    // would not fit in int16_t.
    samples[2 * i] = samples[2 * i + 1] = int16_t(std::lround(v * 32767.0));
  }
  const uint32_t data_bytes = uint32_t(samples.size() * 2);
  std::string wav;
  // Appends the value's bytes as they lie in memory, which is the little-endian order RIFF
  // requires on the machines Windows runs on.
  auto put32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
  auto put16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
  wav += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data chunk's header make 36.
  put32(36 + data_bytes);
  wav += "WAVEfmt ";
  put32(16);
  put16(1); // PCM
  put16(2);
  put32(uint32_t(rate));
  put32(uint32_t(rate) * 4);
  put16(4);
  put16(16);
  wav += "data";
  put32(data_bytes);
  wav.append(reinterpret_cast<const char *>(samples.data()), data_bytes);
  return write_file(path, wav);
}

Expectation tone_expectation(int max_gap_ms)
{
  // A sine's RMS is its peak divided by √2, so an amplitude of 0.5 would be expected at about
  // -9.03 dB.
  return {kToneHz, 20 * std::log10(kToneAmplitude / std::sqrt(2.0)), max_gap_ms};
}

std::string keep_capture(const std::string &name, const std::string &mp3, const Expectation &expected)
{
  const char *dir = std::getenv("TIDECALL_CAPTURE_DIR");
  if (!dir)
    return "TIDECALL_CAPTURE_DIR is not set";
  // The capture and its expectation share a base name, which pairs them for the decoder that runs
  // afterwards.
  const std::wstring base = radio::to_wide(dir) + L"/" + radio::to_wide(name);
  char line[128];
  std::snprintf(line, sizeof line, "%.3f %.3f %d\n", expected.hz, expected.rms_db, expected.max_gap_ms);
  if (!write_file(base + L".mp3", mp3) || !write_file(base + L".expect", line))
    return "cannot write the capture " + name;
  return "";
}

std::string capture_mount(const IcecastMount &mount, size_t bytes, std::string &mp3)
{
  StreamListener listener(mount.host, mount.port, mount.mount);
  const bool ok = listener.capture(bytes, 30s);
  // Handed over even when the capture fell short, so the caller can still look at what arrived.
  mp3 = listener.body;
  return ok ? "" : "got " + std::to_string(listener.body.size()) + " bytes, head: " + listener.head;
}

int clean_source_ends(const IcecastMount &mount)
{
  std::string log;
  // Wine maps drive Z: to the host's root directory, which makes the server's own log path
  // readable here. -1 means the log could not be read, as distinct from 0 for no ends logged.
  if (!read_file(L"Z:" + radio::to_wide(mount.log), log))
    return -1;
  // The newline belongs to the match: without it, a mount "/a" would also count the ends of "/ab".
  const std::string line = "End of Stream " + mount.mount + "\n";
  int count = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
    ++count;
  return count;
}

std::string add_other_servers(DWORD ui_thread, HWND dialog, const std::vector<OtherServer> &servers)
{
  click(dialog, radio::IDC_OTHER_SERVERS);
  HWND list = wait_for_window_with_control(ui_thread, radio::IDC_SERVER_LIST, 10s);
  if (!list)
    return "the other servers' window did not open";
  std::string refused;
  for (const OtherServer &server : servers) {
    click(list, radio::IDC_SERVER_ADD);
    HWND edit = wait_for_window_with_control(ui_thread, radio::IDC_SERVER_HOST, 10s);
    if (!edit) {
      refused = "the edit dialog did not open";
      break;
    }
    set_control_text(edit, radio::IDC_SERVER_HOST, radio::to_wide(server.host));
    set_control_text(edit, radio::IDC_SERVER_PORT, std::to_wstring(server.port));
    set_control_text(edit, radio::IDC_SERVER_SOURCE_PORT, std::to_wstring(server.source_port));
    set_control_text(edit, radio::IDC_SERVER_SID, std::to_wstring(server.sid));
    set_control_text(edit, radio::IDC_SERVER_PASSWORD, radio::to_wide(server.password));
    const std::wstring text = std::to_wstring(server.bitrate);
    const LRESULT index =
        SendDlgItemMessageW(edit, radio::IDC_SERVER_BITRATE, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.c_str()));
    SendDlgItemMessageW(edit, radio::IDC_SERVER_BITRATE, CB_SETCURSEL, WPARAM(index), 0);
    // A click toggles the box, so it is sent only when the current state differs from the wanted
    // one.
    if (is_checked(edit, radio::IDC_SERVER_TITLES) != server.titles)
      click(edit, radio::IDC_SERVER_TITLES);
    click(edit, IDOK);
    // The window closing is the sign that the fields were accepted. If it stays open, it is
    // cancelled so that the list behind it can be closed too.
    if (!wait_until([&] { return !IsWindow(edit); }, 5s)) {
      refused = "the edit dialog refused " + server.host + ":" + std::to_string(server.port);
      click(edit, IDCANCEL);
      break;
    }
  }
  click(list, IDCANCEL);
  return refused;
}

bool wait_for_others_on_air(HWND dialog, size_t count, std::string &status, std::chrono::milliseconds limit)
{
  // All servers must be on air: a count of 2 waits for "2/2". On a timeout `status` keeps the last
  // text read, for the failure message.
  const std::string line = "他の配信先：" + std::to_string(count) + "/" + std::to_string(count) + " 配信中";
  return wait_until(
      [&] {
        status = radio::to_utf8(control_text(dialog, radio::IDC_STATUS));
        return status.find(line) != std::string::npos;
      },
      limit);
}

std::string status_title(const IcecastMount &mount)
{
  return icecast_status_title(mount.host, mount.port, mount.mount);
}

int run_child_case(const std::string &gtest_filter, const char *variable, const std::wstring &value)
{
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(exe) +
                         L"\" --gtest_also_run_disabled_tests --gtest_brief=1 --gtest_filter=" +
                         radio::to_wide(gtest_filter);
  // The child inherits this process's environment, so the variable is set just before the launch
  // and removed straight after, whether or not the launch worked.
  SetEnvironmentVariableW(radio::to_wide(variable).c_str(), value.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL created =
      CreateProcessW(exe, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(radio::to_wide(variable).c_str(), nullptr);
  if (!created)
    return -1;
  WaitForSingleObject(process.hProcess, 120000);
  // A child still running after the two minutes yields STILL_ACTIVE (259), which a caller sees as
  // a nonzero result.
  DWORD code = DWORD(-1);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

void RealCoreTest::TearDown()
{
  if (!core_.running())
    return;
  // The main dialog is recognised by its start button. It is closed while the core still runs,
  // since closing needs the UI thread to answer.
  for (HWND window : thread_windows(core_.ui_thread_id()))
    if (GetDlgItem(window, radio::IDC_START))
      close_dialog(window);
  core_.stop();
}

std::string RealCoreTest::start_core(const realcore::Options &options)
{
  return core_.start(options);
}

std::string RealCoreTest::start_core_with_tone(int rate, uint32_t mixers)
{
  const std::wstring wav = media_.path() + L"\\tone-" + std::to_wstring(rate) + L".wav";
  if (!write_tone_wav(wav, kToneHz, kToneAmplitude, rate, 2.0))
    return "cannot write the tone's WAV file";
  realcore::Options options = realcore_options(config_);
  options.source.media_file = wav;
  // A bit mask of OBS tracks: bit 0 is track 1.
  options.source.mixers = mixers;
  return start_core(options);
}

HWND RealCoreTest::open_dialog()
{
  if (!core_.click_tools_item(0))
    return nullptr;
  return wait_for_window_with_control(core_.ui_thread_id(), radio::IDC_START, 10s);
}

bool RealCoreTest::fill_dialog(HWND dialog, const IcecastMount &mount, int bitrate, int track)
{
  set_control_text(dialog, radio::IDC_HOST, radio::to_wide(mount.host));
  set_control_text(dialog, radio::IDC_PORT, std::to_wstring(mount.port));
  set_control_text(dialog, radio::IDC_SOURCE_PORT, L"0");
  set_control_text(dialog, radio::IDC_SID, std::to_wstring(mount.sid));
  set_control_text(dialog, radio::IDC_PASSWORD, radio::to_wide(mount.password));
  for (const auto &[id, value] : {std::pair<int, int>{radio::IDC_BITRATE, bitrate}, {radio::IDC_TRACK, track}}) {
    const std::wstring text = std::to_wstring(value);
    // The match must be exact, because a prefix search for "32" could stop at "320". Starting at
    // -1 searches the whole list.
    const LRESULT index = SendDlgItemMessageW(dialog, id, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.c_str()));
    if (index == CB_ERR)
      return false;
    // CB_SETCURSEL sends no CBN_SELCHANGE, so a control whose change the dialog must react to
    // needs that notification sent separately.
    SendDlgItemMessageW(dialog, id, CB_SETCURSEL, WPARAM(index), 0);
  }
  return true;
}

bool RealCoreTest::start_broadcast(HWND dialog, std::string &status, std::chrono::milliseconds limit)
{
  click(dialog, radio::IDC_START);
  // A message box after the click counts as a refusal: its text goes to `status`, and it is
  // answered so that it does not block the dialog's later closing.
  for (const MessageBoxInfo &box : message_boxes(core_.ui_thread_id(), dialog)) {
    status = "message box: " + radio::to_utf8(box.text);
    answer(box);
    return false;
  }
  const bool on_air = wait_until(
      [&] {
        status = radio::to_utf8(control_text(dialog, radio::IDC_STATUS));
        // rfind from position 0 tests for a prefix, so the on-air text has to open the status, not
        // merely occur in it.
        return status.rfind("配信中", 0) == 0;
      },
      limit);
  return on_air;
}

void RealCoreTest::close_dialog(HWND dialog)
{
  if (!IsWindow(dialog))
    return;
  // Open message boxes go first, as a modal box keeps its owner from taking input.
  for (const MessageBoxInfo &box : message_boxes(core_.ui_thread_id(), dialog))
    answer(box);
  click(dialog, IDCANCEL);
  wait_until([&] { return !IsWindow(dialog); }, 10s);
  ui_settle();
}

} // namespace testing_support
