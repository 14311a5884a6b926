// SPDX-License-Identifier: GPL-2.0-or-later
// soak_host on the real OBS core: libobs 31.1.1 started as OBS starts it (host/realcore), the
// plug-in found by libobs in the ProgramData layout, the scene's source OBS's media source looping
// a file (or the host's 440 Hz tone).
#include "real_core.h"
#include "settings/text_convert.h"
#include "soak_plugin.h"
#include "test_support.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

namespace soak {
namespace {

using namespace std::chrono_literals;

class RealCorePlugin : public SoakPlugin {
public:
  ~RealCorePlugin() override { core_.stop(); }
  std::string start(const HostOptions &options) override
  {
    realcore::Options o;
    o.config_dir = radio::to_wide(options.config_dir);
    CreateDirectoryW(o.config_dir.c_str(), nullptr);
    o.program_data = radio::to_wide(options.program_data);
    o.source.media_file = radio::to_wide(options.media);
    o.source.tone_hz = 440.0;
    o.source.tone_amplitude = 0.3;
    o.source.mixers = 1;
    return core_.start(o);
  }
  HWND open_dialog() override
  {
    if (dialog_ && IsWindow(dialog_))
      return dialog_;
    if (!core_.click_tools_item(0))
      return nullptr;
    dialog_ = testing_support::wait_for_window_with_control(core_.ui_thread_id(), radio::IDC_START, 10s);
    return dialog_;
  }
  DWORD ui_thread_id() const override { return core_.ui_thread_id(); }
  void finish() override
  {
    if (dialog_ && IsWindow(dialog_)) {
      for (const testing_support::MessageBoxInfo &box : testing_support::message_boxes(core_.ui_thread_id(), dialog_))
        testing_support::answer(box);
      testing_support::click(dialog_, IDCANCEL);
      testing_support::wait_until([&] { return !IsWindow(dialog_); }, 10s);
      testing_support::ui_settle();
    }
    core_.stop();
  }
  const char *name() const override { return "OBS 31.1.1 core"; }

private:
  realcore::RealCore core_;
  HWND dialog_ = nullptr;
};

} // namespace

std::unique_ptr<SoakPlugin> make_soak_plugin()
{
  return std::make_unique<RealCorePlugin>();
}

} // namespace soak
