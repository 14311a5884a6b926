// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in in OBS's language and theme, on the real OBS core: started in English, the Tools
// item, the hotkeys' names and the dialog's texts come from the English locale file through
// libobs's own module locale, and so do the texts the lower layers word (a stream status, a
// settings error, a network error) and those of the other servers' window; a language the plug-in
// does not ship falls back to English; and the open dialog turns dark with OBS's theme-changed
// event. (Japanese, the other language shipped,
// is what every other test on the real core starts with.)
#include "fake_peer.h"
#include "realcore_fixture.h"
#include "settings/text_convert.h"
#include "ui/dialog_controls.h"
#include "ui/other_servers_dialog.h"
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
  const std::wstring idle = control_text(dialog, radio::IDC_STATUS);
  EXPECT_EQ(idle.rfind(L"Stopped", 0), 0u) << radio::to_utf8(idle);
  EXPECT_NE(idle.find(L"Sent 0 KB / connection attempts 0"), std::wstring::npos) << radio::to_utf8(idle);

  // A settings error, in the message box the start opens.
  set_control_text(dialog, radio::IDC_HOST, L"http://radio.example/");
  std::string status;
  EXPECT_FALSE(start_broadcast(dialog, status, 1s));
  EXPECT_NE(status.find("Enter the server as a host name or IP, not a URL."), std::string::npos) << status;
  // A network error, in the status of a broadcast whose server cannot be reached.
  set_control_text(dialog, radio::IDC_HOST, L"127.0.0.1");
  set_control_text(dialog, radio::IDC_SOURCE_PORT, std::to_wstring(closed_loopback_port()));
  set_control_text(dialog, radio::IDC_PASSWORD, L"hackme");
  click(dialog, radio::IDC_START);
  for (const MessageBoxInfo &box : message_boxes(core_.ui_thread_id(), dialog)) {
    ADD_FAILURE() << "message box: " << radio::to_utf8(box.text);
    answer(box);
  }
  EXPECT_TRUE(wait_until(
      [&] {
        status = radio::to_utf8(control_text(dialog, radio::IDC_STATUS));
        return status.find("Cannot connect. Check the source port and the firewall. / reconnecting in 2 s") !=
               std::string::npos;
      },
      15s))
      << status;
  click(dialog, radio::IDC_STOP);
  EXPECT_TRUE(wait_until([&] { return control_text(dialog, radio::IDC_STATUS).rfind(L"Stopped", 0) == 0; }, 10s));

  // The other servers' window and its texts.
  click(dialog, radio::IDC_OTHER_SERVERS);
  HWND servers = wait_for_window_with_control(core_.ui_thread_id(), radio::IDC_SERVER_LIST, 10s);
  ASSERT_NE(servers, nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(servers, title, 64);
  EXPECT_STREQ(title, L"Other servers");
  EXPECT_EQ(control_text(servers, radio::IDC_SERVER_ADD), radio::to_wide("Add…"));
  EXPECT_EQ(control_text(servers, radio::IDC_SERVER_REMOVE), L"Remove");
  click(servers, IDCANCEL);
  EXPECT_TRUE(wait_until([&] { return !IsWindow(servers); }, 10s));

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
