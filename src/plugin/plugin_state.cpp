// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/plugin_state.h"

#include "settings/settings_store.h"

namespace radio {

PluginState &plugin_state()
{
  // Destroyed at the module's static destruction: a broadcaster still held is stopped there.
  static PluginState state;
  return state;
}

void save_plugin_settings(const Settings &settings)
{
  PluginState &state = plugin_state();
  const std::string bindings = state.hotkeys.bindings_text();
  save_settings(state.obs_module_pointer, settings, [&](obs_data_t *d) { state.hotkeys.write_bindings(d); });
  state.saved_bindings = bindings;
  state.settings_file_ok = true;
}

} // namespace radio
