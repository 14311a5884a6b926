// SPDX-License-Identifier: GPL-2.0-or-later
// Every control of the dialog into the saved record: each control set away from its default,
// 設定を保存, and the record compared whole, in memory and as read back from settings.json with
// the passwords stored encrypted.
#include "dialog_fixture.h"

#include "plugin/plugin_state.h"
#include "settings/settings_store.h"
#include "ui/dialog_controls.h"

#include <host_control.h>

#include <sstream>

namespace ui_test {
namespace {

using namespace radio;
using testing_support::click;
using testing_support::set_control_text;

// Spells the record out for the failure messages only; the verdict comes from operator== on
// Settings. A field left out here is therefore still compared, but a mismatch in it would print
// two identical lines.
std::string describe(const Settings &s)
{
  std::ostringstream out;
  out << "host=" << s.host << " password=" << s.password << " station=" << s.station << " url=" << s.url
      << " port=" << s.port << " source_port=" << s.source_port << " sid=" << s.sid << " bitrate=" << s.bitrate
      << " track=" << s.track << " reconnect=" << s.reconnect << " remember=" << s.remember
      << " metadata_enabled=" << s.metadata_enabled << " now_playing_host=" << s.now_playing_host
      << " metadata_password=" << s.metadata_password << " now_playing_port=" << s.now_playing_port
      << " follow_obs_stream=" << s.follow_obs_stream << " archive_enabled=" << s.archive_enabled
      << " archive_folder=" << s.archive_folder << " kind=" << int(s.kind) << " mount=" << s.mount << " user=" << s.user
      << " tls=" << s.tls;
  return out.str();
}

// Picks a combo box entry by its text. CB_SETCURSEL sends the parent no CBN_SELCHANGE, so a choice
// the dialog has to react to needs that notification sent separately, as the test does for
// IDC_KIND.
void select(HWND d, int id, const wchar_t *item)
{
  testing_support::on_ui([&] {
    // The search starts at the top of the list (-1) and needs the whole text to match, so "32"
    // would not select "320". With no match the result is CB_ERR, also -1, and the next call then
    // clears the selection.
    const LRESULT index = SendDlgItemMessageW(d, id, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(item));
    SendDlgItemMessageW(d, id, CB_SETCURSEL, WPARAM(index), 0);
  });
}

TEST_F(DialogTest, EveryControlGoesIntoTheSavedRecord)
{
  const Settings defaults;
  Settings expected;
  // The Japanese text and the backslashes in the folder also put the conversion between wide
  // control text and narrow strings, and the escaping in the file, to the test.
  expected.host = "radio.example";
  expected.password = "配信:pass";
  expected.station = "夜の局";
  expected.url = "http://radio.example/";
  expected.port = 8010;
  expected.source_port = 8020;
  expected.sid = 7;
  expected.bitrate = 320;
  expected.track = 4;
  expected.reconnect = false;
  expected.remember = true; // both passwords go into the file, encrypted
  expected.metadata_enabled = true;
  expected.now_playing_host = "192.0.2.5";
  expected.metadata_password = "メタ pass";
  expected.now_playing_port = 9100;
  expected.follow_obs_stream = true;
  expected.archive_enabled = true;
  expected.archive_folder = "D:\\録音\\Tidecall";
  expected.kind = radio::ServerKind::icecast;
  expected.mount = "/night";
  expected.user = "dj";
  expected.tls = true;
  // These three boxes are clicked once below, and a click toggles. The expected value is reached
  // only from its opposite: reconnect must start true to end false. A changed default stops the
  // test here.
  ASSERT_EQ(defaults.reconnect, !expected.reconnect);
  ASSERT_EQ(defaults.remember, !expected.remember);
  ASSERT_EQ(defaults.metadata_enabled, !expected.metadata_enabled);

  load();
  open();
  set_control_text(dialog, IDC_HOST, wide(expected.host));
  set_control_text(dialog, IDC_PASSWORD, wide(expected.password));
  set_control_text(dialog, IDC_STATION, wide(expected.station));
  set_control_text(dialog, IDC_URL, wide(expected.url));
  set_control_text(dialog, IDC_PORT, L"8010");
  set_control_text(dialog, IDC_SOURCE_PORT, L"8020");
  set_control_text(dialog, IDC_SID, L"7");
  select(dialog, IDC_BITRATE, L"320");
  select(dialog, IDC_TRACK, L"4");
  click(dialog, IDC_RECONNECT);
  click(dialog, IDC_REMEMBER);
  // Ticking this box enables the three Now Playing fields filled next.
  click(dialog, IDC_METADATA_ENABLED);
  set_control_text(dialog, IDC_NOW_PLAYING_HOST, wide(expected.now_playing_host));
  set_control_text(dialog, IDC_NOW_PLAYING_PORT, L"9100");
  set_control_text(dialog, IDC_METADATA_PASSWORD, wide(expected.metadata_password));
  HWND obs = open_obs_window();
  click(obs, IDC_FOLLOW_OBS);
  click(obs, IDC_ARCHIVE_ENABLED);
  set_control_text(obs, IDC_ARCHIVE_FOLDER, wide(expected.archive_folder));
  // The archive box and folder reach the dialog when this window closes, so it has to close before
  // the save.
  close_obs_window(obs);
  // The kind, and the Icecast fields in their own window.
  testing_support::on_ui([&] {
    // Entry 1 is the Icecast kind the record expects.
    SendDlgItemMessageW(dialog, IDC_KIND, CB_SETCURSEL, 1, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_KIND, CBN_SELCHANGE), LPARAM(GetDlgItem(dialog, IDC_KIND)));
  });
  // Both fields are locked for Icecast, yet the 7 and 8020 typed earlier must still be saved,
  // which is why the kind is changed after them.
  EXPECT_FALSE(testing_support::is_enabled(dialog, IDC_SID));
  EXPECT_FALSE(testing_support::is_enabled(dialog, IDC_SOURCE_PORT));
  click(dialog, IDC_ICECAST_SETTINGS);
  HWND icecast = testing_support::wait_for_window_with_control(host_ui_thread_id(), IDC_ICECAST_MOUNT);
  ASSERT_NE(icecast, nullptr);
  set_control_text(icecast, IDC_ICECAST_MOUNT, L"/night");
  set_control_text(icecast, IDC_ICECAST_USER, L"dj");
  click(icecast, IDC_ICECAST_TLS);
  click(icecast, IDOK);
  EXPECT_TRUE(testing_support::wait_until([&] { return !IsWindow(icecast); }, 10s));

