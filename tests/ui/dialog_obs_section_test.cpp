// SPDX-License-Identifier: GPL-2.0-or-later
// The window for working with OBS, opened from the dialog: the follow box is saved the moment it
// is clicked, idle or broadcasting; the archive box and its folder belong to the broadcast's
// settings (kept by the dialog when the window closes, read at the start, locked while it runs)
// and its status line follows the archive.
#include "dialog_fixture.h"

#include "settings/archive_folder.h"
#include "ui/dialog_controls.h"

#include <filesystem>

namespace ui_test {
namespace {

using namespace radio;
using testing_support::click;
using testing_support::control_text;
using testing_support::is_checked;
using testing_support::is_enabled;
using testing_support::set_control_text;

TEST_F(DialogTest, FollowIsSavedAtOnceAndTheArchiveIsPartOfTheBroadcast)
{
  testing_support::FakePeer server(accepting_source());
  testing_support::TempDir archive_dir;
  load();
  open();
  HWND obs = open_obs_window();
  ASSERT_NE(obs, nullptr);
  EXPECT_FALSE(IsWindowEnabled(dialog)) << "the window is modal over the dialog";
  EXPECT_FALSE(is_checked(obs, IDC_FOLLOW_OBS));
  EXPECT_FALSE(is_checked(obs, IDC_ARCHIVE_ENABLED));
  EXPECT_TRUE(is_enabled(obs, IDC_FOLLOW_OBS));
  EXPECT_TRUE(is_enabled(obs, IDC_ARCHIVE_ENABLED));
  EXPECT_FALSE(is_enabled(obs, IDC_ARCHIVE_FOLDER));
  EXPECT_FALSE(is_enabled(obs, IDC_ARCHIVE_BROWSE));
  const std::string music = default_archive_folder();
  EXPECT_EQ(narrow(control_text(obs, IDC_ARCHIVE_FOLDER)), music);
  EXPECT_NE(music.find("\\Tidecall"), std::string::npos) << music;
  EXPECT_EQ(narrow(control_text(obs, IDC_ARCHIVE_STATUS)), "MP3保存: OFF");

  // Idle: the click alone writes the file (nothing else of the dialog is read).
  set_control_text(dialog, IDC_STATION, wide("未保存の局名"));
  click(obs, IDC_FOLLOW_OBS);
  EXPECT_TRUE(boxes().empty());
  EXPECT_TRUE(saved_settings().follow_obs_stream);
  EXPECT_NE(settings_file().find("\"follow_obs_stream\": true"), std::string::npos) << settings_file();
  EXPECT_EQ(settings_file().find("未保存の局名"), std::string::npos);

  click(obs, IDC_ARCHIVE_ENABLED);
  EXPECT_TRUE(is_enabled(obs, IDC_ARCHIVE_FOLDER));
  EXPECT_TRUE(is_enabled(obs, IDC_ARCHIVE_BROWSE));
  set_control_text(obs, IDC_ARCHIVE_FOLDER, archive_dir.path());
  close_obs_window(obs);
  EXPECT_FALSE(saved_settings().archive_enabled) << "the archive's settings wait for the start";

  fill_valid(dialog, server.port());
  click(dialog, IDC_START);
  EXPECT_TRUE(boxes().empty());
  ASSERT_TRUE(broadcaster().stream.running);
  EXPECT_TRUE(saved_settings().archive_enabled);
  EXPECT_EQ(saved_settings().archive_folder, narrow(archive_dir.path()));

  obs = open_obs_window();
  ASSERT_NE(obs, nullptr);
  ASSERT_TRUE(testing_support::wait_until(
      [&] { return narrow(control_text(obs, IDC_ARCHIVE_STATUS)).rfind("MP3保存中: Tidecall_", 0) == 0; }, 5s))
      << narrow(control_text(obs, IDC_ARCHIVE_STATUS));
  for (int id : {IDC_ARCHIVE_ENABLED, IDC_ARCHIVE_FOLDER, IDC_ARCHIVE_BROWSE})
    EXPECT_FALSE(is_enabled(obs, id)) << "control " << id;
  // Broadcasting: the follow box still works, and saves.
  EXPECT_TRUE(is_enabled(obs, IDC_FOLLOW_OBS));
  click(obs, IDC_FOLLOW_OBS);
  EXPECT_FALSE(saved_settings().follow_obs_stream);
  EXPECT_TRUE(broadcaster().stream.running);
  close_obs_window(obs);

  ASSERT_TRUE(testing_support::wait_until([&] { return broadcaster().archive.bytes_written() > 0; }, 5s));
  click(dialog, IDC_STOP);
  obs = open_obs_window();
  ASSERT_NE(obs, nullptr);
  const std::string status = narrow(control_text(obs, IDC_ARCHIVE_STATUS));
  ASSERT_EQ(status.rfind("MP3保存済み: Tidecall_", 0), 0u) << status;
  const std::string name = status.substr(std::string("MP3保存済み: ").size());
  EXPECT_TRUE(std::filesystem::exists(archive_dir.path() + L"\\" + wide(name))) << name;
  close_obs_window(obs);
  server.join();
}

} // namespace
} // namespace ui_test
