// SPDX-License-Identifier: GPL-2.0-or-later
// The dialog and the host: the Tools-menu item, host exit, profile change and unload while it is
// open; the same with the shipped tidecall.dll.
#include "dialog_fixture.h"

#include "plugin/plugin_state.h"
#include "plugin_host.h"
#include "ui/dialog_controls.h"
#include "ui/other_servers_dialog.h"

#include <host_control.h>
#include <obs-frontend-api.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace ui_test {
namespace {

using namespace radio;
using testing_support::click;
using testing_support::on_ui;

// Top-level windows of the UI thread that are our dialog (they hold the start button).
BOOL CALLBACK count_dialog(HWND window, LPARAM context)
{
  if (GetDlgItem(window, IDC_START))
    ++*reinterpret_cast<int *>(context);
  return TRUE;
}
int open_dialogs()
{
  int n = 0;
  EnumThreadWindows(host_ui_thread_id(), count_dialog, reinterpret_cast<LPARAM>(&n));
  return n;
}

TEST_F(DialogTest, OpensOnTheHostsUiThreadOwnedByTheMainWindow)
{
  load();
  open();
  EXPECT_EQ(GetWindowThreadProcessId(dialog, nullptr), host_ui_thread_id());
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), HWND(obs_frontend_get_main_window_handle()));
  EXPECT_EQ(GetDpiForWindow(dialog), expected_dpi());
}

TEST_F(DialogTest, MenuItemWhileOpenBringsTheDialogToTheFront)
{
  load();
  open();
  // The host's main window shown and in front of the dialog, as after a click into OBS. The
  // foreground is the whole desktop's, which the test programs running beside this one share: a
  // window of theirs that comes up in between takes it, so the sequence gets three tries.
  HWND main_window = HWND(obs_frontend_get_main_window_handle());
  HWND in_front = nullptr;
  for (int attempt = 0; attempt < 3 && in_front != dialog; ++attempt) {
    on_ui([&] {
      ShowWindow(main_window, SW_SHOW);
      SetForegroundWindow(main_window);
    });
    if (GetForegroundWindow() != main_window)
      continue;
    ASSERT_EQ(host_frontend_click_tools_item(0), 1);
    testing_support::ui_settle();
    EXPECT_EQ(open_dialogs(), 1);
    EXPECT_EQ(dialog_window(), dialog);
    in_front = GetForegroundWindow();
  }
  EXPECT_EQ(in_front, dialog);
}

TEST_F(DialogTest, HostExitEndsTheDialogAndTheBroadcast)
{
  testing_support::FakePeer server(accepting_source());
  ASSERT_TRUE(start_from_dialog(server.port()));
  on_ui([] { host_frontend_fire_event(OBS_FRONTEND_EVENT_EXIT); });
  EXPECT_TRUE(wait_closed());
  EXPECT_FALSE(broadcaster().stream.running);
  EXPECT_EQ(host_audio_connection_count(), 0u);
}

// The plug-in's dialogs open on the UI thread: the settings dialog and the windows over it.
std::vector<HWND> plugin_dialogs()
{
  std::vector<HWND> found;
  for (HWND w : testing_support::thread_windows(host_ui_thread_id())) {
    wchar_t name[32] = {};
    GetClassNameW(w, name, 32);
    if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(w))
      found.push_back(w);
  }
  return found;
}

// OBS's exit, and the module's unload, while a window over the settings dialog runs its own modal
// loop: every window goes, the innermost loop included (a message box, the folder picker), so
// that the host's own loop gets the thread back.
TEST_F(DialogTest, HostExitAndUnloadEndTheWindowsOverTheDialog)
{
  struct Case {
    const char *name;
    // each: the button clicked, a control of the window it opens (0: a box or picker of Windows')
    std::vector<std::pair<int, int>> opens;
    bool icecast; // the Icecast window's button needs an Icecast server
    bool unload;  // the module unloaded instead of OBS's exit event
  };
  const Case cases[] = {
      {"other servers' window", {{IDC_OTHER_SERVERS, IDC_SERVER_LIST}}, false, false},
      {"its edit dialog", {{IDC_OTHER_SERVERS, IDC_SERVER_LIST}, {IDC_SERVER_ADD, IDC_SERVER_HOST}}, false, false},
      {"window for working with OBS", {{IDC_OBS_WINDOW, IDC_FOLLOW_OBS}}, false, false},
      {"Icecast window", {{IDC_ICECAST_SETTINGS, IDC_ICECAST_MOUNT}}, true, false},
      {"message box over the dialog", {{IDC_SAVE, 0}}, false, false},
      {"folder picker over the window for working with OBS",
       {{IDC_OBS_WINDOW, IDC_FOLLOW_OBS}, {IDC_ARCHIVE_BROWSE, 0}},
       false,
       false},
      // Last: the module is gone after it.
      {"unload, edit dialog", {{IDC_OTHER_SERVERS, IDC_SERVER_LIST}, {IDC_SERVER_ADD, IDC_SERVER_HOST}}, false, true},
  };
  load();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    open();
    ASSERT_NE(dialog, nullptr);
    if (c.icecast)
      on_ui([&] {
        SendDlgItemMessageW(dialog, IDC_KIND, CB_SETCURSEL, 1, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_KIND, CBN_SELCHANGE), LPARAM(GetDlgItem(dialog, IDC_KIND)));
      });
    HWND over = dialog;
    for (const auto &[button, control] : c.opens) {
      const std::vector<HWND> before = plugin_dialogs();
      click(over, button);
      if (control) {
        over = testing_support::wait_for_window_with_control(host_ui_thread_id(), control);
      } else {
        over = nullptr;
        testing_support::wait_until([&] { return plugin_dialogs().size() > before.size(); }, 5s);
        for (HWND w : plugin_dialogs())
          if (std::find(before.begin(), before.end(), w) == before.end())
            over = w;
      }
      ASSERT_NE(over, nullptr);
    }
    ASSERT_EQ(plugin_dialogs().size(), c.opens.size() + 1);
    if (c.unload)
      unload();
    else
      on_ui([] { host_frontend_fire_event(OBS_FRONTEND_EVENT_EXIT); });
    EXPECT_TRUE(testing_support::wait_until([] { return plugin_dialogs().empty(); }, 5s))
        << plugin_dialogs().size() << " still open";
    EXPECT_TRUE(wait_closed(5s));
    // What a failure left open goes, innermost first, so that the next case starts clean.
    for (int round = 0; round < 4 && !plugin_dialogs().empty(); ++round)
      testing_support::post_and_settle(plugin_dialogs().front(), WM_COMMAND, IDCANCEL);
  }
}

