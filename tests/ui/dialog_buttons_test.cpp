// SPDX-License-Identifier: GPL-2.0-or-later
// The buttons and fields as a user works them: number fields, start, stop, save, closing during
// a broadcast, the enabled state of every control, and the message boxes with their texts.
#include "dialog_fixture.h"

#include "ui/dialog_controls.h"

#include <host_control.h>

namespace ui_test {
namespace {

using namespace radio;
using testing_support::click;
using testing_support::control_text;
using testing_support::is_enabled;
using testing_support::set_control_text;

const std::string kNumberError = "数値の入力欄を確認してください。";

// The enabled state of every addressed control, against the two states of the dialog.
void expect_controls(HWND d, bool running, bool metadata_checked)
{
  for (int id = IDC_HOST; id <= IDC_REMEMBER; ++id)
    EXPECT_EQ(is_enabled(d, id), !running) << "control " << id;
  EXPECT_EQ(is_enabled(d, IDC_START), !running);
  EXPECT_EQ(is_enabled(d, IDC_SAVE), !running);
  EXPECT_EQ(is_enabled(d, IDC_STOP), running);
  EXPECT_TRUE(is_enabled(d, IDCANCEL));
  EXPECT_TRUE(is_enabled(d, IDC_METADATA_ENABLED));
  for (int id : {IDC_NOW_PLAYING_HOST, IDC_NOW_PLAYING_PORT, IDC_METADATA_PASSWORD})
    EXPECT_EQ(is_enabled(d, id), !running && metadata_checked) << "control " << id;
}

// Through the message boxes, one field that reads and one that does not (the pure table has
// every form), and the empty compatible port.
TEST_F(DialogTest, NumberFieldsReadWholeDecimalNumbers)
{
  open_filled(8001);
  set_control_text(dialog, IDC_PORT, L" 8000");
  EXPECT_EQ(click_expecting_box(IDC_SAVE).text, wide("設定を保存しました。"));
  EXPECT_EQ(saved_settings().port, 8000);

  DeleteFileW(settings_path().c_str());
  set_control_text(dialog, IDC_PORT, L"8k");
  const MessageBoxInfo saved = click_expecting_box(IDC_SAVE);
  EXPECT_EQ(saved.text, wide(kNumberError));
  EXPECT_EQ(saved.caption, L"Tidecall");
  EXPECT_EQ(saved.icon, testing_support::error_icon());
  EXPECT_EQ(click_expecting_box(IDC_START).text, wide(kNumberError));
  EXPECT_EQ(settings_file(), "") << "nothing saved";
  EXPECT_FALSE(broadcaster().stream.running) << "nothing started";

  // The compatible port must be entered: 0 means the server port + 1, an empty field is an error.
  set_control_text(dialog, IDC_PORT, L"8000");
  set_control_text(dialog, IDC_SOURCE_PORT, L"");
  EXPECT_EQ(click_expecting_box(IDC_START).text, wide(kNumberError));
}

// The dialog's 500 ms refresh, paused so that only the refresh of a button's own handler shows.
void pause_refresh(HWND d)
{
  testing_support::on_ui([d] { KillTimer(d, 1); });
}
void resume_refresh(HWND d)
{
  testing_support::on_ui([d] { SetTimer(d, 1, 500, nullptr); });
}

// The control that has the keyboard focus on the dialog's thread.
HWND focused()
{
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(host_ui_thread_id(), &info) ? info.hwndFocus : nullptr;
}

TEST_F(DialogTest, StartStreamsToTheServerAndStopEndsIt)
{
  testing_support::FakePeer server(accepting_source());
  load();
  open();
  expect_controls(dialog, false, false);
  fill_valid(dialog, server.port());
  set_control_text(dialog, IDC_STATION, wide("テスト局"));

  // 配信開始 refreshes the controls itself and hands the focus from the button it has just
  // disabled to 配信停止, so that the keyboard keeps working.
  pause_refresh(dialog);
  HWND start = GetDlgItem(dialog, IDC_START);
  testing_support::on_ui([&] { SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(start), TRUE); });
  ASSERT_EQ(focused(), start);
  click(dialog, IDC_START);
  EXPECT_TRUE(boxes().empty());
  ASSERT_TRUE(broadcaster().stream.running);
  expect_controls(dialog, true, false);
  EXPECT_EQ(focused(), GetDlgItem(dialog, IDC_STOP));
  resume_refresh(dialog);
  // The settings were written before the broadcast began.
  const std::string file = settings_file();
  EXPECT_NE(file.find("\"host\": \"127.0.0.1\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"source_port\": " + std::to_string(server.port())), std::string::npos) << file;
  EXPECT_EQ(saved_settings().station, "テスト局");
  EXPECT_TRUE(testing_support::wait_until([&] { return broadcaster().stream.bytes_sent > 0; }, 10s));
  EXPECT_EQ(server.received().rfind("hackme:#1\r\n", 0), 0u);
  expect_controls(dialog, true, false);

