// SPDX-License-Identifier: GPL-2.0-or-later
// The controls of the settings dialog and of its window for working with OBS: identifiers and the
// tables they are created from, in creation order (which is also the tab order). Positions are
// layout units: pixels at 96 DPI. Texts are keys of the locale files (data/locale).
#pragma once

#include <windows.h>

#include <cstddef>

namespace radio {

constexpr int IDC_HOST = 100;
constexpr int IDC_PORT = 101;
constexpr int IDC_SOURCE_PORT = 102;
constexpr int IDC_SID = 103;
constexpr int IDC_PASSWORD = 104;
constexpr int IDC_BITRATE = 105;
constexpr int IDC_TRACK = 106;
constexpr int IDC_STATION = 107;
constexpr int IDC_URL = 108;
constexpr int IDC_RECONNECT = 109;
constexpr int IDC_REMEMBER = 110;
constexpr int IDC_START = 111;
constexpr int IDC_STOP = 112;
constexpr int IDC_SAVE = 113;
constexpr int IDC_STATUS = 114;
constexpr int IDC_PORT_HELP = 115;
constexpr int IDC_LEVEL_BAR = 116;
constexpr int IDC_LEVEL_TEXT = 117;
constexpr int IDC_LISTENERS = 118;
constexpr int IDC_DEAD_AIR = 119;
constexpr int IDC_OBS_WINDOW = 120;
constexpr int IDC_OTHER_SERVERS = 121;
constexpr int IDC_KIND = 122;
constexpr int IDC_ICECAST_SETTINGS = 123;
constexpr int IDC_METADATA_ENABLED = 200;
constexpr int IDC_NOW_PLAYING_HOST = 201;
constexpr int IDC_NOW_PLAYING_PORT = 202;
constexpr int IDC_METADATA_PASSWORD = 203;
constexpr int IDC_METADATA_STATUS = 204;
constexpr int IDC_FOLLOW_OBS = 300;
constexpr int IDC_ARCHIVE_ENABLED = 301;
constexpr int IDC_ARCHIVE_FOLDER = 302;
constexpr int IDC_ARCHIVE_BROWSE = 303;
constexpr int IDC_ARCHIVE_STATUS = 304;
// The main server's Icecast window.
constexpr int IDC_ICECAST_MOUNT = 600;
constexpr int IDC_ICECAST_USER = 601;
constexpr int IDC_ICECAST_TLS = 602;

// The outer size of the settings dialog, in layout units.
constexpr int kDialogWidth = 910;
constexpr int kDialogHeight = 716;
// The outer size of the main server's Icecast window, in layout units.
constexpr int kIcecastWindowWidth = 480;
constexpr int kIcecastWindowHeight = 250;
// The outer size of the window for working with OBS, in layout units.
constexpr int kObsWindowWidth = 640;
constexpr int kObsWindowHeight = 360;
// Height of the shared font, in layout units (given to CreateFontW negated).
constexpr int kFontHeight = 16;
// Text limit of every edit control, in characters.
constexpr int kEditLimit = 1024;

struct ControlSpec {
  const wchar_t *window_class;
  int id;               // 0: never addressed
  const char *text_key; // null: no text (set at run time)
  DWORD style;          // WS_CHILD and WS_VISIBLE are added at creation
  int x, y, width, height;
};

struct ControlTable {
  const ControlSpec *controls;
  size_t count;
};

// Every control of the settings dialog, in creation order.
ControlTable dialog_controls();
// Every control of the window for working with OBS, in creation order.
ControlTable obs_window_controls();
// Every control of the main server's Icecast window, in creation order.
ControlTable icecast_window_controls();

// The items of a drop-down list, filled right after the list is created; null for other controls.
const wchar_t *const *dropdown_items(int id);

} // namespace radio
