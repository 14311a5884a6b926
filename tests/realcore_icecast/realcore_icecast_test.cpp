// SPDX-License-Identifier: GPL-2.0-or-later
// Icecast 2.4 as a server of its own kind, inside the real OBS core and set up as a user does it:
// the main server chosen as "Icecast 2" in the dialog with its mount, user name and (for the TLS
// case) the TLS box in the Icecast window, on an Icecast with no SHOUTcast-compatible socket
// (fixtures/icecast.sh --icecast-only, whose TLS socket serves a certificate of the test CA, which
// this process trusts). A second Icecast server on another mount comes from the other servers'
// window. Titles come from the Now Playing stand-in. Checked: the listener's capture decodes to the
// tone (check_realcore_capture.py), a Japanese and emoji title reads back byte-exact from the
// in-stream metadata and the status JSON, and the listener count in the dialog is our mount's
// while the other mount has listeners of its own.
#include "icecast/icecast_status.h"
#include "nowplaying/json_value.h"
#include "realcore_fixture.h"
#include "settings/text_convert.h"
#include "standin_control.h"
#include "trusted_test_ca.h"
#include "ui/dialog_controls.h"
#include "ui/other_servers_dialog.h"

#include "icy_listener.h"
#include "plain_http.h"
#include "stream_listener.h"
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

namespace testing_support {
namespace {

using namespace std::chrono_literals;

constexpr double kToneHz = 1000.0;
constexpr double kAmplitude = 0.5;
const double kToneRmsDb = 20 * std::log10(kAmplitude / std::sqrt(2.0));
constexpr size_t kSeconds = 6;

// Chooses `index` in a drop-down as a user does: the selection, then the change notification.
void choose(HWND window, int id, int index)
{
  on_ui([&] {
    SendDlgItemMessageW(window, id, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(GetDlgItem(window, id)));
  });
}

class RealCoreIcecast : public RealCoreTest {
protected:
  void SetUp() override
  {
    ASSERT_FALSE(icecast.empty()) << "TIDECALL_ICECAST_KIND_ENV names no env file";
    ASSERT_FALSE(peers.empty()) << "TIDECALL_TLS_PEER_ENV names no env file";
    ASSERT_TRUE(standin.ok()) << "no Now Playing stand-in";
    // Trusted before the core starts: the chain engine reads the Root store once per process.
    ca = std::make_unique<TrustedTestCa>(peers.at("TLS_CA_PEM"));
  }

  // The whole run for one transport.
  void broadcast(bool tls);

