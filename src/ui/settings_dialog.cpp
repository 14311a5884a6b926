// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/settings_dialog.h"

#include "locale/locale_text.h"
#include "plugin/plugin_state.h"
#include "settings/archive_folder.h"
#include "settings/text_convert.h"
#include "ui/activation_context.h"
#include "ui/dialog_controls.h"
#include "ui/dialog_text.h"
#include "ui/dialog_theme.h"
#include "ui/dialog_window.h"
#include "ui/icecast_window.h"
#include "ui/obs_window.h"
#include "ui/other_servers_dialog.h"
#include "ui/servers_text.h"
#include "ui/win_handles.h"

#include <algorithm>
#include <commctrl.h>

#include <cwchar>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace radio {

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 500;
constexpr UINT_PTR kMeterTimer = 2;
constexpr UINT kMeterMs = 100;
// The meter's bar, as OBS's mixer colours it: green up to -20 dBFS, yellow to -9, red above.
constexpr COLORREF kMeterGreen = RGB(76, 200, 76);
constexpr COLORREF kMeterYellow = RGB(230, 200, 40);
constexpr COLORREF kMeterRed = RGB(220, 50, 50);
// Texts drawn in the warning colour: the port help and the dead-air warning.
const int kWarningIds[] = {IDC_PORT_HELP, IDC_DEAD_AIR, 0};

// A standard dialog template without controls: the header, then no menu, the default dialog
// class and an empty title. The caption and the size are set at initialisation.
struct EmptyDialogTemplate {
  DLGTEMPLATE header;
  WORD menu;
  WORD window_class;
  WORD title;
};
static_assert(sizeof(DLGTEMPLATE) == 18, "the template header is packed to 2 bytes");

// Alive between WM_INITDIALOG and WM_DESTROY of the one dialog. UI thread only.
struct DialogState {
  WindowLayout layout;
  DialogTheme theme;
  WindowTimer refresh_timer;
  WindowTimer meter_timer;
  std::optional<float> shown_peak; // what the meter's bar shows
  ArchiveChoice archive;           // edited in the window for working with OBS
  IcecastFields icecast;           // edited in the main server's Icecast window
};
DialogState *dialog_state = nullptr;

void set_initial_values(HWND dialog, DialogState &state)
{
  const Settings &s = plugin_state().saved_settings;
  set_checked(dialog, IDC_METADATA_ENABLED, s.metadata_enabled);
  SetDlgItemTextW(dialog, IDC_NOW_PLAYING_HOST, to_wide(s.now_playing_host).c_str());
  set_item_int(dialog, IDC_NOW_PLAYING_PORT, s.now_playing_port);
  SetDlgItemTextW(dialog, IDC_METADATA_PASSWORD, to_wide(s.metadata_password).c_str());
  SetDlgItemTextW(dialog, IDC_HOST, to_wide(s.host).c_str());
  set_item_int(dialog, IDC_PORT, s.port);
  set_item_int(dialog, IDC_SOURCE_PORT, s.source_port);
  set_item_int(dialog, IDC_SID, s.sid);
  SetDlgItemTextW(dialog, IDC_PASSWORD, to_wide(s.password).c_str());
  SetDlgItemTextW(dialog, IDC_STATION, to_wide(s.station).c_str());
  SetDlgItemTextW(dialog, IDC_URL, to_wide(s.url).c_str());
  for (auto [id, value] : {std::pair<int, int32_t>{IDC_BITRATE, s.bitrate}, {IDC_TRACK, s.track}}) {
    // The item whose text is the value in decimal, or the first item.
    const std::wstring item = std::to_wstring(value);
    LRESULT index = SendDlgItemMessageW(dialog, id, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(item.c_str()));
    SendDlgItemMessageW(dialog, id, CB_SETCURSEL, WPARAM(index == CB_ERR ? 0 : index), 0);
  }
  set_checked(dialog, IDC_RECONNECT, s.reconnect);
  set_checked(dialog, IDC_REMEMBER, s.remember);
  // The kinds in the order of ServerKind.
  for (const char *key : {"Dialog.KindShoutcast", "Dialog.KindIcecast"})
    SendDlgItemMessageW(dialog, IDC_KIND, CB_ADDSTRING, 0, LPARAM(wide_text(key).c_str()));
  SendDlgItemMessageW(dialog, IDC_KIND, CB_SETCURSEL, WPARAM(s.kind == ServerKind::icecast ? 1 : 0), 0);
  state.icecast = IcecastFields{s.mount, s.user, s.tls};
  state.archive.enabled = s.archive_enabled;
  state.archive.folder = archive_folder_in_use(s);
}

