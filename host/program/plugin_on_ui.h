// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in loaded on the stand-in host's user-interface thread, as OBS loads it, and its
// Tools-menu dialog driven from the program's main thread as a user drives it.
//
// Threads: construct, call the members and destroy on the main thread (never on the UI thread).
// The plug-in's entry points, its menu callback and its dialog run on the host's UI thread,
// which this object starts and, on destruction, stops after closing the dialog and unloading the
// plug-in (also when the program leaves early).
#pragma once

#include "plugin_host.h"

#include <windows.h>

#include <string>

namespace demo {

class PluginOnUi {
public:
  // Starts the UI thread and loads `dll` on it; loaded() tells whether that worked.
  explicit PluginOnUi(const std::wstring &dll);
  ~PluginOnUi();
  PluginOnUi(const PluginOnUi &) = delete;
  PluginOnUi &operator=(const PluginOnUi &) = delete;

  bool loaded() const { return loaded_; }
  const std::string &error() const { return error_; }
  std::string name() const;

  // Clicks Tools-menu item 0 and returns the dialog once it shows (null after 10 s).
  HWND open_dialog();
  // The dialog while it is open, else null (the user may close it).
  HWND dialog() const;
  // Closes the dialog as its close button does and waits until it is gone.
  void close_dialog();
  // Closes the dialog, calls the plug-in's unload entry point and frees the library.
  void unload();

private:
  host::PluginHost plugin_;
  bool ui_started_ = false;
  bool loaded_ = false;
  std::string error_;
  HWND dialog_ = nullptr;
};

} // namespace demo