  std::map<std::string, std::string> icecast = read_env_file("TIDECALL_ICECAST_KIND_ENV");
  std::map<std::string, std::string> peers = read_env_file("TIDECALL_TLS_PEER_ENV");
  StandinControl standin;
  std::unique_ptr<TrustedTestCa> ca;
};

void RealCoreIcecast::broadcast(bool tls)
{
  const std::string kind = tls ? "tls" : "plain";
  const std::string host = icecast.at("ICECAST_HOST");
  const int http_port = std::atoi(icecast.at("ICECAST_PORT").c_str());
  // The fixture's source password is the whole legacy login line.
  const std::string password = icecast.at("ICECAST_PASSWORD") + ":#" + icecast.at("ICECAST_SID");
  const std::string ours = "/rc-" + kind, other = "/rc-other-" + kind;
  IcecastMount main_server;
  // The certificate names "localhost"; the plain socket is reached by its address.
  main_server.host = tls ? "localhost" : host;
  main_server.port = std::atoi(icecast.at(tls ? "ICECAST_TLS_PORT" : "ICECAST_PORT").c_str());
  main_server.password = password;
  main_server.sid = 1;

  standin.send("/reset", "{\"track\":{\"title\":\"始まり\"}}");
  TempDir media;
  const std::wstring wav = media.path() + L"\\tone-48000.wav";
  ASSERT_TRUE(write_tone_wav(wav, kToneHz, kAmplitude, 48000, 2.0));
  realcore::Options options = realcore_options(config_);
  options.source.media_file = wav;
  options.source.mixers = 1 << 0;
  ASSERT_EQ(start_core(options), "");

  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(fill_dialog(dialog, main_server, 128, 1));
  choose(dialog, radio::IDC_KIND, 1);
  EXPECT_FALSE(is_enabled(dialog, radio::IDC_SID)) << "Stream ID applies to SHOUTcast only";
  EXPECT_FALSE(is_enabled(dialog, radio::IDC_SOURCE_PORT)) << "the compatible port applies to SHOUTcast only";
  click(dialog, radio::IDC_ICECAST_SETTINGS);
  HWND fields = wait_for_window_with_control(core_.ui_thread_id(), radio::IDC_ICECAST_MOUNT, 10s);
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(radio::to_utf8(control_text(fields, radio::IDC_ICECAST_USER)), "source");
  set_control_text(fields, radio::IDC_ICECAST_MOUNT, radio::to_wide(ours));
  if (tls)
    click(fields, radio::IDC_ICECAST_TLS);
  click(fields, IDOK);
  ASSERT_TRUE(wait_until([&] { return !IsWindow(fields); }, 5s)) << "the Icecast window refused the fields";
  // Titles from the Now Playing stand-in.
  const radio::Settings now_playing = standin.settings();
  click(dialog, radio::IDC_METADATA_ENABLED);
  set_control_text(dialog, radio::IDC_NOW_PLAYING_HOST, radio::to_wide(now_playing.now_playing_host));
  set_control_text(dialog, radio::IDC_NOW_PLAYING_PORT, std::to_wstring(now_playing.now_playing_port));

  // The second server: Icecast on another mount, plain, from the other servers' window.
  click(dialog, radio::IDC_OTHER_SERVERS);
  HWND list = wait_for_window_with_control(core_.ui_thread_id(), radio::IDC_SERVER_LIST, 10s);
  ASSERT_NE(list, nullptr);
  click(list, radio::IDC_SERVER_ADD);
  HWND edit = wait_for_window_with_control(core_.ui_thread_id(), radio::IDC_SERVER_HOST, 10s);
  ASSERT_NE(edit, nullptr);
  choose(edit, radio::IDC_SERVER_KIND, 1);
  EXPECT_FALSE(is_enabled(edit, radio::IDC_SERVER_SID));
  set_control_text(edit, radio::IDC_SERVER_HOST, radio::to_wide(host));
  set_control_text(edit, radio::IDC_SERVER_PORT, std::to_wstring(http_port));
  set_control_text(edit, radio::IDC_SERVER_MOUNT, radio::to_wide(other));
  set_control_text(edit, radio::IDC_SERVER_PASSWORD, radio::to_wide(password));
  click(edit, IDOK);
  ASSERT_TRUE(wait_until([&] { return !IsWindow(edit); }, 5s)) << "the edit dialog refused the server";
  click(list, IDCANCEL);

  std::string status;
  ASSERT_TRUE(start_broadcast(dialog, status)) << status;
  EXPECT_TRUE(wait_until(
      [&] {
        status = radio::to_utf8(control_text(dialog, radio::IDC_STATUS));
        return status.find("他の配信先：1/1 配信中") != std::string::npos;
      },
      20s))
      << status;

  // Two listeners on our mount (the capture and the title reader), three on the other one.
  StreamListener listener(host, http_port, ours);
  IcyListener titles(host, http_port, ours);
  StreamListener other_a(host, http_port, other), other_b(host, http_port, other), other_c(host, http_port, other);
  ASSERT_TRUE(listener.capture(128000 / 8 * kSeconds, 30s)) << listener.head;
  EXPECT_EQ(keep_capture("realcore-icecast-" + kind, listener.body, {kToneHz, kToneRmsDb}), "");
  for (StreamListener *l : {&other_a, &other_b, &other_c})
    EXPECT_TRUE(l->capture(16000, 20s)) << l->head;

  const std::string title = "潮騒 - テスト 🎵 " + kind + " & 100%";
  const auto sent_at = IcyListener::Clock::now();
  standin.send("/track", "{\"track\":{\"title\":\"" + title + "\"}}");
  IcyListener::Clock::time_point seen_at;
  EXPECT_TRUE(titles.wait_for(title, sent_at, 15s, seen_at)) << "in-stream titles never showed it";
  std::string in_status;
  EXPECT_TRUE(wait_until([&] { return (in_status = icecast_status_title(host, http_port, ours)) == title; }, 10s))
      << in_status;

  // The dialog's count is our mount's: 2, though the other mount has 3 (the first poll comes 2 s
  // after the connection, then every 15 s).
  std::string line;
  EXPECT_TRUE(wait_until(
      [&] {
        line = radio::to_utf8(control_text(dialog, radio::IDC_LISTENERS));
        return line.rfind("聴取者 2 人", 0) == 0;
      },
      40s))
      << line;
  std::printf("[ %s ] title in-stream after %.0f ms; listeners line \"%s\"\n", kind.c_str(),
              std::chrono::duration<double, std::milli>(seen_at - sent_at).count(), line.c_str());

  click(dialog, radio::IDC_STOP);
  EXPECT_TRUE(wait_until([&] { return is_enabled(dialog, radio::IDC_START); }, 10s));
  close_dialog(dialog);
}

TEST_F(RealCoreIcecast, PlainPutTitlesAndOurMountsListeners)
{
  broadcast(false);
}

TEST_F(RealCoreIcecast, TlsAudioAndTitles)
{
  broadcast(true);
}

} // namespace
} // namespace testing_support
