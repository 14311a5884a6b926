// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's life inside the real OBS core: its settings where libobs puts the module's config
// folder, read back by a restarted core; the exit event while broadcasting (then obs_shutdown);
// profile and scene-collection changes.
#include "icecast_mount.h"
#include "process_resources.h"
#include "realcore_fixture.h"
#include "settings/text_convert.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace testing_support {
namespace {

using namespace std::chrono_literals;

constexpr int kMount = 9;

using RealCoreLifecycle = RealCoreTest;

struct Figures {
  long handles, threads, sockets;
};
Figures figures()
{
  return {process_handle_count(), process_thread_count(), process_socket_count()};
}

// The restarted core's side of the test below: the dialog as the plug-in fills it from what it
// saved, written to the file the parent names.
TEST_F(RealCoreLifecycle, DISABLED_ChildShowsTheSavedSettings)
{
  const char *out = std::getenv("TIDECALL_CHILD_OUT");
  ASSERT_NE(out, nullptr);
  realcore::Options options = realcore_options(config_);
  options.config_dir = radio::to_wide(std::getenv("TIDECALL_CHILD_CONFIG"));
  ASSERT_EQ(start_core(options), "");
  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  std::wstring shown;
  for (int id : {radio::IDC_HOST, radio::IDC_PORT, radio::IDC_SID, radio::IDC_PASSWORD, radio::IDC_STATION,
                 radio::IDC_BITRATE, radio::IDC_TRACK})
    shown += control_text(dialog, id) + L"\n";
  shown += is_checked(dialog, radio::IDC_REMEMBER) ? L"remember\n" : L"forget\n";
  ASSERT_TRUE(write_file(radio::to_wide(out), radio::to_utf8(shown)));
}

TEST_F(RealCoreLifecycle, SettingsLandInTheCoresModuleConfigFolderAndARestartedCoreReadsThemBack)
{
  IcecastMount mount;
  ASSERT_EQ(read_icecast_mount(kMount, mount), "");
  ASSERT_EQ(start_core(realcore_options(config_)), "");
  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(fill_dialog(dialog, mount, 128, 2));
  set_control_text(dialog, radio::IDC_STATION, L"潮騒ラジオ ☆ 試験");
  if (!is_checked(dialog, radio::IDC_REMEMBER))
    click(dialog, radio::IDC_REMEMBER);
  std::string status;
  ASSERT_TRUE(start_broadcast(dialog, status)) << status;
  click(dialog, radio::IDC_STOP);
  close_dialog(dialog);
  core_.stop();

  // <module config folder given to obs_startup>/tidecall/settings.json, as libobs's
  // obs_module_get_config_path names it for the module it loaded; the password protected.
  std::string json;
  ASSERT_TRUE(read_file(config_.path() + L"\\tidecall\\settings.json", json))
      << "no settings.json in the folder libobs gives the module";
  EXPECT_NE(json.find("\"password_dpapi\""), std::string::npos) << json;
  EXPECT_EQ(json.find("\"" + mount.password + "\""), std::string::npos) << "the password is stored in plain text";
  EXPECT_NE(json.find("潮騒ラジオ ☆ 試験"), std::string::npos) << json;

  // A restarted host (a new process, as OBS restarts) loads the plug-in again, which shows what it
  // saved.
  TempDir child;
  const std::wstring out = child.path() + L"\\shown.txt";
  SetEnvironmentVariableW(L"TIDECALL_CHILD_OUT", out.c_str());
  const int code =
      run_child_case("RealCoreLifecycle.DISABLED_ChildShowsTheSavedSettings", "TIDECALL_CHILD_CONFIG", config_.path());
  SetEnvironmentVariableW(L"TIDECALL_CHILD_OUT", nullptr);
  ASSERT_EQ(code, 0) << "the restarted host failed";
  std::string shown;
  ASSERT_TRUE(read_file(out, shown));
  EXPECT_EQ(shown, mount.host + "\n" + std::to_string(mount.port) + "\n" + std::to_string(mount.sid) + "\n" +
                       mount.password + "\n潮騒ラジオ ☆ 試験\n128\n2\nremember\n");
}

TEST_F(RealCoreLifecycle, ExitWhileBroadcastingEndsTheStreamAtTheExitEventThenShutdownLeavesNothingOfOurs)
{
  IcecastMount mount;
  ASSERT_EQ(read_icecast_mount(kMount, mount), "");
  realcore::Options options = realcore_options(config_);
  Figures at_exit{-1, -1, -1};
  options.after_exit_event = [&] { at_exit = figures(); };
  ASSERT_EQ(start_core(options), "");
  close_dialog(open_dialog());
  const Figures idle = figures(); // the plug-in loaded, its dialog opened once, no broadcast

  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(fill_dialog(dialog, mount, 192, 1));
  std::string status;
  ASSERT_TRUE(start_broadcast(dialog, status)) << status;
  close_dialog(dialog); // the broadcast runs on
  {
    std::string mp3;
    ASSERT_EQ(capture_mount(mount, 48000, mp3), "");
  }
  const Figures broadcasting = figures();
  const int clean_ends = clean_source_ends(mount);

  core_.stop(); // the exit event, then obs_shutdown
  // At the exit event, before obs_shutdown: the broadcast is over and has given back what it held.
  EXPECT_GT(broadcasting.threads, idle.threads) << "the broadcast's threads do not show in the count";
  EXPECT_LE(at_exit.threads, idle.threads) << "threads of the broadcast still ran after the exit event";
  EXPECT_EQ(at_exit.sockets, idle.sockets);
  EXPECT_LE(at_exit.handles, idle.handles + 2)
      << "idle " << idle.handles << ", after the exit event " << at_exit.handles;
  EXPECT_TRUE(wait_until([&] { return clean_source_ends(mount) == clean_ends + 1; }, 5s))
      << "Icecast did not see the source end with a clean close";
  // libobs calls obs_module_unload at obs_shutdown but keeps module libraries mapped until the
  // process ends (obs-module.c: "no real reason to close the dynamic libraries").
  EXPECT_NE(GetModuleHandleW(L"tidecall.dll"), nullptr);
  std::printf("[ figures  ] handles / threads / sockets: idle %ld / %ld / %ld, broadcasting %ld / %ld / %ld, after "
              "the exit event %ld / %ld / %ld\n",
              idle.handles, idle.threads, idle.sockets, broadcasting.handles, broadcasting.threads,
              broadcasting.sockets, at_exit.handles, at_exit.threads, at_exit.sockets);
}

TEST_F(RealCoreLifecycle, ProfileAndSceneCollectionChangesStopTheBroadcast)
{
  IcecastMount mount;
  ASSERT_EQ(read_icecast_mount(kMount, mount), "");
  ASSERT_EQ(start_core(realcore_options(config_)), "");
  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(fill_dialog(dialog, mount, 192, 1));
  const struct {
    const char *name;
    void (realcore::RealCore::*change)(const std::string &);
  } changes[] = {{"profile", &realcore::RealCore::change_profile},
                 {"scene collection", &realcore::RealCore::change_scene_collection}};
  for (const auto &c : changes) {
    SCOPED_TRACE(c.name);
    std::string status;
    ASSERT_TRUE(start_broadcast(dialog, status)) << status;
    const int clean_ends = clean_source_ends(mount);
    (core_.*c.change)("配信用");
    EXPECT_TRUE(
        wait_until([&] { return is_enabled(dialog, radio::IDC_START) && !is_enabled(dialog, radio::IDC_STOP); }, 5s))
        << radio::to_utf8(control_text(dialog, radio::IDC_STATUS));
    EXPECT_TRUE(wait_until([&] { return clean_source_ends(mount) == clean_ends + 1; }, 5s));
  }
}

} // namespace
} // namespace testing_support