bool icecast_chosen(HWND dialog)
{
  return SendDlgItemMessageW(dialog, IDC_KIND, CB_GETCURSEL, 0, 0) == 1;
}

void update_port_help(HWND dialog)
{
  if (!GetDlgItem(dialog, IDC_PORT_HELP))
    return;
  // An Icecast server takes the source on its server port: no second port to open.
  if (icecast_chosen(dialog)) {
    set_item_utf8(dialog, IDC_PORT_HELP, std::string());
    return;
  }
  const std::optional<int32_t> port = parse_item_int(item_text(dialog, IDC_PORT));
  const std::optional<int32_t> source_port = parse_item_int(item_text(dialog, IDC_SOURCE_PORT));
  set_item_utf8(dialog, IDC_PORT_HELP, port_help_text(port, source_port));
}

void refresh_status(HWND dialog)
{
  const Broadcaster *broadcaster = plugin_state().broadcaster.get();
  const bool running = broadcaster && broadcaster->view().running();
  for (int id = IDC_HOST; id <= IDC_REMEMBER; ++id)
    enable_item(dialog, id, !running);
  // For Icecast the compatible port and the Stream ID do not apply; its own fields do.
  const bool icecast = icecast_chosen(dialog);
  enable_item(dialog, IDC_KIND, !running);
  enable_item(dialog, IDC_ICECAST_SETTINGS, !running && icecast);
  for (int id : {IDC_SOURCE_PORT, IDC_SID})
    enable_item(dialog, id, !running && !icecast);
  enable_item(dialog, IDC_START, !running);
  enable_item(dialog, IDC_SAVE, !running);
  enable_item(dialog, IDC_STOP, running);
  const bool now_playing = !running && is_checked(dialog, IDC_METADATA_ENABLED);
  for (int id : {IDC_NOW_PLAYING_HOST, IDC_NOW_PLAYING_PORT, IDC_METADATA_PASSWORD})
    enable_item(dialog, id, now_playing);
  if (broadcaster) {
    const BroadcastView view = broadcaster->view();
    set_item_utf8(dialog, IDC_STATUS, SettingsDialog::broadcast_status_text(view));
    set_item_utf8(dialog, IDC_METADATA_STATUS, SettingsDialog::metadata_status_text(view));
  }
}

// The strip beside the status box, ten times a second: level, dead-air warning, listener count.
// Everything but the bar's idle state shows only while the source is on air.
void refresh_meter(HWND dialog, DialogState &state)
{
  const Broadcaster *broadcaster = plugin_state().broadcaster.get();
  const bool on_air = broadcaster && broadcaster->view().on_air();
  LevelMeter::Reading level;
  std::optional<ListenerFigures> listeners;
  if (on_air) {
    level = broadcaster->view().level();
    listeners = broadcaster->view().listeners();
  }
  set_item_utf8(dialog, IDC_LEVEL_TEXT, format_level_figure(level.peak));
  set_item_utf8(dialog, IDC_DEAD_AIR, on_air ? dead_air_text(level.silent_frames) : std::string());
  set_item_utf8(dialog, IDC_LISTENERS, format_listener_line(listeners));
  if (level.peak != state.shown_peak) {
    state.shown_peak = level.peak;
    if (HWND bar = GetDlgItem(dialog, IDC_LEVEL_BAR))
      InvalidateRect(bar, nullptr, FALSE);
  }
}

// Paints the meter's bar: the filled part in the colour of its zone of the scale, the rest dark.
void draw_meter(const DRAWITEMSTRUCT &item, const DialogState &state)
{
  const RECT &r = item.rcItem;
  const int width = r.right - r.left;
  const int fill = level_bar_fill(state.shown_peak, width);
  auto at = [&](double dbfs) { return r.left + int((dbfs - kMeterFloorDbfs) / -kMeterFloorDbfs * width); };
  const struct {
    int from, to;
    COLORREF colour;
  } zones[] = {{r.left, at(-20.0), kMeterGreen}, {at(-20.0), at(-9.0), kMeterYellow}, {at(-9.0), r.right, kMeterRed}};
  const SolidBrush trough(state.theme.meter_trough());
  FillRect(item.hDC, &r, trough.get());
  for (const auto &zone : zones) {
    const int right = std::min<int>(zone.to, r.left + fill);
    if (right <= zone.from)
      continue;
    const RECT part{zone.from, r.top, right, r.bottom};
    const SolidBrush brush(zone.colour);
    FillRect(item.hDC, &part, brush.get());
  }
}

