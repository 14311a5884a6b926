// SPDX-License-Identifier: GPL-2.0-or-later
// The main server's Icecast fields in a small modal window of the settings dialog: the mount, the
// source's user name and the TLS check box. OK checks the mount and the user name with the
// Icecast source's own words; the rest of the server is checked at the start.
//
// Threads: the host's user-interface thread only (opened from the settings dialog).
#pragma once

#include <windows.h>

#include <string>

namespace radio {

struct IcecastFields {
  std::string mount;
  std::string user;
  bool tls = false;
};

// Runs the window over `owner`; true when the user confirmed, `fields` then holds the new values.
// It follows OBS's theme, also when kThemeChangedMessage reaches it while it is open.
bool run_icecast_window(HINSTANCE instance, HWND owner, IcecastFields &fields);

// The open window, or null.
HWND icecast_window();

} // namespace radio
