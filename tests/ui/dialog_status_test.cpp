// SPDX-License-Identifier: GPL-2.0-or-later
// What the dialog shows and how it follows the broadcast: the two status boxes, the port help,
// the live metadata switch, and the settings-load message.
#include "dialog_fixture.h"

#include "plugin/plugin_state.h"
#include "ui/dialog_controls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace ui_test {
namespace {

using namespace radio;
using testing_support::click;
using testing_support::control_text;
using testing_support::is_checked;
using testing_support::set_control_text;

TEST_F(DialogTest, StatusBoxesAfterLoadAndWithCounters)
{
  load();
  open();
  EXPECT_EQ(narrow(control_text(dialog, IDC_STATUS)), "停止中\n送信 0 KB / 接続試行 0 / 欠落 0 フレーム");
  EXPECT_EQ(narrow(control_text(dialog, IDC_METADATA_STATUS)), "Metadata: OFF");

  // The timer brings counters into view without any action in the dialog, every 500 ms: each
  // change made right after a refresh shows at the next one.
  broadcaster().stream.connect_attempts = 2;
  broadcaster().ring.dropped_frames = 7;
  std::vector<double> gaps;
  auto shown_at = std::chrono::steady_clock::now();
  for (int kb = 1500; kb <= 1504; ++kb) {
    broadcaster().stream.bytes_sent = uint64_t(kb) * 1024;
    const std::string expected = "停止中\n送信 " + std::to_string(kb) + " KB / 接続試行 2 / 欠落 7 フレーム";
    ASSERT_TRUE(testing_support::wait_until([&] { return narrow(control_text(dialog, IDC_STATUS)) == expected; }, 3s))
        << narrow(control_text(dialog, IDC_STATUS));
    const auto now = std::chrono::steady_clock::now();
    if (kb > 1500)
      gaps.push_back(std::chrono::duration<double>(now - shown_at).count());
    shown_at = now;
  }
  // A late timer lengthens one gap, and a late look by this thread shortens the gap after it:
  // the median of the four is the period. A period of 1 s or of a fraction of 500 ms falls
  // outside the bounds either way.
  std::sort(gaps.begin(), gaps.end());
  const double period = (gaps[1] + gaps[2]) / 2;
  std::printf("[measure] status refresh: median of 4 gaps %.0f ms\n", period * 1000);
  EXPECT_GE(period, 0.3);
  EXPECT_LT(period, 0.75);
}

// With a received title and the server's answer to its update, the metadata box has three lines.
TEST_F(DialogTest, MetadataStatusShowsTheTitleAndTheSendersResult)
{
  namespace peer = testing_support::peer;
  testing_support::FakePeer source(accepting_source());
  testing_support::FakePeer admin({peer::accept(), peer::read_until("\r\n\r\n"),
                                   peer::send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                                              "Metadata update successful"),
                                   peer::close()});
  load();
  open();
  fill_valid(dialog, source.port());
  set_control_text(dialog, IDC_PORT, std::to_wstring(admin.port()));
  click(dialog, IDC_METADATA_ENABLED);
  set_control_text(dialog, IDC_NOW_PLAYING_PORT, std::to_wstring(testing_support::closed_loopback_port()));
  click(dialog, IDC_START);
  ASSERT_TRUE(broadcaster().stream.running);
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcaster().stream.connected.load(); }, 10s));

  // What the Now Playing receiver hands over when a track changes.
  broadcaster().metadata.post_title("Artist - Title", 0);
  std::string shown;
  EXPECT_TRUE(testing_support::wait_until(
      [&] {
        shown = narrow(control_text(dialog, IDC_METADATA_STATUS));
        return shown.find("\n曲名: Artist - Title\n曲名送信済み（HTTP 200）") != std::string::npos;
      },
      10s))
      << shown;
  EXPECT_EQ(shown.rfind("Metadata: ", 0), 0u) << shown;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 2) << shown;
  admin.join();
  EXPECT_NE(admin.received().find("&song=Artist%20-%20Title"), std::string::npos) << admin.received();
}

// The help follows each of the two fields on its own (the pure table has every case): one
// reading case, one failing case and the empty compatible port.
TEST_F(DialogTest, PortHelpFollowsThePortFields)
{
  load();
  open();
  const char *const same =
      "サーバー側で TCP 8000 番ポートを開放してください。\n視聴用・音声送信用に同じ番号が指定されています。";
  const char *const invalid =
      "有効なポート番号を入力してください。\n互換接続ポートが0の場合は、サーバーポート＋1に接続します。";
  struct Step {
    int id;
    const wchar_t *text;
    const char *help;
  };
  const Step steps[] = {
      {IDC_SOURCE_PORT, L"8000", same},
      {IDC_PORT, L"8010", "サーバー側で TCP 8010 番（視聴用）と\nTCP 8000 番（音声送信用）を開放してください。"},
      {IDC_PORT, L"0", invalid},
      {IDC_PORT, L"8000", same},
      {IDC_SOURCE_PORT, L"", invalid},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(testing::Message() << (step.id == IDC_PORT ? "port " : "compatible port ") << "\"" << narrow(step.text)
                                    << "\"");
    set_control_text(dialog, step.id, step.text);
    EXPECT_EQ(narrow(control_text(dialog, IDC_PORT_HELP)), step.help);
  }

  // Red on the dialog's face, for this label only.
  HWND help = GetDlgItem(dialog, IDC_PORT_HELP);
  HDC dc = CreateCompatibleDC(nullptr);
  const LRESULT brush = SendMessageW(dialog, WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(help));
  EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_EQ(GetTextColor(dc), RGB(200, 30, 30));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  SendMessageW(dialog, WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(GetDlgItem(dialog, IDC_STATUS)));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0)) << "other labels keep the default colours";
  DeleteDC(dc);
}