// After start or stop the button just used is disabled; give the keyboard focus to the button
// that undoes it, so that the keyboard keeps working in the dialog.
void move_focus_after_switch(HWND dialog, int to)
{
  HWND focus = GetFocus();
  if (!focus || (IsChild(dialog, focus) && !IsWindowEnabled(focus)))
    SendMessageW(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, to)), TRUE);
}

void create_controls(HWND dialog, DialogState &state)
{
  build_window(dialog, dialog_controls(), state.layout, kDialogWidth, kDialogHeight);
  set_initial_values(dialog, state);
  update_port_help(dialog);
  state.theme.apply(dialog, host_theme_is_dark());
  state.refresh_timer.start(dialog, kRefreshTimer, kRefreshMs);
  state.meter_timer.start(dialog, kMeterTimer, kMeterMs);
  refresh_status(dialog);
  refresh_meter(dialog, state);
}

Settings read_settings_from_dialog(HWND dialog, const DialogState &state)
{
  Settings s;
  s.host = to_utf8(item_text(dialog, IDC_HOST));
  s.password = to_utf8(item_text(dialog, IDC_PASSWORD));
  s.station = to_utf8(item_text(dialog, IDC_STATION));
  s.url = to_utf8(item_text(dialog, IDC_URL));
  s.kind = icecast_chosen(dialog) ? ServerKind::icecast : ServerKind::shoutcast;
  s.port = item_int(dialog, IDC_PORT);
  // For Icecast the compatible port and the Stream ID are greyed and play no part: what they hold
  // cannot block a start or a save. A number they show is kept for a return to SHOUTcast, as
  // shown; anything else leaves the stored value.
  const Settings &saved = plugin_state().saved_settings;
  const bool icecast = s.kind == ServerKind::icecast;
  s.source_port = item_int_unless_greyed(dialog, IDC_SOURCE_PORT, icecast, saved.source_port);
  s.sid = item_int_unless_greyed(dialog, IDC_SID, icecast, saved.sid);
  s.bitrate = item_int(dialog, IDC_BITRATE);
  s.track = item_int(dialog, IDC_TRACK);
  s.reconnect = is_checked(dialog, IDC_RECONNECT);
  s.remember = is_checked(dialog, IDC_REMEMBER);
  s.mount = state.icecast.mount;
  s.user = state.icecast.user;
  s.tls = state.icecast.tls;
  s.metadata_enabled = is_checked(dialog, IDC_METADATA_ENABLED);
  s.now_playing_host = to_utf8(item_text(dialog, IDC_NOW_PLAYING_HOST));
  // With metadata off the port field is not read: whatever it holds cannot block a start.
  s.now_playing_port = s.metadata_enabled ? item_int(dialog, IDC_NOW_PLAYING_PORT) : saved.now_playing_port;
  s.metadata_password = to_utf8(item_text(dialog, IDC_METADATA_PASSWORD));
  // Saved at once when clicked: what the file holds.
  s.follow_obs_stream = saved.follow_obs_stream;
  s.archive_enabled = state.archive.enabled;
  // The default folder is kept as "" so that it follows the user's Music folder if that moves.
  s.archive_folder = state.archive.folder == default_archive_folder() ? std::string() : state.archive.folder;
  // The other servers are edited in their own window, which saves them at once.
  s.servers = saved.servers;
  return s;
}

// The metadata check box was clicked. During a broadcast the new state is saved and applied
// at once; a failure puts the check mark back to the saved state. While idle the box is only
// read at the next start or save.
void switch_metadata(HWND dialog)
{
  PluginState &state = plugin_state();
  const bool checked = is_checked(dialog, IDC_METADATA_ENABLED);
  if (state.broadcaster && state.broadcaster->view().running()) {
    try {
      Settings s = state.saved_settings;
      s.metadata_enabled = checked;
      s.validate();
      save_plugin_settings(s);
      state.saved_settings = s;
      state.broadcaster->set_metadata_enabled(checked);
    } catch (...) {
      set_checked(dialog, IDC_METADATA_ENABLED, state.saved_settings.metadata_enabled);
      throw;
    }
  }
  refresh_status(dialog);
}

