// SPDX-License-Identifier: GPL-2.0-or-later
// Module-wide objects, alive from load to unload. Only the host's user-interface thread touches them.
#pragma once

#include "plugin/broadcaster.h"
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
};

PluginState &plugin_state();

} // namespace radio
