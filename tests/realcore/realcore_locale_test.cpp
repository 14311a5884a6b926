// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in in OBS's language and theme, on the real OBS core: started in English, the Tools
// item, the hotkeys' names and the dialog's texts come from the English locale file through
// libobs's own module locale; a language the plug-in does not ship falls back to English; and the
// open dialog turns dark with OBS's theme-changed event. (Japanese, the other language shipped,
// is what every other test on the real core starts with.)
#include "realcore_fixture.h"
#include "settings/text_convert.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

#include <gtest/gtest.h>

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using RealCoreLocale = RealCoreTest;

int luma_at(const RgbImage &image, HWND window, int x_units, int y_units)
{
  const UINT dpi = GetDpiForWindow(window);
  POINT p{int(x_units * dpi / 96), int(y_units * dpi / 96)};
  ClientToScreen(window, &p);
  RECT r{};
  GetWindowRect(window, &r);
  const uint8_t *px = image.pixel(p.x - r.left, p.y - r.top);
  return (px[0] * 299 + px[1] * 587 + px[2] * 114) / 1000;
}

TEST_F(RealCoreLocale, EnglishTextsAndTheDarkTheme)
{
  realcore::Options options = realcore_options(config_);
  options.locale = "en-US";
  ASSERT_EQ(start_core(options), "");
  EXPECT_EQ(core_.tools_items(), std::vector<std::string>{"SHOUTcast Broadcast"});
  EXPECT_EQ(core_.hotkey_description("tidecall.start"), "Start SHOUTcast broadcast");
  EXPECT_EQ(core_.hotkey_description("tidecall.stop"), "Stop SHOUTcast broadcast");
  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(control_text(dialog, radio::IDC_START), L"Start");
  EXPECT_EQ(control_text(dialog, radio::IDC_OBS_WINDOW), radio::to_wide("OBS && recording…"));

  core_.call(
      [&] { RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); });
  EXPECT_GT(luma_at(capture_window(dialog), dialog, 558, 60), 160) << "light while OBS is light";
  core_.set_theme_dark(true);
  core_.call(
      [&] { RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); });
  const RgbImage dark = capture_window(dialog);
  EXPECT_LT(luma_at(dark, dialog, 558, 60), 80) << "dark after OBS's theme-changed event";
  const std::wstring dir = realcore::RealCore::exe_dir() + L"..\\..\\..\\screenshots\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  EXPECT_TRUE(save_png(dark, dir + L"dialog-realcore-en-US-dark.png"));
  close_dialog(dialog);
}

TEST_F(RealCoreLocale, UnshippedLanguageFallsBackToEnglish)
{
  realcore::Options options = realcore_options(config_);
  options.locale = "fr-FR";
  ASSERT_EQ(start_core(options), "");
  EXPECT_EQ(core_.tools_items(), std::vector<std::string>{"SHOUTcast Broadcast"});
  EXPECT_EQ(core_.hotkey_description("tidecall.start"), "Start SHOUTcast broadcast");
}

} // namespace
} // namespace testing_support
