// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialog_fixture.h"

#include "plugin/module_lifecycle.h"
#include "plugin/plugin_state.h"
#include "settings/text_convert.h"
#include "ui/dialog_controls.h"

#include <host_control.h>

#include <cstdlib>

namespace ui_test {

namespace peer = testing_support::peer;
using testing_support::on_ui;

void DialogTest::SetUp()
{
  // The host state and its config directory are set before the UI thread starts, so nothing on
  // that thread runs against the previous test's state.
  testing_support::reset_host(config);
  ASSERT_EQ(host_ui_start(), 1);
}

// Each round answers the boxes found and looks again, because an answer can bring up another box.
// Five rounds cap this, so a box that keeps returning fails the test instead of hanging it.
void DialogTest::TearDown()
{
  // Whatever a failed test left open: message boxes first, then the dialog.
  for (int round = 0; round < 5 && !boxes().empty(); ++round)
    for (const MessageBoxInfo &box : boxes())
      testing_support::answer(box, IDOK);
  // The 0 ms limit keeps teardown from waiting for a window that most tests never open.
  if (HWND other = testing_support::wait_for_window_with_control(host_ui_thread_id(), radio::IDC_FOLLOW_OBS, 0ms))
    close_obs_window(other);
  if (HWND d = dialog_window())
    testing_support::post_and_settle(d, WM_COMMAND, IDCANCEL);
  // The modal loop has to be back in the host before the module is unloaded and the UI thread
  // stopped. A dialog that was never opened counts as closed.
  EXPECT_TRUE(wait_closed());
  unload();
  host_ui_stop();
  host_frontend_reset();
}

// A failed ASSERT here leaves only this function, so callers such as open_filled still go on to
// their next step.
void DialogTest::load(const std::string &settings_json)
{
  if (!settings_json.empty()) {
    ASSERT_TRUE(testing_support::write_file(settings_path(), settings_json));
  }
  // The result is carried out of the lambda because an ASSERT inside it would return from the
  // lambda alone.
  bool loaded = false;
  on_ui([&] {
    // What an earlier load in this process left behind.
    radio::plugin_state().saved_settings = radio::Settings();
    radio::plugin_state().settings_load_error.clear();
    // What the host hands over before load (obs_module_set_pointer).
    radio::plugin_state().obs_module_pointer = host_module_object();
  });
  on_ui([&] { loaded = radio::load_module(reinterpret_cast<const void *>(&radio::load_module)); });
  ASSERT_TRUE(loaded);
}

void DialogTest::unload()
{
  on_ui([] { radio::unload_module(); });
}

HWND DialogTest::open()
{
  EXPECT_EQ(host_frontend_click_tools_item(0), 1);
  testing_support::wait_until([&] { return dialog_window() && IsWindowVisible(dialog_window()); }, 10s);
  dialog = dialog_window();
  EXPECT_NE(dialog, nullptr);
  return dialog;
}

// Needs a prior open(), since the click goes to the stored `dialog`.
HWND DialogTest::open_obs_window()
{
  testing_support::click(dialog, radio::IDC_OBS_WINDOW);
  HWND window = testing_support::wait_for_window_with_control(host_ui_thread_id(), radio::IDC_FOLLOW_OBS);
  EXPECT_NE(window, nullptr);
  return window;
}

void DialogTest::close_obs_window(HWND window)
{
  testing_support::post_and_settle(window, WM_COMMAND, IDCANCEL);
  EXPECT_TRUE(testing_support::wait_until([&] { return !IsWindow(window); }, 10s));
}

HWND DialogTest::dialog_window()
{
  HWND d = nullptr;
  on_ui([&] { d = radio::plugin_state().dialog_window; });
  return d;
}

bool DialogTest::wait_closed(std::chrono::milliseconds limit)
{
  // dialog_window is cleared at WM_DESTROY, after which the modal call returns without
  // handling further messages: a call that sees it null runs in the host's own loop.
  return testing_support::wait_until([&] { return dialog_window() == nullptr; }, limit);
}

std::vector<MessageBoxInfo> DialogTest::boxes()
{
  return testing_support::message_boxes(host_ui_thread_id(), dialog_window());
}

// With no box open the result has a null `window`, which click_expecting_box checks before
// answering. With several, the failure is recorded and the first is returned.
MessageBoxInfo DialogTest::expect_one_box()
{
  std::vector<MessageBoxInfo> found = boxes();
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? MessageBoxInfo{} : found.front();
}

MessageBoxInfo DialogTest::click_expecting_box(int id)
{
  testing_support::click(dialog, id);
  MessageBoxInfo box = expect_one_box();
  if (box.window)
    testing_support::answer(box, IDOK);
  return box;
}

// Only the pointer is fetched on the UI thread; the reference is good until unload() destroys the
// object. The exception ends the test where a null reference would otherwise be used.
radio::Broadcaster &DialogTest::broadcaster()
{
  radio::Broadcaster *b = nullptr;
  on_ui([&] { b = radio::plugin_state().broadcaster.get(); });
  if (!b)
    throw std::runtime_error("no Broadcaster");
  return *b;
}

radio::Settings DialogTest::saved_settings()
{
  radio::Settings s;
  on_ui([&] { s = radio::plugin_state().saved_settings; });
  return s;
}

// A missing file and an empty one both give "".
std::string DialogTest::settings_file()
{
  std::string text;
  return testing_support::read_file(settings_path(), text) ? text : std::string();
}

void DialogTest::fill_valid(HWND d, int source_port)
{
  using testing_support::set_control_text;
  set_control_text(d, radio::IDC_HOST, L"127.0.0.1");
  set_control_text(d, radio::IDC_PORT, L"8000");
  set_control_text(d, radio::IDC_SOURCE_PORT, std::to_wstring(source_port));
  set_control_text(d, radio::IDC_SID, L"1");
  set_control_text(d, radio::IDC_PASSWORD, L"hackme");
}

void DialogTest::open_filled(int source_port)
{
  load();
  open();
  fill_valid(dialog, source_port);
}

// `running` is read straight after the click, without polling, so the start must be decided by the
// time click() returns.
bool DialogTest::start_from_dialog(int source_port)
{
  open_filled(source_port);
  testing_support::click(dialog, radio::IDC_START);
  return broadcaster().stream.running;
}

// The first read ends at the login line's CRLF, the second at the blank line closing the headers.
// The last keeps the connection open for up to 60 s of audio.
std::vector<testing_support::PeerStep> accepting_source()
{
  return {peer::accept(), peer::read_until("\r\n"), peer::send("OK2\r\nicy-caps:11\r\n\r\n"),
          peer::read_until("\r\n\r\n"), peer::read_to_close(60s)};
}

// "144" gives 144; unset or empty gives 96.
UINT expected_dpi()
{
  const char *value = std::getenv("TIDECALL_EXPECT_DPI");
  return value && *value ? UINT(std::atoi(value)) : 96u;
}

std::wstring wide(const std::string &utf8)
{
  return radio::to_wide(utf8);
}

} // namespace ui_test

namespace ui_test {

std::string narrow(const std::wstring &text)
{
  return radio::to_utf8(text);
}

} // namespace ui_test
