// SPDX-License-Identifier: GPL-2.0-or-later
// The picture of the dialog that ships beside the guide (dialog-screenshot.png): the dialog as a
// streamer sees it after filling it in for the first time, on a clean set-up: settings of a
// plausible station, every option at its default (MP3保存 off, the default save folder), no
// broadcast, no message box. Written to the build tree's screenshots/release/;
// scripts/release-picture.sh runs this test alone and copies the picture into packaging/.
#include "dialog_fixture.h"

#include "ui/dialog_controls.h"

#include <cstdio>

namespace ui_test {
namespace {

using namespace radio;

class ReleasePicture : public DialogTest {};

TEST_F(ReleasePicture, DialogFilledInOnACleanSetUp)
{
  // What the dialog saved for a streamer of a small station: their server, the usual ports, a
  // station name and page; the defaults for everything else.
  load(R"({"host":"radio.example.jp","port":8000,"source_port":0,"sid":1,"track":1,"bitrate":192,)"
       R"("reconnect":true,"remember":false,"station":"FM しおさい","url":"https://radio.example.jp/",)"
       R"("metadata_enabled":false,"now_playing_host":"127.0.0.1","now_playing_port":9000,)"
       R"("follow_obs_stream":false,"archive_enabled":false,"archive_folder":""})");
  open();
  ASSERT_NE(dialog, nullptr);
  // The password is typed in each session (it is not stored by default), shown masked.
  testing_support::set_control_text(dialog, IDC_PASSWORD, L"shiosai-2026");

  // A clean set-up: nothing of a test shows.
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(testing_support::control_text(dialog, IDC_HOST), L"radio.example.jp");
  EXPECT_EQ(testing_support::control_text(dialog, IDC_STATION), wide("FM しおさい"));
  EXPECT_FALSE(testing_support::is_checked(dialog, IDC_METADATA_ENABLED));
  // The window for working with OBS, opened and closed again: MP3保存 and following OBS off, the
  // default save folder.
  HWND obs = open_obs_window();
  ASSERT_NE(obs, nullptr);
  EXPECT_FALSE(testing_support::is_checked(obs, IDC_ARCHIVE_ENABLED)) << "MP3保存 is off by default";
  EXPECT_FALSE(testing_support::is_checked(obs, IDC_FOLLOW_OBS));
  const std::wstring folder = testing_support::control_text(obs, IDC_ARCHIVE_FOLDER);
  EXPECT_NE(folder.find(L"\\Music\\Tidecall"), std::wstring::npos)
      << "the default save folder, not a test's: " << narrow(folder);
  close_obs_window(obs);
  EXPECT_EQ(testing_support::control_text(dialog, IDC_STATUS).rfind(wide("停止中"), 0), 0u);

  testing_support::on_ui(
      [&] { RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); });
  const testing_support::RgbImage picture = testing_support::capture_window(dialog);
  ASSERT_GT(picture.width, 0);
  const std::wstring dir = testing_support::exe_dir() + L"..\\screenshots\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  CreateDirectoryW((dir + L"release\\").c_str(), nullptr);
  const std::wstring path = dir + L"release\\dialog-screenshot.png";
  ASSERT_TRUE(testing_support::save_png(picture, path));
  std::printf("[ picture  ] %s (%d x %d)\n", narrow(path).c_str(), picture.width, picture.height);
}

} // namespace
} // namespace ui_test
