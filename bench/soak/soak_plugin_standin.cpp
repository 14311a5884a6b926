// SPDX-License-Identifier: GPL-2.0-or-later
// soak_host on the stand-in host: the plug-in loaded on the stand-in's UI thread beside the
// program, the stand-in's audio thread playing a 440 Hz sine in real time.
#include "plugin_on_ui.h"
#include "soak_plugin.h"

#include <host_control.h>

namespace soak {
namespace {

class StandinPlugin : public SoakPlugin {
public:
  ~StandinPlugin() override
  {
    plugin_.reset();
    host_audio_stop(); // no thread of ours may be left running while Wine ends the process
  }
  std::string start(const HostOptions &options) override
  {
    CreateDirectoryA(options.config_dir.c_str(), nullptr);
    host_set_config_dir(options.config_dir.c_str());
    host_audio_set_source(HOST_AUDIO_SINE, 440.0, 0.3, nullptr);
    host_audio_set_block(1024);
    host_audio_set_speed(1.0);
    plugin_ = std::make_unique<demo::PluginOnUi>(host::PluginHost::exe_dir() + L"tidecall.dll");
    return plugin_->loaded() ? "" : "tidecall.dll did not load: " + plugin_->error();
  }
  HWND open_dialog() override { return plugin_->open_dialog(); }
  DWORD ui_thread_id() const override { return host_ui_thread_id(); }
  void finish() override
  {
    plugin_->close_dialog();
    plugin_->unload();
  }
  const char *name() const override { return "stand-in host"; }

private:
  std::unique_ptr<demo::PluginOnUi> plugin_;
};

} // namespace

std::unique_ptr<SoakPlugin> make_soak_plugin()
{
  return std::make_unique<StandinPlugin>();
}

} // namespace soak
