// SPDX-License-Identifier: GPL-2.0-or-later
// The window for working with OBS, opened from the settings dialog: following OBS's stream (saved
// the moment the box is clicked), where to set the hotkeys, and the MP3 archive of a broadcast
// with its status. The archive's box and folder belong to the broadcast's settings: the window
// edits the dialog's choice, which the dialog reads at its next start or save; they are locked
// while a broadcast runs. UI thread only; modal over the dialog.
#pragma once

#include <windows.h>

#include <string>

namespace radio {

struct ArchiveChoice {
  bool enabled = false;
  std::string folder; // UTF-8, as shown in the field
};

// Runs the window modally over `owner` (instance = the module) and returns when it is closed;
// `choice` then holds what the window shows.
void run_obs_window(HWND owner, ArchiveChoice &choice);

// The open window, or null.
HWND obs_window();

// Sent to the settings dialog when OBS's theme changed; the dialog passes it on to the windows it
// has open (this one, the other servers' window and the main server's Icecast window).
constexpr UINT kThemeChangedMessage = WM_APP + 32;

} // namespace radio
