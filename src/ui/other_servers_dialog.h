// SPDX-License-Identifier: GPL-2.0-or-later
// The window of the other servers (servers 2 to 4): a report-view list with each server's name
// (or host:port), bitrate, state, kilobytes sent and listeners, refreshed twice a second, and the
// buttons to add, edit and remove servers. Adding and editing go through a small modal dialog that
// validates with the main server's texts; every change is saved at once. While a broadcast runs
// the list only shows: the servers of a broadcast are fixed at its start.
//
// Threads: the host's user-interface thread only (opened from the settings dialog).
#pragma once

#include <windows.h>

namespace radio {

constexpr int IDC_SERVER_LIST = 400;
constexpr int IDC_SERVER_ADD = 401;
constexpr int IDC_SERVER_EDIT = 402;
constexpr int IDC_SERVER_REMOVE = 403;

constexpr int IDC_SERVER_ENABLED = 500;
constexpr int IDC_SERVER_NAME = 501;
constexpr int IDC_SERVER_HOST = 502;
constexpr int IDC_SERVER_PORT = 503;
constexpr int IDC_SERVER_SOURCE_PORT = 504;
constexpr int IDC_SERVER_SID = 505;
constexpr int IDC_SERVER_PASSWORD = 506;
constexpr int IDC_SERVER_BITRATE = 507;
constexpr int IDC_SERVER_TITLES = 508;
constexpr int IDC_SERVER_KIND = 509;
constexpr int IDC_SERVER_MOUNT = 510;
constexpr int IDC_SERVER_USER = 511;
constexpr int IDC_SERVER_TLS = 512;

// Runs the window modally over `owner`; returns when it is closed. It and its edit dialog follow
// OBS's theme, also when kThemeChangedMessage reaches the window while it is open.
void run_other_servers_dialog(HINSTANCE instance, HWND owner);

// The open window, or null.
HWND other_servers_window();
// Its open edit dialog, or null.
HWND other_server_edit_window();

} // namespace radio