// One WM_COMMAND; true when handled.
bool handle_command(HWND dialog, DialogState &dialog_data, int id, int notification)
{
  PluginState &state = plugin_state();
  Broadcaster *broadcaster = state.broadcaster.get();
  if (id == IDCANCEL) {
    EndDialog(dialog, 0);
    return true;
  }
  if (id == IDC_METADATA_ENABLED && notification == BN_CLICKED) {
    switch_metadata(dialog);
    return true;
  }
  if (id == IDC_OBS_WINDOW && notification == BN_CLICKED) {
    run_obs_window(dialog, dialog_data.archive);
    return true;
  }
  if (id == IDC_OTHER_SERVERS && notification == BN_CLICKED) {
    run_other_servers_dialog(state.module_handle, dialog);
    refresh_status(dialog);
    return true;
  }
  if (id == IDC_KIND && notification == CBN_SELCHANGE) {
    update_port_help(dialog);
    refresh_status(dialog);
    return true;
  }
  if (id == IDC_ICECAST_SETTINGS && notification == BN_CLICKED) {
    run_icecast_window(state.module_handle, dialog, dialog_data.icecast);
    return true;
  }
  if ((id == IDC_PORT || id == IDC_SOURCE_PORT) && notification == EN_CHANGE) {
    update_port_help(dialog);
    return true;
  }
  if (id == IDC_START) {
    if (!broadcaster || broadcaster->view().running())
      return false;
    Settings s = read_settings_from_dialog(dialog, dialog_data);
    s.validate();
    save_plugin_settings(s);
    state.saved_settings = s;
    state.started_by_obs_stream = false; // by hand: OBS's stream does not end it
    broadcaster->start(s, state.lame_path);
    refresh_status(dialog);
    move_focus_after_switch(dialog, IDC_STOP);
    return true;
  }
  if (id == IDC_STOP) {
    if (!broadcaster)
      return false;
    broadcaster->stop();
    refresh_status(dialog);
    move_focus_after_switch(dialog, IDC_START);
    return true;
  }
  if (id == IDC_SAVE) {
    if (!broadcaster || broadcaster->view().running())
      return false;
    // Saving does not validate: a half-finished setup can be kept for later.
    Settings s = read_settings_from_dialog(dialog, dialog_data);
    save_plugin_settings(s);
    state.saved_settings = s;
    show_message(dialog, text("Message.Saved"), "Message.Caption", MB_OK);
    return true;
  }
  return false;
}

INT_PTR handle_message(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
  PluginState &state = plugin_state();
  DialogState *data = dialog_state;
  if (!data)
    return FALSE;
  INT_PTR themed = FALSE;
  if (data->theme.answer(dialog, message, wparam, lparam, kWarningIds, themed))
    return themed;
  switch (message) {
  case WM_INITDIALOG: {
    state.dialog_window = dialog;
    SetWindowTextW(dialog, L"Tidecall");
    create_controls(dialog, *data);
    if (!state.settings_load_error.empty()) {
      // Shown once: cleared before the box, so that it cannot come up a second time.
      const std::string message_text = std::move(state.settings_load_error);
      state.settings_load_error.clear();
      show_message(dialog, message_text, "Message.LoadCaption", MB_OK | MB_ICONWARNING);
    }
    return TRUE;
  }
  case WM_COMMAND:
    return handle_command(dialog, *data, LOWORD(wparam), HIWORD(wparam)) ? TRUE : FALSE;
  case WM_TIMER:
    if (wparam == kMeterTimer)
      refresh_meter(dialog, *data);
    else
      refresh_status(dialog);
    return TRUE;
  case WM_DRAWITEM: {
    const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lparam);
    if (wparam != IDC_LEVEL_BAR || !item)
      return FALSE;
    draw_meter(*item, *data);
    return TRUE;
  }
  case kThemeChangedMessage: {
    data->theme.apply(dialog, host_theme_is_dark());
    if (HWND other = obs_window())
      SendMessageW(other, kThemeChangedMessage, 0, 0);
    if (HWND servers = other_servers_window())
      SendMessageW(servers, kThemeChangedMessage, 0, 0);
    if (HWND icecast = icecast_window())
      SendMessageW(icecast, kThemeChangedMessage, 0, 0);
    return TRUE;
  }
  case WM_DPICHANGED:
    relayout_window(dialog, dialog_controls(), data->layout, kDialogWidth, kDialogHeight, HIWORD(wparam),
                    reinterpret_cast<const RECT *>(lparam));
    return TRUE;
  case WM_CLOSE:
    EndDialog(dialog, 0);
    return TRUE;
  case WM_DESTROY:
    data->refresh_timer.reset();
    data->meter_timer.reset();
    state.dialog_window = nullptr;
    return TRUE;
  default:
    return FALSE;
  }
}

} // namespace

