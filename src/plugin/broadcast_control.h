// SPDX-License-Identifier: GPL-2.0-or-later
// Starts and stops made without the dialog: by the plug-in's hotkeys and by OBS's own stream
// (when the settings ask to follow it). Host user-interface thread only.
#pragma once

namespace radio {

// Starts a broadcast with the saved settings, unless one runs. A failure (validation, host audio)
// goes into the broadcast status as "配信を開始できません: " + message, and into the host's log;
// never into a message box. `origin` names the trigger in the log ("hotkey", "OBS stream").
void start_with_saved_settings(const char *origin);
// Stops the broadcast, if any.
void stop_broadcast(const char *origin);

} // namespace radio
