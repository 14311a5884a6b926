// SPDX-License-Identifier: GPL-2.0-or-later
// The dialog's section for working with OBS: the follow box is saved the moment it is clicked,
// idle or broadcasting; the archive box and its folder belong to the broadcast's settings (read
// at the start, locked while it runs) and its status line follows the archive.
#include "dialog_fixture.h"

#include "settings/archive_folder.h"
#include "ui/dialog_controls.h"

#include <filesystem>

namespace ui_test {
namespace {

using namespace radio;
using testing_support::click;
using testing_support::control_text;
using testing_support::is_enabled;
using testing_support::set_control_text;

TEST_F(DialogTest, FollowIsSavedAtOnceAndTheArchiveIsPartOfTheBroadcast)
{
  testing_support::FakePeer server(accepting_source());
  testing_support::TempDir archive_dir;
  load();
  open();
  EXPECT_TRUE(is_enabled(dialog, IDC_FOLLOW_OBS));
  EXPECT_TRUE(is_enabled(dialog, IDC_ARCHIVE_ENABLED));
  EXPECT_FALSE(is_enabled(dialog, IDC_ARCHIVE_FOLDER));
  EXPECT_FALSE(is_enabled(dialog, IDC_ARCHIVE_BROWSE));
  EXPECT_EQ(narrow(control_text(dialog, IDC_ARCHIVE_FOLDER)), default_archive_folder());
  EXPECT_EQ(narrow(control_text(dialog, IDC_ARCHIVE_STATUS)), "MP3保存: OFF");

  // Idle: the click alone writes the file (nothing else of the dialog is read).
  set_control_text(dialog, IDC_STATION, wide("未保存の局名"));
  click(dialog, IDC_FOLLOW_OBS);
  EXPECT_TRUE(boxes().empty());
  EXPECT_TRUE(saved_settings().follow_obs_stream);
  EXPECT_NE(settings_file().find("\"follow_obs_stream\": true"), std::string::npos) << settings_file();
  EXPECT_EQ(settings_file().find("未保存の局名"), std::string::npos);

  fill_valid(dialog, server.port());
  click(dialog, IDC_ARCHIVE_ENABLED);
  EXPECT_TRUE(is_enabled(dialog, IDC_ARCHIVE_FOLDER));
  EXPECT_TRUE(is_enabled(dialog, IDC_ARCHIVE_BROWSE));
  set_control_text(dialog, IDC_ARCHIVE_FOLDER, archive_dir.path());
  click(dialog, IDC_START);
  EXPECT_TRUE(boxes().empty());
  ASSERT_TRUE(broadcaster().stream.running);
  EXPECT_TRUE(saved_settings().archive_enabled);
  EXPECT_EQ(saved_settings().archive_folder, narrow(archive_dir.path()));
  ASSERT_TRUE(testing_support::wait_until(
      [&] { return narrow(control_text(dialog, IDC_ARCHIVE_STATUS)).rfind("MP3保存中: Tidecall_", 0) == 0; }, 5s))
      << narrow(control_text(dialog, IDC_ARCHIVE_STATUS));
  for (int id : {IDC_ARCHIVE_ENABLED, IDC_ARCHIVE_FOLDER, IDC_ARCHIVE_BROWSE})
    EXPECT_FALSE(is_enabled(dialog, id)) << "control " << id;
  // Broadcasting: the follow box still works, and saves.
  EXPECT_TRUE(is_enabled(dialog, IDC_FOLLOW_OBS));
  click(dialog, IDC_FOLLOW_OBS);
  EXPECT_FALSE(saved_settings().follow_obs_stream);
  EXPECT_TRUE(broadcaster().stream.running);

  ASSERT_TRUE(testing_support::wait_until([&] { return broadcaster().archive.bytes_written() > 0; }, 5s));
  click(dialog, IDC_STOP);
  const std::string status = narrow(control_text(dialog, IDC_ARCHIVE_STATUS));
  ASSERT_EQ(status.rfind("MP3保存済み: Tidecall_", 0), 0u) << status;
  const std::string name = status.substr(std::string("MP3保存済み: ").size());
  EXPECT_TRUE(std::filesystem::exists(archive_dir.path() + L"\\" + wide(name))) << name;
  server.join();
}

} // namespace
} // namespace ui_test
