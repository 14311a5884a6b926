// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin_on_ui.h"

#include "test_support.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

#include <host_control.h>

#include <chrono>

namespace demo {

using namespace std::chrono_literals;

PluginOnUi::PluginOnUi(const std::wstring &dll)
{
  ui_started_ = host_ui_start() != 0;
  if (!ui_started_) {
    error_ = "the host's user-interface thread did not start";
    return;
  }
  testing_support::on_ui([&] {
    loaded_ = plugin_.load(dll);
    if (!loaded_)
      error_ = plugin_.error();
  });
}

PluginOnUi::~PluginOnUi()
{
  try {
    unload();
  } catch (...) {
    // The UI thread is gone already; nothing is left to end but the thread itself.
  }
  if (ui_started_)
    host_ui_stop();
}

std::string PluginOnUi::name() const
{
  return plugin_.name();
}

HWND PluginOnUi::open_dialog()
{
  if (HWND open = dialog())
    return open;
  dialog_ = nullptr;
  if (!host_frontend_click_tools_item(0))
    return nullptr;
  dialog_ = testing_support::wait_for_window_with_control(host_ui_thread_id(), radio::IDC_START, 10s);
  return dialog_;
}

HWND PluginOnUi::dialog() const
{
  return dialog_ && IsWindow(dialog_) ? dialog_ : nullptr;
}

void PluginOnUi::close_dialog()
{
  HWND open = dialog();
  if (!open)
    return;
  // Message boxes of the plug-in (if any) first: the dialog is their owner.
  for (const testing_support::MessageBoxInfo &box : testing_support::message_boxes(host_ui_thread_id(), open))
    testing_support::answer(box);
  testing_support::click(open, IDCANCEL);
  testing_support::wait_until([&] { return !IsWindow(open); }, 10s);
  testing_support::ui_settle();
}

void PluginOnUi::unload()
{
  if (!plugin_.loaded())
    return;
  close_dialog();
  // obs_module_unload also ends a dialog that is still open; the library goes only once the menu
  // callback (the dialog's modal loop) has returned to the host.
  auto unload_entry = reinterpret_cast<void (*)()>(plugin_.symbol("obs_module_unload"));
  if (unload_entry && dialog()) {
    testing_support::on_ui([&] { unload_entry(); });
    testing_support::wait_until([&] { return dialog() == nullptr; }, 10s);
    testing_support::ui_settle();
  }
  testing_support::on_ui([&] { plugin_.unload(); });
}

} // namespace demo
