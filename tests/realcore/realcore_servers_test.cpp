// SPDX-License-Identifier: GPL-2.0-or-later
// One broadcast inside the real OBS core to three servers at once, set up as a user does it: the
// main server in the dialog (an Icecast mount in SHOUTcast-compatible mode), two more in the other
// servers' window (a second mount at another bitrate, and a scripted DNAS peer at the main one's).
// Every listener's capture is decoded afterwards (check_realcore_capture.py) for the tone's pitch
// and level; the servers at one bitrate got the same bytes.
#include "../audio/mp3_frames.h"
#include "fake_peer.h"
#include "icecast_mount.h"
#include "realcore_fixture.h"
#include "settings/text_convert.h"
#include "stream_listener.h"
#include "ui/dialog_controls.h"
#include "ui/other_servers_dialog.h"
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testing_support {
namespace {

using namespace std::chrono_literals;

constexpr double kToneHz = 1000.0;
constexpr double kAmplitude = 0.5;
const double kToneRmsDb = 20 * std::log10(kAmplitude / std::sqrt(2.0));
constexpr size_t kSeconds = 6;

using RealCoreServers = RealCoreTest;

void add_server(DWORD ui_thread, HWND list, const std::string &host, int port, int source_port, int sid,
                const std::string &password, int bitrate)
{
  click(list, radio::IDC_SERVER_ADD);
  HWND edit = wait_for_window_with_control(ui_thread, radio::IDC_SERVER_HOST, 10s);
  ASSERT_NE(edit, nullptr);
  set_control_text(edit, radio::IDC_SERVER_HOST, radio::to_wide(host));
  set_control_text(edit, radio::IDC_SERVER_PORT, std::to_wstring(port));
  set_control_text(edit, radio::IDC_SERVER_SOURCE_PORT, std::to_wstring(source_port));
  set_control_text(edit, radio::IDC_SERVER_SID, std::to_wstring(sid));
  set_control_text(edit, radio::IDC_SERVER_PASSWORD, radio::to_wide(password));
  const std::wstring text = std::to_wstring(bitrate);
  const LRESULT index =
      SendDlgItemMessageW(edit, radio::IDC_SERVER_BITRATE, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.c_str()));
  SendDlgItemMessageW(edit, radio::IDC_SERVER_BITRATE, CB_SETCURSEL, WPARAM(index), 0);
  click(edit, IDOK);
  EXPECT_TRUE(wait_until([&] { return !IsWindow(edit); }, 5s)) << "the edit dialog refused the server";
}

TEST_F(RealCoreServers, ThreeServersHearTheToneAndSameBitrateServersGetTheSameBytes)
{
  IcecastMount main_mount, second_mount;
  ASSERT_EQ(read_icecast_mount(9, main_mount), "");
  ASSERT_EQ(read_icecast_mount(8, second_mount), "");
  WinsockSession winsock;
  // The scripted DNAS: accepts the source and keeps everything it gets.
  FakePeer dnas({peer::accept(), peer::read_until("\r\n"), peer::send("OK2\r\nicy-caps:11\r\n\r\n"),
                 peer::read_until("\r\n\r\n"), peer::read_to_close(120s)});
  TempDir media;
  const std::wstring wav = media.path() + L"\\tone-48000.wav";
  ASSERT_TRUE(write_tone_wav(wav, kToneHz, kAmplitude, 48000, 2.0));
  realcore::Options options = realcore_options(config_);
  options.source.media_file = wav;
  options.source.mixers = 1 << 0;
  ASSERT_EQ(start_core(options), "");

  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(fill_dialog(dialog, main_mount, 192, 1));
  click(dialog, radio::IDC_OTHER_SERVERS);
  HWND list = wait_for_window_with_control(core_.ui_thread_id(), radio::IDC_SERVER_LIST, 10s);
  ASSERT_NE(list, nullptr);
  add_server(core_.ui_thread_id(), list, second_mount.host, second_mount.port, 0, second_mount.sid,
             second_mount.password, 128);
  add_server(core_.ui_thread_id(), list, "127.0.0.1", closed_loopback_port(), dnas.port(), 1, "hackme", 192);
  click(list, IDCANCEL);

  std::string status;
  ASSERT_TRUE(start_broadcast(dialog, status)) << status;
  EXPECT_TRUE(wait_until(
      [&] {
        status = radio::to_utf8(control_text(dialog, radio::IDC_STATUS));
        return status.find("他の配信先：2/2 配信中") != std::string::npos;
      },
      20s))
      << status;

  StreamListener first(main_mount.host, main_mount.port, main_mount.mount);
  StreamListener second(second_mount.host, second_mount.port, second_mount.mount);
  ASSERT_TRUE(first.capture(192000 / 8 * kSeconds, 30s)) << first.head;
  ASSERT_TRUE(second.capture(128000 / 8 * kSeconds, 30s)) << second.head;
  click(dialog, radio::IDC_STOP);
  EXPECT_TRUE(wait_until([&] { return is_enabled(dialog, radio::IDC_START); }, 10s));
  dnas.join();
  EXPECT_EQ(dnas.failure(), "");
  const std::string wire = dnas.received();
  const size_t head_end = wire.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  const std::string dnas_mp3 = wire.substr(head_end + 4);

  EXPECT_EQ(keep_capture("realcore-servers-main-192", first.body, {kToneHz, kToneRmsDb}), "");
  EXPECT_EQ(keep_capture("realcore-servers-second-128", second.body, {kToneHz, kToneRmsDb}), "");
  EXPECT_EQ(keep_capture("realcore-servers-dnas-192", dnas_mp3, {kToneHz, kToneRmsDb}), "");
  const mp3_check::StreamSummary dnas_frames = mp3_check::scan(dnas_mp3, false);
  EXPECT_EQ(dnas_frames.first_frame_at, 0u);
  EXPECT_EQ(dnas_frames.bitrates, std::set<int>{192});
  // What the main mount's listener heard, the DNAS got too: the same frames from one encoder.
  const mp3_check::StreamSummary heard = mp3_check::scan(first.body, true);
  ASSERT_EQ(heard.error, "");
  const std::string sample = first.body.substr(heard.first_frame_at + 20000, 8192);
  EXPECT_NE(dnas_mp3.find(sample), std::string::npos) << "the two 192 kbps servers got different bytes";
  close_dialog(dialog);
}

} // namespace
} // namespace testing_support
