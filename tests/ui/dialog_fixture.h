// SPDX-License-Identifier: GPL-2.0-or-later
// The settings dialog as a user meets it: the module loaded in-process on the stand-in host's
// user-interface thread, the dialog opened from the Tools menu there, and the test thread
// driving it (ui_driver.h). Everything the module owns is touched on the UI thread only.
#pragma once

#include "fake_peer.h"
#include "test_support.h"
#include "ui_driver.h"

#include "plugin/broadcaster.h"
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace ui_test {

using namespace std::chrono_literals;
using testing_support::MessageBoxInfo;

class DialogTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the module on the UI thread (after writing `settings_json` as settings.json when it
  // is not empty).
  void load(const std::string &settings_json = {});
  void unload();
  // Clicks the Tools-menu item and waits until the dialog shows; returns it.
  HWND open();
  // Clicks the dialog's button for the window for working with OBS and waits until that window
  // shows; returns it. close_obs_window answers it with 閉じる and waits until it has gone.
  HWND open_obs_window();
  void close_obs_window(HWND window);
  // The open dialog (the module's dialog_window), read on the UI thread.
  HWND dialog_window();
  // Waits until the dialog has ended and its modal loop has returned to the host.
  bool wait_closed(std::chrono::milliseconds limit = 10s);

  // The message boxes open on the UI thread, and the one that a step must have opened.
  std::vector<MessageBoxInfo> boxes();
  MessageBoxInfo expect_one_box();
  // Clicks `id`, expects exactly one message box, answers it with OK and returns what it showed.
  MessageBoxInfo click_expecting_box(int id);

  radio::Broadcaster &broadcaster();
  radio::Settings saved_settings();
  // settings.json as written, or "" when there is none.
  std::string settings_file();
  std::wstring settings_path() const { return config.path() + L"\\settings.json"; }

  // Fills the broadcast fields for a source connection to 127.0.0.1:`source_port`.
  void fill_valid(HWND d, int source_port);
  // Loads the module (no settings.json), opens the dialog and fills it in with fill_valid.
  void open_filled(int source_port);
  // open_filled, then 配信開始; true when the broadcast runs.
  bool start_from_dialog(int source_port);

  testing_support::TempDir config;
  HWND dialog = nullptr;
};

// Tests whose figures depend on the display's DPI. They run in the regular test run at 96 DPI
// and once more in a Wine prefix set to 144 DPI (TIDECALL_EXPECT_DPI=144, see tests/CMakeLists.txt).
class DisplayDpiTest : public DialogTest {};
// The DPI the display must have: TIDECALL_EXPECT_DPI, else 96.
UINT expected_dpi();

// Login and reply of a SHOUTcast peer that accepts the source, then reads until the client closes.
std::vector<testing_support::PeerStep> accepting_source();

std::wstring wide(const std::string &utf8);
std::string narrow(const std::wstring &text);

} // namespace ui_test
