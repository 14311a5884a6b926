// SPDX-License-Identifier: GPL-2.0-or-later
// The other servers' window as a user drives it: add a server, edit it past a validation error,
// watch the state column while broadcasting, remove one; pictures of the list at the display's DPI.
// Also the greyed fields of an Icecast server, a broadcast that starts while a server is being
// edited, and the last broadcast's figures in a list changed since.
#include "dialog_fixture.h"

#include "settings/settings_store.h"
#include "ui/dialog_controls.h"
#include "ui/other_servers_dialog.h"

#include <commctrl.h>
#include <host_control.h>

#include <functional>
#include <utility>
#include <vector>

namespace ui_test {
namespace {

using namespace radio;
using testing_support::click;
using testing_support::set_control_text;

// Converts the cell to a narrow string so that it can be compared with plain literals. Columns 0
// to 3 are server, bit rate, state and KB sent.
std::string cell(HWND window, int row, int column)
{
  return narrow(testing_support::list_cell(window, IDC_SERVER_LIST, row, column));
}

int rows(HWND window)
{
  return int(SendMessageW(GetDlgItem(window, IDC_SERVER_LIST), LVM_GETITEMCOUNT, 0, 0));
}

// Selects the row by message instead of a mouse click. stateMask names the bits to change, so both
// must appear there as well as in state. The wait at the end matters because callers go on to use
// buttons that depend on the selection.
void choose_row(HWND window, int row)
{
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(GetDlgItem(window, IDC_SERVER_LIST), LVM_SETITEMSTATE, WPARAM(row), LPARAM(&item));
  testing_support::ui_settle();
}

// Recognizes a window by a control it contains: the list by IDC_SERVER_LIST, the edit dialog by
// IDC_SERVER_HOST. Callers check the result for null before using it.
HWND wait_window(int id)
{
  return testing_support::wait_for_window_with_control(host_ui_thread_id(), id);
}

// Another server at 127.0.0.1 on `source_port`, with the password "hackme".
ServerSettings loopback_server(const std::string &name, int source_port)
{
  ServerSettings server;
  server.name = name;
  server.host = "127.0.0.1";
  server.source_port = source_port;
  server.password = "hackme";
  return server;
}

// Fills the edit dialog with a server at 127.0.0.1, `source_port` (main port 8000).
void fill_server(HWND edit, const std::wstring &name, int source_port, const std::wstring &password)
{
  // The bit rate is not touched here, so a new server keeps the dialog's initial choice.
  set_control_text(edit, IDC_SERVER_NAME, name);
  set_control_text(edit, IDC_SERVER_HOST, L"127.0.0.1");
  set_control_text(edit, IDC_SERVER_PORT, L"8000");
  set_control_text(edit, IDC_SERVER_SOURCE_PORT, std::to_wstring(source_port));
  set_control_text(edit, IDC_SERVER_SID, L"2");
  set_control_text(edit, IDC_SERVER_PASSWORD, password);
}

std::wstring picture_path()
{
  const std::wstring dir = testing_support::exe_dir() + L"..\\screenshots\\";
  // The result is ignored because the folder may already exist; if it really cannot be created,
  // saving the picture fails the test later.
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"other-servers-" + std::to_wstring(expected_dpi()) + L"dpi.png";
}

// The steps build on each other: the servers added first are the ones broadcast to, photographed
// and finally removed, so a step cannot be moved or dropped alone.
TEST_F(DisplayDpiTest, OtherServersListDrivenAsAUserWould)
{
  testing_support::WinsockSession winsock;
  testing_support::FakePeer main_server(accepting_source());
  testing_support::FakePeer backup(accepting_source());
  // A port where nothing listens, so that one server fails to connect while the other streams.
  const int refused = testing_support::closed_loopback_port();
  open_filled(main_server.port());
  EXPECT_EQ(testing_support::control_text(dialog, IDC_OTHER_SERVERS), wide("その他の配信先…"));

  click(dialog, IDC_OTHER_SERVERS);
  HWND list = wait_window(IDC_SERVER_LIST);
  ASSERT_NE(list, nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(list, title, 64);
  EXPECT_EQ(narrow(title), "その他の配信先");
  EXPECT_EQ(rows(list), 0);
  // With no row selected there is nothing to edit.
  EXPECT_FALSE(testing_support::is_enabled(list, IDC_SERVER_EDIT));

  // Add, first with a password the main server's rule refuses.
  click(list, IDC_SERVER_ADD);
  HWND edit = wait_window(IDC_SERVER_HOST);
  ASSERT_NE(edit, nullptr);
  fill_server(edit, L"予備", backup.port(), L"no:colon");
  click(edit, IDOK);
  const MessageBoxInfo box = expect_one_box();
  EXPECT_EQ(narrow(box.text), "配信パスワードが空、長すぎる、または使用できない文字を含みます（コロン不可）。");
  testing_support::answer(box);
  // The refused dialog stays open with its other fields intact, so the same handle is used and
  // only the password is corrected.
  set_control_text(edit, IDC_SERVER_PASSWORD, L"hackme");
  click(edit, IDOK);
  ASSERT_EQ(rows(list), 1);
  EXPECT_EQ(cell(list, 0, 0), "予備");
  EXPECT_EQ(cell(list, 0, 1), "192 kbps");
  EXPECT_EQ(cell(list, 0, 2), "停止中");
  // Confirming the edit dialog has already saved the server; the main dialog's save button was not
  // pressed.
  ASSERT_EQ(saved_settings().servers.size(), 1u);
  EXPECT_EQ(saved_settings().servers[0].password, "hackme");

  // Edit: a port that does not read is refused with the main dialog's text, then 128 kbps.
  choose_row(list, 0);
  ASSERT_TRUE(testing_support::is_enabled(list, IDC_SERVER_EDIT));
  click(list, IDC_SERVER_EDIT);
  // Each opening creates a new dialog, so the handle has to be fetched again.
  edit = wait_window(IDC_SERVER_HOST);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(testing_support::control_text(edit, IDC_SERVER_NAME), wide("予備"));
  set_control_text(edit, IDC_SERVER_PORT, L"80a0");
  SendDlgItemMessageW(edit, IDC_SERVER_BITRATE, CB_SETCURSEL, 0, 0);
  click(edit, IDOK);
  const MessageBoxInfo number = expect_one_box();
  EXPECT_EQ(narrow(number.text), "数値の入力欄を確認してください。");
  testing_support::answer(number);
  // Only the port is corrected. The 128 kbps seen afterwards shows that the choice of bit rate
  // survived the refusal.
  set_control_text(edit, IDC_SERVER_PORT, L"8000");
  click(edit, IDOK);
  EXPECT_EQ(cell(list, 0, 1), "128 kbps");

  // A second server that nobody answers, then broadcast to all three.
  click(list, IDC_SERVER_ADD);
  edit = wait_window(IDC_SERVER_HOST);
  ASSERT_NE(edit, nullptr);
  fill_server(edit, L"", refused, L"hackme");
  click(edit, IDOK);
  ASSERT_EQ(rows(list), 2);
  // A server without a name is listed by host and main port, not by its source port.
  EXPECT_EQ(cell(list, 1, 0), "127.0.0.1:8000");
  click(list, IDCANCEL);

  click(dialog, IDC_START);
  ASSERT_TRUE(broadcaster().stream.running);
  // The main server is not counted among the others, which is also why the status line reads 1/2
  // and not 2/3.
  ASSERT_EQ(broadcaster().others.size(), 2u);
  // Connecting goes on in the background after the click, so the text is polled for up to ten
  // seconds.
  EXPECT_TRUE(testing_support::wait_until(
      [&] {
        return narrow(testing_support::control_text(dialog, IDC_STATUS)).find("\n他の配信先：1/2 配信中") !=
               std::string::npos;
      },
      10s))
      << narrow(testing_support::control_text(dialog, IDC_STATUS));

  click(dialog, IDC_OTHER_SERVERS);
  list = wait_window(IDC_SERVER_LIST);
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(testing_support::is_enabled(list, IDC_SERVER_ADD)) << "the servers of a broadcast are fixed";
  EXPECT_TRUE(testing_support::wait_until([&] { return cell(list, 0, 2) == "配信中"; }, 5s)) << cell(list, 0, 2);
  EXPECT_TRUE(testing_support::wait_until(
      [&] { return cell(list, 1, 2).find("秒後に再接続（接続できません。") != std::string::npos; }, 5s))
      << cell(list, 1, 2);
  // The cell may be empty or "0" at first; any other text shows that audio has been sent.
  EXPECT_TRUE(testing_support::wait_until([&] { return cell(list, 0, 3) != "0" && !cell(list, 0, 3).empty(); }, 5s));
  // Repaints on the window's own thread and finishes before the capture, so the picture holds no
  // half-drawn list.
  testing_support::on_ui(
      [list] { RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); });
  const testing_support::RgbImage picture = testing_support::capture_window(list);
  RECT frame{};
  GetWindowRect(list, &frame);
  EXPECT_EQ(picture.width, frame.right - frame.left);
  EXPECT_TRUE(testing_support::save_png(picture, picture_path()));
  click(list, IDCANCEL);

  click(dialog, IDC_STOP);
  EXPECT_FALSE(broadcaster().stream.running);
  click(dialog, IDC_OTHER_SERVERS);
  list = wait_window(IDC_SERVER_LIST);
  ASSERT_NE(list, nullptr);
  // The list is opened again after the stop, and the server that was streaming must be back to
  // idle.
  EXPECT_EQ(cell(list, 0, 2), "停止中");
  // Row 1 is the unreachable server. Removing it must change the saved settings too, not just the
  // list.
  choose_row(list, 1);
  click(list, IDC_SERVER_REMOVE);
  EXPECT_EQ(rows(list), 1);
  EXPECT_EQ(saved_settings().servers.size(), 1u);
  click(list, IDCANCEL);
}

// Chooses item `index` of drop-down `id` as the user does: the selection, then its notification.
void choose(HWND window, int id, int index)
{
  testing_support::on_ui([&] {
    SendDlgItemMessageW(window, id, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(GetDlgItem(window, id)));
  });
}

// For an Icecast server the compatible port and the Stream ID are greyed and play no part: whatever
// they hold (typed while SHOUTcast was chosen) cannot block a save, and what does not read as a
// number leaves the values stored before; a number they show is kept as shown. The main server's
// fields in the settings dialog, an other server's in its edit dialog.
TEST_F(DialogTest, GreyedIcecastFieldsAreNotReadAndKeepTheirStoredValues)
{
  Settings stored;
  stored.host = "127.0.0.1";
  stored.password = "hackme";
  stored.remember = true; // the other server's password is stored too
  stored.source_port = 8020;
  stored.sid = 7;
  ServerSettings other = loopback_server("", 8030);
  other.sid = 9;
  stored.servers.push_back(other);
  testing_support::on_ui([&] { save_settings(host_module_object(), stored); });
  load();
  open();
  ASSERT_EQ(saved_settings().servers.size(), 1u);
  ASSERT_EQ(saved_settings().servers[0].sid, 9);

  struct Case {
    const wchar_t *typed;
    int32_t main_port, main_sid, other_port, other_sid; // the values saved after it
  };
  const Case cases[] = {
      {L"", 8020, 7, 8030, 9},
      {L"abc", 8020, 7, 8030, 9},
      {L"8040", 8040, 8040, 8040, 8040}, // last: it changes the stored values
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(narrow(L"typed \"" + std::wstring(c.typed) + L"\""));
    {
      SCOPED_TRACE("settings dialog, 設定を保存");
      set_control_text(dialog, IDC_SOURCE_PORT, c.typed);
      set_control_text(dialog, IDC_SID, c.typed);
      choose(dialog, IDC_KIND, 1);
      EXPECT_FALSE(testing_support::is_enabled(dialog, IDC_SOURCE_PORT));
      EXPECT_EQ(narrow(click_expecting_box(IDC_SAVE).text), "設定を保存しました。");
      const Settings saved = saved_settings();
      EXPECT_EQ(saved.kind, ServerKind::icecast);
      EXPECT_EQ(saved.source_port, c.main_port);
      EXPECT_EQ(saved.sid, c.main_sid);
    }
    {
      SCOPED_TRACE("edit dialog, OK");
      click(dialog, IDC_OTHER_SERVERS);
      HWND list = wait_window(IDC_SERVER_LIST);
      ASSERT_NE(list, nullptr);
      choose_row(list, 0);
      click(list, IDC_SERVER_EDIT);
      HWND edit = wait_window(IDC_SERVER_HOST);
      ASSERT_NE(edit, nullptr);
      set_control_text(edit, IDC_SERVER_SOURCE_PORT, c.typed);
      set_control_text(edit, IDC_SERVER_SID, c.typed);
      choose(edit, IDC_SERVER_KIND, 1);
      EXPECT_FALSE(testing_support::is_enabled(edit, IDC_SERVER_SID));
      click(edit, IDOK);
      for (const MessageBoxInfo &box : boxes()) {
        ADD_FAILURE() << "box: " << narrow(box.text);
        testing_support::answer(box);
      }
      EXPECT_TRUE(testing_support::wait_until([&] { return !IsWindow(edit); }, 10s)) << "OK took the server";
      if (IsWindow(edit))
        click(edit, IDCANCEL);
      const ServerSettings saved = saved_settings().servers.at(0);
      EXPECT_EQ(saved.kind, ServerKind::icecast);
      EXPECT_EQ(saved.source_port, c.other_port);
      EXPECT_EQ(saved.sid, c.other_sid);
      click(list, IDCANCEL);
      ASSERT_TRUE(testing_support::wait_until([&] { return !IsWindow(list); }, 10s));
    }
  }
  // And in the file: what the next session reads.
  Settings reread;
  testing_support::on_ui([&] { reread = load_settings(host_module_object()); });
  EXPECT_EQ(reread, saved_settings());
}

// A broadcast that starts while the edit dialog is open (here by the start hotkey, which the
// dialog's modal loop delivers; OBS's own stream can do the same) fixes the servers as the list
// window's buttons do: OK then says so and changes nothing, neither for a new server nor for an
// edited one, and the dialog stays open with what was typed, for an OK after the stop.
TEST_F(DialogTest, ABroadcastStartedWhileEditingKeepsTheListUntilItStops)
{
  testing_support::WinsockSession winsock;
  const int refused = testing_support::closed_loopback_port();
  struct Case {
    const char *name;
    int button;
    size_t changed_row; // where the server typed lands after the stop
  };
  const Case cases[] = {{"add", IDC_SERVER_ADD, 1}, {"edit", IDC_SERVER_EDIT, 0}};
  testing_support::FakePeer main_server(accepting_source());
  Settings stored;
  stored.host = "127.0.0.1";
  stored.source_port = main_server.port();
  stored.password = "hackme";
  stored.remember = true; // a start without the dialog needs the stored password
  stored.servers.push_back(loopback_server("予備", refused));
  testing_support::on_ui([&] { save_settings(host_module_object(), stored); });
  load();
  ASSERT_TRUE(host_hotkey_bind("tidecall.start", "OBS_KEY_F9"));
  ASSERT_TRUE(host_hotkey_bind("tidecall.stop", "OBS_KEY_F10"));
  open();
  click(dialog, IDC_OTHER_SERVERS);
  HWND list = wait_window(IDC_SERVER_LIST);
  ASSERT_NE(list, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ServerSettings> servers_before = saved_settings().servers;
    const std::string file_before = settings_file();
    choose_row(list, 0);
    click(list, c.button);
    HWND edit = wait_window(IDC_SERVER_HOST);
    ASSERT_NE(edit, nullptr);
    fill_server(edit, L"変更後", refused, L"hackme");
    EXPECT_EQ(host_hotkey_inject("OBS_KEY_F9"), 1);
    testing_support::ui_settle();
    EXPECT_TRUE(broadcaster().stream.running) << "the hotkey started the broadcast under the edit dialog";
    click(edit, IDOK);
    const std::vector<MessageBoxInfo> said = boxes();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(narrow(said[0].text), "配信中は配信先を変更できません。配信を停止してからOKを押してください。");
    testing_support::answer(said[0]);
    EXPECT_TRUE(IsWindow(edit)) << "what was typed is kept";
    EXPECT_EQ(saved_settings().servers, servers_before);
    EXPECT_EQ(settings_file(), file_before);
    EXPECT_EQ(cell(list, 0, 0), servers_before[0].name);
    EXPECT_EQ(host_hotkey_inject("OBS_KEY_F10"), 1);
    testing_support::ui_settle();
    EXPECT_FALSE(broadcaster().stream.running);
    click(edit, IDOK);
    EXPECT_TRUE(testing_support::wait_until([&] { return !IsWindow(edit); }, 10s));
    if (IsWindow(edit))
      click(edit, IDCANCEL);
    ASSERT_GT(saved_settings().servers.size(), c.changed_row);
    EXPECT_EQ(saved_settings().servers[c.changed_row].name, "変更後");
    EXPECT_EQ(cell(list, int(c.changed_row), 0), "変更後");
  }
  click(list, IDCANCEL);
  ASSERT_TRUE(testing_support::wait_until([&] { return !IsWindow(list); }, 10s));
}

// After a broadcast the rows keep their servers' figures while idle, and only their own: a list
// changed since (a server disabled, enabled again, removed, added) shows no server's kilobytes on
// another server's row.
TEST_F(DialogTest, FiguresOfTheLastBroadcastStayWithTheirServers)
{
  testing_support::WinsockSession winsock;
  testing_support::FakePeer main_server(accepting_source());
  testing_support::FakePeer first(accepting_source());
  const int refused = testing_support::closed_loopback_port();
  Settings stored;
  stored.remember = true; // the other servers' passwords are stored too
  for (int port : {first.port(), refused})
    stored.servers.push_back(loopback_server(port == refused ? "二番" : "一番", port));
  testing_support::on_ui([&] { save_settings(host_module_object(), stored); });
  load();
  open();
  fill_valid(dialog, main_server.port());
  click(dialog, IDC_START);
  ASSERT_TRUE(broadcaster().stream.running);
  click(dialog, IDC_OTHER_SERVERS);
  HWND list = wait_window(IDC_SERVER_LIST);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(testing_support::wait_until([&] { return cell(list, 0, 3) != "0" && !cell(list, 0, 3).empty(); }, 10s));
  click(list, IDCANCEL);
  click(dialog, IDC_STOP);
  ASSERT_FALSE(broadcaster().stream.running);
  click(dialog, IDC_OTHER_SERVERS);
  list = wait_window(IDC_SERVER_LIST);
  ASSERT_NE(list, nullptr);
  const std::string first_kb = cell(list, 0, 3);
  ASSERT_NE(first_kb, "0");
  EXPECT_EQ(cell(list, 1, 3), "0") << "nobody took the second server's stream";

  auto toggle_first = [&] {
    choose_row(list, 0);
    click(list, IDC_SERVER_EDIT);
    HWND edit = wait_window(IDC_SERVER_HOST);
    ASSERT_NE(edit, nullptr);
    click(edit, IDC_SERVER_ENABLED);
    click(edit, IDOK);
    EXPECT_TRUE(testing_support::wait_until([&] { return !IsWindow(edit); }, 10s));
  };
  auto remove_first = [&] {
    choose_row(list, 0);
    click(list, IDC_SERVER_REMOVE);
  };
  auto add_one = [&] {
    click(list, IDC_SERVER_ADD);
    HWND edit = wait_window(IDC_SERVER_HOST);
    ASSERT_NE(edit, nullptr);
    fill_server(edit, L"三番", refused, L"hackme");
    click(edit, IDOK);
    EXPECT_TRUE(testing_support::wait_until([&] { return !IsWindow(edit); }, 10s));
  };
  struct Case {
    const char *name;
    std::function<void()> change;
    std::vector<std::pair<std::string, std::string>> rows; // name and sent KB of each row
  };
  const std::vector<Case> cases = {
      {"the first disabled", toggle_first, {{"一番", ""}, {"二番", "0"}}},
      {"and enabled again", toggle_first, {{"一番", first_kb}, {"二番", "0"}}},
      {"the first removed", remove_first, {{"二番", "0"}}},
      {"one added", add_one, {{"二番", "0"}, {"三番", ""}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    ASSERT_EQ(rows(list), int(c.rows.size()));
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(cell(list, int(i), 0), c.rows[i].first);
      EXPECT_EQ(cell(list, int(i), 3), c.rows[i].second) << "row " << i;
    }
  }
  click(list, IDCANCEL);
  ASSERT_TRUE(testing_support::wait_until([&] { return !IsWindow(list); }, 10s));
}

} // namespace
} // namespace ui_test