void SettingsDialog::run(HINSTANCE instance, HWND owner)
{
  // The module's own manifest gives the dialog, its windows and its message boxes Common
  // Controls 6, whatever the host's executable declares.
  const ActivationContext context(instance);
  const ScopedActivation active(context);
  DialogState state;
  dialog_state = &state;
  alignas(4) EmptyDialogTemplate dialog_template{};
  dialog_template.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  dialog_template.header.cx = 420;
  dialog_template.header.cy = 390;
  DialogBoxIndirectParamW(instance, &dialog_template.header, owner, dialog_procedure, 0);
  dialog_state = nullptr;
}

INT_PTR CALLBACK SettingsDialog::dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
  return guarded_message(dialog, [&] { return handle_message(dialog, message, wparam, lparam); });
}

std::string SettingsDialog::broadcast_status_text(const BroadcastView &view)
{
  const BroadcastView::Status status = view.status();
  std::string text =
      format_broadcast_status(status.text, status.bytes_sent, status.connect_attempts, status.dropped_frames);
  // One line for the other servers of the broadcast, when it has any.
  const std::vector<OtherServerView> others = view.other_servers();
  if (!others.empty()) {
    const size_t streaming = size_t(std::count_if(others.begin(), others.end(), [](const OtherServerView &v) {
      return v.phase == ServerSender::Phase::streaming;
    }));
    text += "\n" + other_servers_summary(streaming, others.size());
  }
  return text;
}

std::string SettingsDialog::metadata_status_text(const BroadcastView &view)
{
  const MetadataRelay::StatusView metadata = view.metadata();
  return format_metadata_status(metadata.status, metadata.pending_title, metadata.send_status);
}

void run_settings_dialog(HINSTANCE instance, HWND owner)
{
  SettingsDialog::run(instance, owner);
}

namespace {

// The dialogs of this thread that are not ours but are owned, at any remove, by one of ours: a
// message box or the folder picker over one of them.
std::vector<HWND> dialogs_over(const std::vector<HWND> &ours)
{
  struct Search {
    const std::vector<HWND> &ours;
    std::vector<HWND> found;
  } search{ours, {}};
  const auto visit = [](HWND window, LPARAM data) -> BOOL {
    Search &s = *reinterpret_cast<Search *>(data);
    wchar_t name[8] = {};
    if (GetClassNameW(window, name, 8) == 0 || wcscmp(name, L"#32770") != 0 ||
        std::find(s.ours.begin(), s.ours.end(), window) != s.ours.end())
      return TRUE;
    for (HWND owner = GetWindow(window, GW_OWNER); owner; owner = GetWindow(owner, GW_OWNER)) {
      if (std::find(s.ours.begin(), s.ours.end(), owner) != s.ours.end()) {
        s.found.push_back(window);
        break;
      }
    }
    return TRUE;
  };
  EnumThreadWindows(GetCurrentThreadId(), visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

} // namespace

void end_settings_dialog()
{
  std::vector<HWND> ours;
  for (HWND window : {other_server_edit_window(), other_servers_window(), obs_window(), icecast_window(),
                      plugin_state().dialog_window})
    if (window)
      ours.push_back(window);
  // A message box or the folder picker over one of them runs the innermost modal loop of all.
  for (HWND window : dialogs_over(ours))
    EndDialog(window, IDCANCEL);
  for (HWND window : ours)
    EndDialog(window, IDCANCEL);
}

} // namespace radio