TEST_F(DialogTest, ProfileAndSceneCollectionChangesStopTheBroadcastAndKeepTheDialog)
{
  testing_support::FakePeer first(accepting_source());
  testing_support::FakePeer second(accepting_source());
  load();
  open();
  for (auto event_and_peer : {std::make_pair(OBS_FRONTEND_EVENT_PROFILE_CHANGING, &first),
                              std::make_pair(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING, &second)}) {
    SCOPED_TRACE(event_and_peer.first);
    fill_valid(dialog, event_and_peer.second->port());
    click(dialog, IDC_START);
    ASSERT_TRUE(broadcaster().stream.running);
    const int event = event_and_peer.first;
    on_ui([event] { host_frontend_fire_event(event); });
    EXPECT_FALSE(broadcaster().stream.running);
    EXPECT_EQ(dialog_window(), dialog);
    // The next refresh shows the idle state.
    EXPECT_TRUE(testing_support::wait_until(
        [&] {
          return testing_support::is_enabled(dialog, IDC_START) && !testing_support::is_enabled(dialog, IDC_STOP);
        },
        2s));
  }
}

TEST_F(DialogTest, UnloadEndsTheDialogAndTheBroadcast)
{
  testing_support::FakePeer server(accepting_source());
  ASSERT_TRUE(start_from_dialog(server.port()));
  unload();
  EXPECT_TRUE(wait_closed());
  bool gone = false;
  on_ui([&] { gone = radio::plugin_state().broadcaster == nullptr; });
  EXPECT_TRUE(gone);
  EXPECT_EQ(host_audio_connection_count(), 0u);
}

// The shipped module: its Tools-menu item opens the dialog from the DLL, and unload ends it.
TEST(ShippedModuleDialog, MenuItemOpensTheDialogAndUnloadEndsIt)
{
  testing_support::TempDir config;
  host_frontend_reset();
  host_set_config_dir(config.utf8().c_str());
  ASSERT_EQ(host_ui_start(), 1);
  host::PluginHost plugin;
  bool loaded = false;
  on_ui([&] { loaded = plugin.load(testing_support::exe_dir() + L"tidecall.dll"); });
  ASSERT_TRUE(loaded) << plugin.error();
  ASSERT_EQ(host_frontend_click_tools_item(0), 1);
  HWND found = nullptr;
  testing_support::wait_until(
      [&] {
        EnumThreadWindows(
            host_ui_thread_id(),
            [](HWND w, LPARAM out) {
              if (GetDlgItem(w, IDC_START) && IsWindowVisible(w))
                *reinterpret_cast<HWND *>(out) = w;
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found != nullptr;
      },
      10s);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(HMODULE(GetWindowLongPtrW(GetDlgItem(found, IDC_START), GWLP_HINSTANCE)), plugin.module());
  wchar_t caption[32] = {};
  GetWindowTextW(found, caption, 32);
  EXPECT_STREQ(caption, L"Tidecall");

  // obs_module_unload ends the dialog; the library is freed only once the menu callback has
  // returned into the host's own loop.
  auto unload_entry = reinterpret_cast<void (*)()>(plugin.symbol("obs_module_unload"));
  on_ui([&] { unload_entry(); });
  EXPECT_TRUE(testing_support::wait_until([&] { return !IsWindow(found); }, 10s));
  on_ui([&] { plugin.unload(); });
  host_ui_stop();
  host_frontend_reset();
}

} // namespace
} // namespace ui_test