TEST_F(DialogTest, MetadataSwitchWhileIdleSavesNothing)
{
  load();
  open();
  const int now_playing_fields[] = {IDC_NOW_PLAYING_HOST, IDC_NOW_PLAYING_PORT, IDC_METADATA_PASSWORD};
  click(dialog, IDC_METADATA_ENABLED);
  EXPECT_TRUE(is_checked(dialog, IDC_METADATA_ENABLED));
  for (int id : now_playing_fields)
    EXPECT_TRUE(testing_support::is_enabled(dialog, id)) << "control " << id;
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(settings_file(), "");
  EXPECT_FALSE(saved_settings().metadata_enabled);
  click(dialog, IDC_METADATA_ENABLED);
  for (int id : now_playing_fields)
    EXPECT_FALSE(testing_support::is_enabled(dialog, id)) << "control " << id;
}

TEST_F(DialogTest, MetadataSwitchDuringABroadcastSavesAndSwitchesTheRelay)
{
  testing_support::FakePeer server(accepting_source());
  open_filled(server.port());
  // The Now Playing application is nowhere: the relay keeps trying on loopback.
  set_control_text(dialog, IDC_NOW_PLAYING_PORT, std::to_wstring(testing_support::closed_loopback_port()));
  click(dialog, IDC_METADATA_ENABLED);
  click(dialog, IDC_METADATA_ENABLED);
  click(dialog, IDC_START);
  ASSERT_TRUE(broadcaster().stream.running);
  ASSERT_EQ(broadcaster().metadata.status_view().status, "OFF") << "started with metadata off";

  click(dialog, IDC_METADATA_ENABLED);
  EXPECT_TRUE(boxes().empty());
  EXPECT_TRUE(is_checked(dialog, IDC_METADATA_ENABLED));
  EXPECT_NE(broadcaster().metadata.status_view().status, "OFF") << "relay running";
  EXPECT_NE(settings_file().find("\"metadata_enabled\": true"), std::string::npos);
  EXPECT_TRUE(saved_settings().metadata_enabled);
  EXPECT_NE(narrow(control_text(dialog, IDC_METADATA_STATUS)), "Metadata: OFF");
  EXPECT_FALSE(testing_support::is_enabled(dialog, IDC_NOW_PLAYING_HOST)) << "fields stay locked while broadcasting";

  click(dialog, IDC_METADATA_ENABLED);
  EXPECT_EQ(broadcaster().metadata.status_view().status, "OFF") << "relay stopped";
  EXPECT_NE(settings_file().find("\"metadata_enabled\": false"), std::string::npos);
  EXPECT_EQ(narrow(control_text(dialog, IDC_METADATA_STATUS)), "Metadata: OFF");
  EXPECT_TRUE(broadcaster().stream.running);
}

TEST_F(DialogTest, MetadataSwitchWithAnUnusableHostPutsTheCheckMarkBack)
{
  testing_support::FakePeer server(accepting_source());
  open_filled(server.port());
  set_control_text(dialog, IDC_NOW_PLAYING_HOST, L"now playing");
  click(dialog, IDC_START); // metadata off: the host is not judged
  ASSERT_TRUE(broadcaster().stream.running);
  const std::string saved = settings_file();

  testing_support::click(dialog, IDC_METADATA_ENABLED);
  const MessageBoxInfo box = expect_one_box();
  EXPECT_EQ(box.text, wide("Now PlayingのIPまたはホスト名を確認してください。"));
  EXPECT_EQ(box.caption, L"Tidecall");
  EXPECT_EQ(box.icon, testing_support::error_icon());
  EXPECT_FALSE(is_checked(dialog, IDC_METADATA_ENABLED)) << "back before the message shows";
  testing_support::answer(box);
  EXPECT_FALSE(is_checked(dialog, IDC_METADATA_ENABLED));
  EXPECT_EQ(settings_file(), saved);
  EXPECT_EQ(broadcaster().metadata.status_view().status, "OFF");
  EXPECT_TRUE(broadcaster().stream.running);
}

TEST_F(DialogTest, ASettingsLoadErrorIsShownOnceAtTheNextOpening)
{
  load("{ not json");
  open();
  const MessageBoxInfo box = expect_one_box();
  EXPECT_EQ(box.caption, wide("設定読み込み"));
  EXPECT_EQ(box.text, wide("設定ファイルを読めません。"));
  EXPECT_EQ(box.icon, testing_support::warning_icon());
  testing_support::answer(box);
  // The defaults are in the fields.
  EXPECT_EQ(control_text(dialog, IDC_PORT), L"8000");
  click(dialog, IDCANCEL);
  ASSERT_TRUE(wait_closed());

  open();
  testing_support::ui_settle();
  EXPECT_TRUE(boxes().empty());
}

} // namespace
} // namespace ui_test
