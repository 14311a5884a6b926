// SPDX-License-Identifier: GPL-2.0-or-later
// radio::SettingsDialog: the module's one window, a modal Win32 dialog opened from the host's
// Tools menu. Built from an in-memory template without controls; every control is created in
// code at initialisation, scaled to the window's DPI.
//
// Threads: everything here runs on the host's user-interface thread only (the thread that
// opens the dialog). Start, stop and the live metadata switch block that thread until the
// broadcast's threads have done what was asked (a stop never waits for the archive's disk). The
// status refresh reads the broadcast only through its view (plugin/broadcast_view.h), which takes
// the status mutex and the relay's mutex one at a time.
#pragma once

#include "plugin/broadcaster.h"

#include <windows.h>

#include <string>

namespace radio {

class SettingsDialog {
public:
  // Runs the dialog modally: instance `instance`, owner `owner`. Returns when it is closed; a
  // broadcast started from it keeps running.
  static void run(HINSTANCE instance, HWND owner);

  // The dialog procedure. Every error raised while a message is handled is shown in a message
  // box captioned "Tidecall"; nothing escapes.
  static INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

  // Text of IDC_STATUS and IDC_METADATA_STATUS (UTF-8).
  static std::string broadcast_status_text(const BroadcastView &view);
  static std::string metadata_status_text(const BroadcastView &view);
};

// Tools-menu entry: opens the dialog (module_handle, owner = the host's main window).
void run_settings_dialog(HINSTANCE instance, HWND owner);

// Ends the dialog and every window open over it, each as though cancelled, innermost first (a
// message box or the folder picker over any of them before all): each runs a modal loop of its
// own, and all of them return to the host. For the host's exit and the module's unload. UI thread.
void end_settings_dialog();

} // namespace radio
