// SPDX-License-Identifier: GPL-2.0-or-later
// Module-wide objects, alive from load to unload. Only the host's user-interface thread touches them.
#pragma once

#include "plugin/broadcaster.h"
#include "plugin/hotkeys.h"
#include "settings/settings.h"

#include <windows.h>

#include <string>

struct obs_module;

namespace radio {

struct PluginState {
  HMODULE module_handle = nullptr;
  obs_module *obs_module_pointer = nullptr;
  std::wstring lame_path;
  BroadcasterPtr broadcaster;
  Settings saved_settings;
  std::string settings_load_error;
  HWND dialog_window = nullptr;
  PluginHotkeys hotkeys;
  // The hotkey bindings as settings.json holds them (PluginHotkeys::bindings_text), and whether
  // that file may be written at exit: not after a failed load that no save has mended since.
  std::string saved_bindings;
  bool settings_file_ok = false;
  // Whether the broadcast that runs was started by OBS's stream (set at every start): only such a
  // broadcast ends with OBS's stream.
  bool started_by_obs_stream = false;
  // Set at OBS's exit event: OBS is shutting down, and nothing starts a broadcast any more (a
  // hotkey still delivered then would start threads that outlive the module's texts).
  bool exiting = false;
};

PluginState &plugin_state();

// Writes settings.json: `settings` and the hotkey bindings the host holds now. Raises as
// save_settings does; on success `saved_bindings` follows.
void save_plugin_settings(const Settings &settings);

} // namespace radio