  // The refresh shows the streaming state and the bytes sent.
  EXPECT_TRUE(
      testing_support::wait_until([&] { return control_text(dialog, IDC_STATUS).rfind(wide("配信中"), 0) == 0; }, 3s))
      << narrow(control_text(dialog, IDC_STATUS));

  pause_refresh(dialog);
  click(dialog, IDC_STOP);
  EXPECT_FALSE(broadcaster().stream.running);
  EXPECT_FALSE(broadcaster().stream_thread.joinable());
  EXPECT_EQ(host_audio_connection_count(), 0u);
  EXPECT_EQ(control_text(dialog, IDC_STATUS).rfind(wide("停止中\n送信 "), 0), 0u);
  expect_controls(dialog, false, false);
  EXPECT_EQ(focused(), GetDlgItem(dialog, IDC_START));
  server.join();
}

TEST_F(DialogTest, InvalidSettingsAreRefusedBeforeAnythingIsSaved)
{
  open_filled(8001);
  set_control_text(dialog, IDC_HOST, L"http://radio.example/");
  const MessageBoxInfo box = click_expecting_box(IDC_START);
  EXPECT_EQ(box.text, wide("サーバーはURLではなくホスト名またはIPを指定してください。"));
  EXPECT_EQ(box.caption, L"Tidecall");
  EXPECT_EQ(box.icon, testing_support::error_icon());
  EXPECT_FALSE(broadcaster().stream.running);
  EXPECT_EQ(settings_file(), "");
}

TEST_F(DialogTest, AStartThatFailsKeepsTheSavedSettings)
{
  open_filled(8001);
  host_audio_set_available(0);
  const MessageBoxInfo box = click_expecting_box(IDC_START);
  host_audio_set_available(1);
  EXPECT_EQ(box.text, wide("OBSの音声が初期化されていません。"));
  EXPECT_FALSE(broadcaster().stream.running);
  EXPECT_NE(settings_file().find("\"source_port\": 8001"), std::string::npos);
  expect_controls(dialog, false, false);
}

TEST_F(DialogTest, SaveStoresEvenSettingsThatCannotStart)
{
  load();
  open();
  set_control_text(dialog, IDC_HOST, L"");
  set_control_text(dialog, IDC_PASSWORD, L"with:colon");
  SendDlgItemMessageW(dialog, IDC_BITRATE, CB_SETCURSEL, 3, 0);
  const MessageBoxInfo box = click_expecting_box(IDC_SAVE);
  EXPECT_EQ(box.text, wide("設定を保存しました。"));
  EXPECT_EQ(box.caption, L"Tidecall");
  EXPECT_EQ(box.icon, nullptr);
  const std::string file = settings_file();
  EXPECT_NE(file.find("\"host\": \"\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"bitrate\": 320"), std::string::npos) << file;
  EXPECT_EQ(saved_settings().password, "with:colon");
}

TEST_F(DialogTest, NowPlayingPortIsNotReadWhileMetadataIsOff)
{
  testing_support::FakePeer server(accepting_source());
  open_filled(server.port());
  ASSERT_FALSE(testing_support::is_checked(dialog, IDC_METADATA_ENABLED));
  set_control_text(dialog, IDC_NOW_PLAYING_PORT, L"garbage");
  click(dialog, IDC_START);
  EXPECT_TRUE(boxes().empty());
  EXPECT_TRUE(broadcaster().stream.running);
  EXPECT_EQ(saved_settings().now_playing_port, 9000);
  EXPECT_NE(settings_file().find("\"now_playing_port\": 9000"), std::string::npos);
}

// Closing the dialog by each of its three ways changes nothing in the broadcast; the next opening
// shows it again within one refresh.
TEST_F(DialogTest, ClosingDuringABroadcastLeavesItRunning)
{
  testing_support::FakePeer server(accepting_source());
  ASSERT_TRUE(start_from_dialog(server.port()));
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcaster().stream.connected.load(); }, 10s));

  struct Way {
    const char *name;
    std::function<void(HWND)> close;
  };
  const Way ways[] = {
      {"閉じる", [](HWND d) { click(d, IDCANCEL); }},
      // Esc in the focused field (the dialog manager turns it into IDCANCEL).
      {"Esc",
       [](HWND d) { testing_support::post_and_settle(GetDlgItem(d, IDC_STOP), WM_KEYDOWN, VK_ESCAPE, 0x00010001); }},
      {"caption close", [](HWND d) { testing_support::post_and_settle(d, WM_SYSCOMMAND, SC_CLOSE); }},
  };
  for (const Way &way : ways) {
    SCOPED_TRACE(way.name);
    way.close(dialog);
    ASSERT_TRUE(wait_closed());
    EXPECT_TRUE(broadcaster().stream.running);
    EXPECT_TRUE(broadcaster().stream.connected);

    open();
    expect_controls(dialog, true, false);
    EXPECT_TRUE(testing_support::wait_until(
        [&] { return control_text(dialog, IDC_STATUS).rfind(wide("配信中"), 0) == 0; }, 500ms))
        << narrow(control_text(dialog, IDC_STATUS));
  }
}

} // namespace
} // namespace ui_test