  // Twice: with every control away from its default, then with the metadata box cleared again,
  // so that no two check boxes share a state in both rounds.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "every control changed" : "metadata off again");
    if (round == 1) {
      click(dialog, IDC_METADATA_ENABLED);
      // If the metadata flag were filled from the follow box, round 0 would pass with both true;
      // here follow stays true while metadata must be false.
      expected.metadata_enabled = false;
    }
    EXPECT_EQ(click_expecting_box(IDC_SAVE).text, wide("設定を保存しました。"));
    const Settings saved = saved_settings();
    EXPECT_TRUE(saved == expected) << "saved:    " << describe(saved) << "\nexpected: " << describe(expected);

    Settings stored;
    // Reads the file afresh instead of trusting the record in memory; equality also shows that the
    // passwords decrypt to what was typed.
    testing_support::on_ui([&] { stored = load_settings(host_module_object()); });
    EXPECT_TRUE(stored == expected) << "stored:   " << describe(stored) << "\nexpected: " << describe(expected);
    const std::string file = settings_file();
    // Absence alone would also hold for a password never written; the comparison of the stored
    // record above rules that out.
    EXPECT_EQ(file.find("配信:pass"), std::string::npos) << "the stream password is stored encrypted";
    EXPECT_EQ(file.find("メタ pass"), std::string::npos) << "the metadata password is stored encrypted";
  }
}

} // namespace
} // namespace ui_test
