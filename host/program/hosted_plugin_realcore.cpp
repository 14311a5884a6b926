// SPDX-License-Identifier: GPL-2.0-or-later
// The demo program on the real OBS core.
#include "hosted_plugin.h"
#include "real_core.h"
#include "settings/text_convert.h"
#include "test_support.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

namespace demo {
namespace {

using namespace std::chrono_literals;

// Runs the plug-in inside the real core and drives its dialog through window handles and messages.
// start turns the setup into the core's options, after which the menu item can be clicked and the
// resulting dialog found by its start button. The handle is remembered in dialog_ but checked
// again on each use, because the window can be closed from outside this class.
class RealCoreHostedPlugin : public HostedPlugin {
public:
  // Covers the paths that never reach finish, such as a start that failed.
  ~RealCoreHostedPlugin() override { core_.stop(); }
  std::string start(const HostSetup &setup, bool &bad_input) override
  {
    realcore::Options o;
    o.config_dir = radio::to_wide(setup.config_dir);
    o.program_data = radio::to_wide(setup.program_data);
    o.source.media_file = radio::to_wide(setup.wav);
    o.source.tone_hz = 440.0;
    o.source.tone_amplitude = 0.3;
    o.source.mixers = 1;
    // Checked before the core starts, so that a missing file is reported as bad input rather than
    // as a failed start.
    if (!setup.wav.empty() && GetFileAttributesW(o.source.media_file.c_str()) == INVALID_FILE_ATTRIBUTES) {
      bad_input = true;
      return "cannot read " + setup.wav;
    }
    return core_.start(o);
  }
  std::string host_name() const override { return "OBS 31.1.1 のコア (libobs)"; }
  std::string plugin_name() const override
  {
    // The size test keeps size() - 12 from wrapping around on short paths. For the 17 characters
    // of "C:/x/tidecall.dll" the comparison begins at offset 5 and matches.
    for (const std::string &path : core_.loaded_modules())
      if (path.size() >= 12 && path.compare(path.size() - 12, 12, "tidecall.dll") == 0)
        return path;
    return "tidecall.dll";
  }
  std::string tools_item() const override
  {
    const std::vector<std::string> items = core_.tools_items();
    return items.empty() ? std::string() : items[0];
  }
  HWND open_dialog() override
  {
    if (HWND open = dialog())
      return open;
    dialog_ = nullptr;
    if (!core_.click_tools_item(0))
      return nullptr;
    // The click alone yields no handle, so this waits up to 10 seconds for a window on the UI
    // thread that contains the start button.
    dialog_ = testing_support::wait_for_window_with_control(core_.ui_thread_id(), radio::IDC_START, 10s);
    return dialog_;
  }
  HWND dialog() const override { return dialog_ && IsWindow(dialog_) ? dialog_ : nullptr; }
  void close_dialog() override
  {
    HWND open = dialog();
    if (!open)
      return;
    // Message boxes owned by the dialog are answered first, before the cancel click is sent to the
    // dialog itself.
    for (const testing_support::MessageBoxInfo &box : testing_support::message_boxes(core_.ui_thread_id(), open))
      testing_support::answer(box);
    testing_support::click(open, IDCANCEL);
    // Waits on the local handle for the window to be really gone, so that finish does not normally
    // stop the core under an open dialog.
    testing_support::wait_until([&] { return !IsWindow(open); }, 10s);
    testing_support::ui_settle();
  }
  void finish() override
  {
    close_dialog();
    core_.stop();
  }
  DWORD ui_thread_id() const override { return core_.ui_thread_id(); }

private:
  realcore::RealCore core_;
  HWND dialog_ = nullptr;
};

} // namespace

std::unique_ptr<HostedPlugin> make_hosted_plugin()
{
  return std::make_unique<RealCoreHostedPlugin>();
}

} // namespace demo
