// SPDX-License-Identifier: GPL-2.0-or-later
// Working the way OBS users work, on the real OBS core: the plug-in's hotkeys, bound in OBS's
// hotkey settings, keep their keys across a restart of the host (OBS writes nothing for them: the
// plug-in keeps them in its settings.json), and a press of one starts the broadcast with the
// saved settings while a press of the other stops it, as Icecast sees; following OBS's own stream
// starts and stops with OBS's streaming events, and does nothing once switched off.
#include "icecast_mount.h"
#include "realcore_fixture.h"
#include "settings/secret_protection.h"
#include "settings/text_convert.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace testing_support {
namespace {

using namespace std::chrono_literals;

constexpr int kMount = 9;

using RealCoreWorkflow = RealCoreTest;

// settings.json as the plug-in writes it, with the password stored (a start without the dialog
// takes the saved settings), in the module config folder libobs gives the plug-in.
void write_saved_settings(const TempDir &config, const IcecastMount &mount, bool follow)
{
  const std::string json =
      "{\"host\":\"" + mount.host + "\",\"station\":\"\",\"url\":\"\",\"port\":" + std::to_string(mount.port) +
      ",\"source_port\":0,\"sid\":" + std::to_string(mount.sid) +
      ",\"track\":1,\"bitrate\":128,\"reconnect\":true,\"remember\":true,"
      "\"metadata_enabled\":false,\"now_playing_host\":\"127.0.0.1\",\"now_playing_port\":9000,"
      "\"metadata_password_dpapi\":\"\",\"password_dpapi\":\"" +
      radio::protect_secret(mount.password) + "\",\"follow_obs_stream\":" + (follow ? "true" : "false") + "}";
  CreateDirectoryW((config.path() + L"\\tidecall").c_str(), nullptr);
  ASSERT_TRUE(write_file(config.path() + L"\\tidecall\\settings.json", json));
}

bool logged(const realcore::RealCore &core, const std::string &text)
{
  for (const std::string &line : core.log_lines())
    if (line.find(text) != std::string::npos)
      return true;
  return false;
}

// Listens until the source is on the mount (it logs in a moment after the start) and `bytes` of
// it arrived; "" or what the last try got.
std::string listen_when_on_air(const IcecastMount &mount, size_t bytes)
{
  std::string why, mp3;
  wait_until(
      [&] {
        why = capture_mount(mount, bytes, mp3);
        return why.empty();
      },
      20s);
  return why;
}

// A key pressed and released, as OBS's hotkey thread or its window delivers it.
void press(realcore::RealCore &core, const char *key)
{
  ASSERT_TRUE(core.inject_key(key, true));
  ASSERT_TRUE(core.inject_key(key, false));
}

// The restarted host's side: the keys bound in the first session work in this one.
TEST_F(RealCoreWorkflow, DISABLED_ChildPressesTheKeysOfTheLastSession)
{
  IcecastMount mount;
  ASSERT_EQ(read_icecast_mount(kMount, mount), "");
  realcore::Options options = realcore_options(config_);
  options.config_dir = radio::to_wide(std::getenv("TIDECALL_CHILD_CONFIG"));
  ASSERT_EQ(start_core(options), "");
  const int ends = clean_source_ends(mount);

  press(core_, "OBS_KEY_F9");
  ASSERT_EQ(listen_when_on_air(mount, 32000), "") << "no source on the mount after the start key";
  EXPECT_TRUE(logged(core_, "[tidecall] broadcast started (hotkey)"));

  press(core_, "OBS_KEY_F10");
  EXPECT_TRUE(wait_until([&] { return clean_source_ends(mount) == ends + 1; }, 5s))
      << "Icecast did not see the source end after the stop key";
  EXPECT_TRUE(logged(core_, "[tidecall] broadcast stopped (hotkey)"));
}

TEST_F(RealCoreWorkflow, HotkeysBoundInOBSSurviveARestartAndStartAndStopTheBroadcast)
{
  IcecastMount mount;
  ASSERT_EQ(read_icecast_mount(kMount, mount), "");
  write_saved_settings(config_, mount, false);
  ASSERT_EQ(start_core(realcore_options(config_)), "");
  // The user binds the two keys in OBS's Settings → Hotkeys, then quits OBS.
  ASSERT_TRUE(core_.bind_hotkey("tidecall.start", "OBS_KEY_F9")) << "no hotkey tidecall.start";
  ASSERT_TRUE(core_.bind_hotkey("tidecall.stop", "OBS_KEY_F10")) << "no hotkey tidecall.stop";
  core_.stop();
  std::string json;
  ASSERT_TRUE(read_file(config_.path() + L"\\tidecall\\settings.json", json));
  EXPECT_NE(json.find("OBS_KEY_F9"), std::string::npos) << json;
  EXPECT_NE(json.find("OBS_KEY_F10"), std::string::npos) << json;
  EXPECT_NE(json.find("\"password_dpapi\""), std::string::npos) << "the settings were kept: " << json;

  // OBS started again (a new process, as OBS restarts).
  EXPECT_EQ(run_child_case("RealCoreWorkflow.DISABLED_ChildPressesTheKeysOfTheLastSession", "TIDECALL_CHILD_CONFIG",
                           config_.path()),
            0)
      << "the restarted host's keys did not start and stop the broadcast";
}

TEST_F(RealCoreWorkflow, FollowingOBSsStreamStartsAndStopsWithItAndNotOnceSwitchedOff)
{
  IcecastMount mount;
  ASSERT_EQ(read_icecast_mount(kMount, mount), "");
  write_saved_settings(config_, mount, true);
  ASSERT_EQ(start_core(realcore_options(config_)), "");
  const int ends = clean_source_ends(mount);

  core_.set_streaming(true); // OBS's own 配信開始
  ASSERT_EQ(listen_when_on_air(mount, 32000), "") << "no source on the mount after OBS's stream started";
  EXPECT_TRUE(logged(core_, "[tidecall] broadcast started (OBS stream)"));
  core_.set_streaming(false);
  EXPECT_TRUE(wait_until([&] { return clean_source_ends(mount) == ends + 1; }, 5s))
      << "Icecast did not see the source end when OBS's stream stopped";

  // Switched off in the dialog (saved at once): OBS's stream no longer starts anything.
  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  click(dialog, radio::IDC_OBS_WINDOW);
  HWND obs = wait_for_window_with_control(core_.ui_thread_id(), radio::IDC_FOLLOW_OBS, 10s);
  ASSERT_NE(obs, nullptr);
  ASSERT_TRUE(is_checked(obs, radio::IDC_FOLLOW_OBS));
  click(obs, radio::IDC_FOLLOW_OBS);
  post_and_settle(obs, WM_COMMAND, IDCANCEL);
  close_dialog(dialog);
  const size_t lines = core_.log_lines().size();
  core_.set_streaming(true);
  Sleep(1500);
  for (size_t i = lines; i < core_.log_lines().size(); ++i)
    EXPECT_EQ(core_.log_lines()[i].find("[tidecall]"), std::string::npos) << core_.log_lines()[i];
  dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(radio::to_utf8(control_text(dialog, radio::IDC_STATUS)).rfind("停止中", 0), 0u);
  close_dialog(dialog);
  core_.set_streaming(false);
  EXPECT_EQ(clean_source_ends(mount), ends + 1);
}

} // namespace
} // namespace testing_support
