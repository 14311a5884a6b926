// SPDX-License-Identifier: GPL-2.0-or-later
// The dialog's layout at 96 DPI as the window manager reports it: every control's class,
// identifier, text, styles and rectangle, the font, the tab order, the drop-down lists and the
// initial values taken from a saved settings file.
#include "dialog_fixture.h"
#include "layout_expectations.h"

#include "settings/archive_folder.h"
#include "ui/dialog_controls.h"

namespace ui_test {
namespace {

using namespace radio;

// Runs at the display's DPI: 96 in the regular run, 144 in the run with the high-DPI Wine prefix.
TEST_F(DisplayDpiTest, EveryControlAtTheDisplayDpi)
{
  load();
  open();
  const UINT dpi = expected_dpi();
  check_layout(dialog, dpi);
  if (dpi == 144) {
    RECT window{}, start{};
    GetWindowRect(dialog, &window);
    EXPECT_EQ(window.right - window.left, 1365);
    EXPECT_EQ(window.bottom - window.top, 1074);
    GetWindowRect(GetDlgItem(dialog, IDC_START), &start);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&start), 2);
    EXPECT_EQ(start.left, 30);
    EXPECT_EQ(start.top, 714);
    EXPECT_EQ(start.right - start.left, 180);
    EXPECT_EQ(start.bottom - start.top, 51);
  }
}

TEST_F(DialogTest, InitialValuesComeFromTheSavedSettings)
{
  // A stored bitrate of 160 and a track of 9 match no item: the first item is selected.
  load(R"({"host":"radio.example","station":"夜の局","url":"http://radio.example/","port":8010,)"
       R"("source_port":8020,"sid":7,"track":9,"bitrate":160,"reconnect":false,"remember":false,)"
       R"("metadata_enabled":true,"now_playing_host":"192.0.2.5","now_playing_port":9100,)"
       R"("metadata_password_dpapi":"","password_dpapi":""})");
  open();
  using testing_support::control_text;
  using testing_support::is_checked;
  EXPECT_EQ(control_text(dialog, IDC_HOST), L"radio.example");
  EXPECT_EQ(control_text(dialog, IDC_PORT), L"8010");
  EXPECT_EQ(control_text(dialog, IDC_SOURCE_PORT), L"8020");
  EXPECT_EQ(control_text(dialog, IDC_SID), L"7");
  EXPECT_EQ(control_text(dialog, IDC_PASSWORD), L"");
  EXPECT_EQ(control_text(dialog, IDC_STATION), wide("夜の局"));
  EXPECT_EQ(control_text(dialog, IDC_URL), L"http://radio.example/");
  EXPECT_EQ(control_text(dialog, IDC_BITRATE), L"128");
  EXPECT_EQ(control_text(dialog, IDC_TRACK), L"1");
  EXPECT_FALSE(is_checked(dialog, IDC_RECONNECT));
  EXPECT_FALSE(is_checked(dialog, IDC_REMEMBER));
  EXPECT_TRUE(is_checked(dialog, IDC_METADATA_ENABLED));
  EXPECT_EQ(control_text(dialog, IDC_NOW_PLAYING_HOST), L"192.0.2.5");
  EXPECT_EQ(control_text(dialog, IDC_NOW_PLAYING_PORT), L"9100");
  EXPECT_EQ(control_text(dialog, IDC_METADATA_PASSWORD), L"");
  EXPECT_EQ(control_text(dialog, IDC_PORT_HELP),
            wide("サーバー側で TCP 8010 番（視聴用）と\nTCP 8020 番（音声送信用）を開放してください。"));
}

TEST_F(DialogTest, MatchingDropDownItemsAreSelected)
{
  load(R"({"host":"h","port":8000,"source_port":0,"sid":1,"track":6,"bitrate":320,"reconnect":true,)"
       R"("remember":true,"metadata_enabled":false})");
  open();
  EXPECT_EQ(testing_support::control_text(dialog, IDC_BITRATE), L"320");
  EXPECT_EQ(testing_support::control_text(dialog, IDC_TRACK), L"6");
  EXPECT_TRUE(testing_support::is_checked(dialog, IDC_RECONNECT));
  EXPECT_TRUE(testing_support::is_checked(dialog, IDC_REMEMBER));
}

TEST_F(DialogTest, FontIsReleasedWhenTheDialogCloses)
{
  load();
  open();
  HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, IDC_START, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(GetObjectType(font), DWORD(OBJ_FONT));
  testing_support::click(dialog, IDCANCEL);
  ASSERT_TRUE(wait_closed());
  EXPECT_EQ(GetObjectType(font), 0u);
}

} // namespace
} // namespace ui_test
