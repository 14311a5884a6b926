// SPDX-License-Identifier: GPL-2.0-or-later
// The dialog and the host: the Tools-menu item, host exit, profile change and unload while it is
// open; the same with the shipped tidecall.dll.
#include "dialog_fixture.h"

#include "plugin/plugin_state.h"
#include "plugin_host.h"
#include "ui/dialog_controls.h"

#include <host_control.h>
#include <obs-frontend-api.h>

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
  // The host's main window shown and in front of the dialog, as after a click into OBS.
  HWND main_window = HWND(obs_frontend_get_main_window_handle());
  on_ui([&] {
    ShowWindow(main_window, SW_SHOW);
    SetForegroundWindow(main_window);
  });
  ASSERT_EQ(GetForegroundWindow(), main_window);
  ASSERT_EQ(host_frontend_click_tools_item(0), 1);
  testing_support::ui_settle();
  EXPECT_EQ(open_dialogs(), 1);
  EXPECT_EQ(dialog_window(), dialog);
  EXPECT_EQ(GetForegroundWindow(), dialog);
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
