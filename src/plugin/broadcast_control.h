// SPDX-License-Identifier: GPL-2.0-or-later
// Starts and stops made without the dialog: by the plug-in's hotkeys and by OBS's own stream
// (when the settings ask to follow it). Host user-interface thread only.
#pragma once

namespace radio {

// What started a broadcast, as the log names it.
enum class StartOrigin { hotkey, obs_stream };

// Starts a broadcast with the saved settings, unless one runs. A failure (validation, host audio)
// goes into the broadcast status as "配信を開始できません: " + message, and into the host's log;
// never into a message box. The broadcast remembers whether OBS's stream started it.
void start_with_saved_settings(StartOrigin origin);
// Stops the broadcast, if any. `origin` names the trigger in the log ("hotkey").
void stop_broadcast(const char *origin);
// OBS's stream has stopped, or failed to start (OBS reports both alike): stops the broadcast only
// when OBS's stream started it.
void stop_with_obs_stream();

} // namespace radio
