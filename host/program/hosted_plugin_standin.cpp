// SPDX-License-Identifier: GPL-2.0-or-later
// The demo program on the stand-in host.
#include "hosted_plugin.h"
#include "plugin_on_ui.h"

#include "settings/text_convert.h"

#include <host_control.h>

namespace demo {
namespace {

class StandinHostedPlugin : public HostedPlugin {
public:
  ~StandinHostedPlugin() override
  {
    plugin_.reset();
    host_audio_stop(); // no thread of ours may be left running while Wine ends the process
  }
  std::string start(const HostSetup &setup, bool &bad_input) override
  {
    host_set_config_dir(setup.config_dir.c_str());
    // The plug-in's data (its texts) where the build lays it out, as OBS's install tree has it.
    host_set_module_data_dir(radio::to_utf8(host::PluginHost::exe_dir() + L"..\\data\\obs-plugins\\tidecall").c_str());
    if (!setup.wav.empty()) {
      if (!host_audio_set_source(HOST_AUDIO_WAV, 0, 0, setup.wav.c_str())) {
        bad_input = true;
        return "cannot read " + setup.wav + " (44.1 kHz stereo WAV, 16-bit PCM or 32-bit float)";
      }
    } else {
      host_audio_set_source(HOST_AUDIO_SINE, 440.0, 0.3, nullptr);
    }
    host_audio_set_block(1024);
    host_audio_set_speed(1.0);
    plugin_ = std::make_unique<PluginOnUi>(host::PluginHost::exe_dir() + L"tidecall.dll");
    return plugin_->loaded() ? "" : "tidecall.dll did not load: " + plugin_->error();
  }
  std::string host_name() const override { return "スタンドインのホスト"; }
  std::string plugin_name() const override { return plugin_->name(); }
  std::string tools_item() const override
  {
    char item[256] = "";
    host_frontend_tools_item_name(0, item, sizeof item);
    return item;
  }
  HWND open_dialog() override { return plugin_->open_dialog(); }
  HWND dialog() const override { return plugin_->dialog(); }
  void close_dialog() override { plugin_->close_dialog(); }
  void finish() override
  {
    plugin_->close_dialog();
    plugin_->unload();
  }
  DWORD ui_thread_id() const override { return host_ui_thread_id(); }

private:
  std::unique_ptr<PluginOnUi> plugin_;
};

} // namespace

std::unique_ptr<HostedPlugin> make_hosted_plugin()
{
  return std::make_unique<StandinHostedPlugin>();
}

} // namespace demo
