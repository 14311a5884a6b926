// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/dialog_controls.h"

namespace radio {

namespace {

constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kDropDown = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kCheckBox = BS_AUTOCHECKBOX | WS_TABSTOP;

const wchar_t *const kBitrates[] = {L"128", L"192", L"256", L"320", nullptr};
const wchar_t *const kTracks[] = {L"1", L"2", L"3", L"4", L"5", L"6", nullptr};

// Left column: broadcast settings, buttons, status. Label rows sit at 51 + 32 i, fields 3 units
// higher; from "Stream ID" on the rows move 56 units down to make room for the port help.
const ControlSpec kDialogControls[] = {
    {L"STATIC", 0, "Dialog.Heading", 0, 20, 14, 540, 25},
    {L"STATIC", 0, "Dialog.Host", 0, 20, 51, 165, 26},
    {L"EDIT", IDC_HOST, nullptr, kEdit, 190, 48, 350, 27},
    {L"STATIC", 0, "Dialog.Port", 0, 20, 83, 165, 26},
    {L"EDIT", IDC_PORT, nullptr, kEdit, 190, 80, 350, 27},
    {L"STATIC", 0, "Dialog.SourcePort", 0, 20, 115, 165, 26},
    {L"EDIT", IDC_SOURCE_PORT, nullptr, kEdit, 190, 112, 350, 27},
    {L"STATIC", 0, "Dialog.StreamId", 0, 20, 203, 165, 26},
    {L"EDIT", IDC_SID, nullptr, kEdit, 190, 200, 350, 27},
    {L"STATIC", 0, "Dialog.Password", 0, 20, 235, 165, 26},
    {L"EDIT", IDC_PASSWORD, nullptr, ES_PASSWORD | kEdit, 190, 232, 350, 27},
    {L"STATIC", 0, "Dialog.Bitrate", 0, 20, 267, 165, 26},
    {L"COMBOBOX", IDC_BITRATE, nullptr, kDropDown, 190, 264, 350, 220},
    {L"STATIC", 0, "Dialog.Track", 0, 20, 299, 165, 26},
    {L"COMBOBOX", IDC_TRACK, nullptr, kDropDown, 190, 296, 350, 220},
    {L"STATIC", 0, "Dialog.Station", 0, 20, 331, 165, 26},
    {L"EDIT", IDC_STATION, nullptr, kEdit, 190, 328, 350, 27},
    {L"STATIC", 0, "Dialog.Url", 0, 20, 363, 165, 26},
    {L"EDIT", IDC_URL, nullptr, kEdit, 190, 360, 350, 27},
    {L"STATIC", IDC_PORT_HELP, nullptr, 0, 20, 145, 530, 50},
    {L"STATIC", 0, "Dialog.SourcePortNote", 0, 20, 401, 530, 24},
    {L"BUTTON", IDC_RECONNECT, "Dialog.Reconnect", kCheckBox, 20, 432, 260, 28},
    {L"BUTTON", IDC_REMEMBER, "Dialog.Remember", kCheckBox, 285, 432, 260, 28},
    {L"BUTTON", IDC_START, "Dialog.Start", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 476, 120, 34},
    {L"BUTTON", IDC_STOP, "Dialog.Stop", WS_TABSTOP, 155, 476, 120, 34},
    {L"BUTTON", IDC_SAVE, "Dialog.Save", WS_TABSTOP, 290, 476, 120, 34},
    {L"BUTTON", IDCANCEL, "Dialog.Close", WS_TABSTOP, 425, 476, 120, 34},
    {L"STATIC", IDC_STATUS, nullptr, 0, 20, 526, 530, 90},
    {L"STATIC", 0, "Dialog.KeepsRunning", 0, 20, 621, 865, 48},
    // Right column: metadata (Now Playing) settings and status. The status box keeps room for its
    // three lines and two more for wrapping; below it the buttons of the other windows and the strip.
    {L"BUTTON", IDC_METADATA_ENABLED, "Dialog.MetadataEnabled", kCheckBox, 570, 48, 310, 28},
    {L"STATIC", 0, "Dialog.NowPlayingHost", 0, 570, 88, 310, 25},
    {L"EDIT", IDC_NOW_PLAYING_HOST, nullptr, kEdit, 570, 115, 310, 27},
    {L"STATIC", 0, "Dialog.NowPlayingPort", 0, 570, 153, 310, 25},
    {L"EDIT", IDC_NOW_PLAYING_PORT, nullptr, ES_NUMBER | kEdit, 570, 180, 310, 27},
    {L"STATIC", 0, "Dialog.MetadataPassword", 0, 570, 218, 310, 25},
    {L"EDIT", IDC_METADATA_PASSWORD, nullptr, ES_PASSWORD | kEdit, 570, 245, 310, 27},
    {L"STATIC", 0, "Dialog.MetadataPasswordNote", 0, 570, 284, 310, 72},
    {L"STATIC", IDC_METADATA_STATUS, nullptr, 0, 570, 367, 310, 100},
    // The row of the main buttons, right column: the window for working with OBS; the servers
    // window's button beside it.
    {L"BUTTON", IDC_OBS_WINDOW, "Dialog.ObsWindowButton", WS_TABSTOP, 570, 476, 165, 34},
    // Opens the window of the other servers; usable while broadcasting too (it shows their state).
    {L"BUTTON", IDC_OTHER_SERVERS, "Dialog.OtherServersButton", WS_TABSTOP, 745, 476, 140, 34},
    // The strip beside the broadcast status, shown while on air: level meter and figure, listener
    // count, and the dead-air warning.
    {L"STATIC", 0, "Dialog.Level", 0, 570, 520, 95, 24},
    {L"STATIC", IDC_LEVEL_BAR, nullptr, SS_OWNERDRAW, 670, 523, 125, 18},
    {L"STATIC", IDC_LEVEL_TEXT, nullptr, 0, 800, 520, 85, 24},
    {L"STATIC", IDC_LISTENERS, nullptr, 0, 570, 548, 315, 24},
    {L"STATIC", IDC_DEAD_AIR, nullptr, 0, 570, 574, 315, 46},
    // The main server's kind, in the heading row's free right part, made last so that no other
    // control moves, in place or in order; the button opens the Icecast fields (mount, user name,
    // TLS) and is usable for Icecast only.
    {L"COMBOBOX", IDC_KIND, nullptr, kDropDown, 570, 11, 222, 220},
    {L"BUTTON", IDC_ICECAST_SETTINGS, "Dialog.IcecastSettings", WS_TABSTOP, 797, 9, 88, 31},
};

// The window for working with OBS: following OBS's stream, the hotkeys, the MP3 archive.
const ControlSpec kObsWindowControls[] = {
    {L"STATIC", 0, "Obs.Heading", 0, 20, 14, 580, 25},
    {L"BUTTON", IDC_FOLLOW_OBS, "Obs.Follow", kCheckBox, 20, 46, 580, 28},
    {L"STATIC", 0, "Obs.HotkeyNote", 0, 20, 80, 580, 48},
    {L"BUTTON", IDC_ARCHIVE_ENABLED, "Obs.ArchiveEnabled", kCheckBox, 20, 138, 580, 28},
    {L"STATIC", 0, "Obs.ArchiveFolder", 0, 20, 177, 130, 26},
    {L"EDIT", IDC_ARCHIVE_FOLDER, nullptr, kEdit, 155, 174, 320, 27},
    {L"BUTTON", IDC_ARCHIVE_BROWSE, "Obs.Browse", WS_TABSTOP, 485, 172, 115, 31},
    {L"STATIC", IDC_ARCHIVE_STATUS, nullptr, 0, 20, 212, 580, 48},
    {L"BUTTON", IDCANCEL, "Dialog.Close", WS_TABSTOP, 480, 270, 120, 34},
};

// The main server's Icecast fields.
const ControlSpec kIcecastWindowControls[] = {
    {L"STATIC", 0, "Icecast.Heading", 0, 20, 14, 420, 25},
    {L"STATIC", 0, "Icecast.Mount", 0, 20, 51, 165, 26},
    {L"EDIT", IDC_ICECAST_MOUNT, nullptr, kEdit, 190, 48, 250, 27},
    {L"STATIC", 0, "Icecast.User", 0, 20, 83, 165, 26},
    {L"EDIT", IDC_ICECAST_USER, nullptr, kEdit, 190, 80, 250, 27},
    {L"BUTTON", IDC_ICECAST_TLS, "Icecast.Tls", kCheckBox, 20, 114, 420, 28},
    {L"BUTTON", IDOK, "Icecast.Ok", BS_DEFPUSHBUTTON | WS_TABSTOP, 185, 160, 120, 34},
    {L"BUTTON", IDCANCEL, "Icecast.Cancel", WS_TABSTOP, 320, 160, 120, 34},
};

} // namespace

ControlTable icecast_window_controls()
{
  return {kIcecastWindowControls, sizeof kIcecastWindowControls / sizeof kIcecastWindowControls[0]};
}

ControlTable dialog_controls()
{
  return {kDialogControls, sizeof kDialogControls / sizeof kDialogControls[0]};
}

ControlTable obs_window_controls()
{
  return {kObsWindowControls, sizeof kObsWindowControls / sizeof kObsWindowControls[0]};
}

const wchar_t *const *dropdown_items(int id)
{
  if (id == IDC_BITRATE)
    return kBitrates;
  if (id == IDC_TRACK)
    return kTracks;
  return nullptr;
}

} // namespace radio
