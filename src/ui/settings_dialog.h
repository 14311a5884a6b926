// The settings dialog opened from the host's Tools menu.
#pragma once

#include <windows.h>

namespace radio {

// UI thread. Runs the dialog modally; returns when it is closed.
void run_settings_dialog(HINSTANCE instance, HWND owner);

} // namespace radio
