// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/settings_dialog.h"

#include "plugin/plugin_state.h"
#include "settings/archive_folder.h"
#include "settings/text_convert.h"
#include "ui/dialog_controls.h"
#include "ui/dialog_text.h"
#include "ui/other_servers_dialog.h"
#include "ui/servers_text.h"
#include "ui/win_handles.h"

#include <shlobj.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace radio {

namespace {

const wchar_t *const kCaption = L"Tidecall";
const wchar_t *const kLoadErrorCaption = L"設定読み込み";
const char *const kNumberError = "数値の入力欄を確認してください。";
const char *const kUnexpectedError = "予期しないエラーが発生しました。";
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 500;
constexpr UINT_PTR kMeterTimer = 2;
constexpr UINT kMeterMs = 100;
constexpr COLORREF kPortHelpColour = RGB(200, 30, 30);
// The meter's bar, as OBS's mixer colours it: green up to -20 dBFS, yellow to -9, red above.
constexpr COLORREF kMeterGreen = RGB(76, 200, 76);
constexpr COLORREF kMeterYellow = RGB(230, 200, 40);
constexpr COLORREF kMeterRed = RGB(220, 50, 50);
constexpr COLORREF kMeterTrough = RGB(48, 48, 48);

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
FontHandle dialog_font;
WindowTimer refresh_timer;
WindowTimer meter_timer;
double scale = 1.0;
std::optional<float> shown_peak; // what the meter's bar shows

int scaled(int units)
{
  return static_cast<int>(units * scale);
}

void show_message(HWND dialog, const std::string &utf8, const wchar_t *caption, UINT type)
{
  std::wstring text;
  try {
    text = to_wide(utf8);
  } catch (...) {
    text = to_wide(kUnexpectedError);
  }
  MessageBoxW(dialog, text.c_str(), caption, type);
}

void report_error(HWND dialog, const std::string &message)
{
  show_message(dialog, message, kCaption, MB_OK | MB_ICONERROR);
}

std::wstring item_text(HWND dialog, int id)
{
  HWND control = GetDlgItem(dialog, id);
  const int length = control ? GetWindowTextLengthW(control) : 0;
  if (length <= 0)
    return std::wstring();
  std::vector<wchar_t> buffer(size_t(length) + 1);
  const int copied = GetWindowTextW(control, buffer.data(), length + 1);
  return std::wstring(buffer.data(), copied > 0 ? size_t(copied) : 0);
}

int32_t item_int(HWND dialog, int id)
{
  const std::optional<int32_t> value = parse_item_int(item_text(dialog, id));
  if (!value)
    throw std::runtime_error(kNumberError);
  return *value;
}

void set_item_int(HWND dialog, int id, int32_t value)
{
  SetDlgItemTextW(dialog, id, std::to_wstring(value).c_str());
}

// Sets a control's text only when it changes, so the twice-a-second refresh does not flicker.
void set_item_utf8(HWND dialog, int id, const std::string &text)
{
  const std::wstring wide = to_wide(text);
  if (item_text(dialog, id) != wide)
    SetDlgItemTextW(dialog, id, wide.c_str());
}

bool is_checked(HWND dialog, int id)
{
  return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void set_checked(HWND dialog, int id, bool checked)
{
  CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void enable_item(HWND dialog, int id, bool enabled)
{
  EnableWindow(GetDlgItem(dialog, id), enabled ? TRUE : FALSE);
}

// Selects the drop-down item whose text is `value` in decimal, or the first item.
void select_item(HWND dialog, int id, int32_t value)
{
  const std::wstring text = std::to_wstring(value);
  LRESULT index = SendDlgItemMessageW(dialog, id, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.c_str()));
  if (index == CB_ERR)
    index = 0;
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, WPARAM(index), 0);
}

HWND create_control(HWND dialog, const wchar_t *window_class, const wchar_t *text, DWORD style, int x, int y, int width,
                    int height, int id)
{
  const bool edit = std::wstring(window_class) == L"EDIT";
  HWND control = CreateWindowExW(edit ? WS_EX_CLIENTEDGE : 0, window_class, text, style | WS_CHILD | WS_VISIBLE,
                                 scaled(x), scaled(y), scaled(width), scaled(height), dialog,
                                 reinterpret_cast<HMENU>(INT_PTR(id)), plugin_state().module_handle, nullptr);
  SendMessageW(control, WM_SETFONT, WPARAM(dialog_font.get()), TRUE);
  if (edit)
    SendMessageW(control, EM_LIMITTEXT, kEditLimit, 0);
  return control;
}

void set_initial_values(HWND dialog)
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
  select_item(dialog, IDC_BITRATE, s.bitrate);
  select_item(dialog, IDC_TRACK, s.track);
  set_checked(dialog, IDC_RECONNECT, s.reconnect);
  set_checked(dialog, IDC_REMEMBER, s.remember);
  set_checked(dialog, IDC_FOLLOW_OBS, s.follow_obs_stream);
  set_checked(dialog, IDC_ARCHIVE_ENABLED, s.archive_enabled);
  SetDlgItemTextW(dialog, IDC_ARCHIVE_FOLDER, to_wide(archive_folder_in_use(s)).c_str());
}

void update_port_help(HWND dialog)
{
  if (!GetDlgItem(dialog, IDC_PORT_HELP))
    return;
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
  enable_item(dialog, IDC_START, !running);
  enable_item(dialog, IDC_SAVE, !running);
  enable_item(dialog, IDC_STOP, running);
  const bool now_playing = !running && is_checked(dialog, IDC_METADATA_ENABLED);
  for (int id : {IDC_NOW_PLAYING_HOST, IDC_NOW_PLAYING_PORT, IDC_METADATA_PASSWORD})
    enable_item(dialog, id, now_playing);
  // The archive is part of the broadcast's settings; following OBS's stream is not, so its box
  // stays usable during a broadcast.
  enable_item(dialog, IDC_ARCHIVE_ENABLED, !running);
  const bool archive = !running && is_checked(dialog, IDC_ARCHIVE_ENABLED);
  for (int id : {IDC_ARCHIVE_FOLDER, IDC_ARCHIVE_BROWSE})
    enable_item(dialog, id, archive);
  if (broadcaster) {
    const BroadcastView view = broadcaster->view();
    set_item_utf8(dialog, IDC_STATUS, SettingsDialog::broadcast_status_text(view));
    set_item_utf8(dialog, IDC_METADATA_STATUS, SettingsDialog::metadata_status_text(view));
    set_item_utf8(dialog, IDC_ARCHIVE_STATUS, view.archive_status());
  }
}

// The strip under the status boxes, ten times a second: level, dead-air warning, listener count.
// Everything but the bar's idle state shows only while the source is on air.
void refresh_meter(HWND dialog)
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
  if (level.peak != shown_peak) {
    shown_peak = level.peak;
    if (HWND bar = GetDlgItem(dialog, IDC_LEVEL_BAR))
      InvalidateRect(bar, nullptr, FALSE);
  }
}

// Paints the meter's bar: the filled part in the colour of its zone of the scale, the rest dark.
void draw_meter(const DRAWITEMSTRUCT &item)
{
  const RECT &r = item.rcItem;
  const int width = r.right - r.left;
  const int fill = level_bar_fill(shown_peak, width);
  auto at = [&](double dbfs) { return r.left + int((dbfs - kMeterFloorDbfs) / -kMeterFloorDbfs * width); };
  const struct {
    int from, to;
    COLORREF colour;
  } zones[] = {{r.left, at(-20.0), kMeterGreen}, {at(-20.0), at(-9.0), kMeterYellow}, {at(-9.0), r.right, kMeterRed}};
  const SolidBrush trough(kMeterTrough);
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

void create_controls(HWND dialog)
{
  const UINT dpi = GetDpiForWindow(dialog);
  scale = (dpi ? dpi : 96) / 96.0;
  dialog_font.reset(CreateFontW(-scaled(kFontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                L"Yu Gothic UI"));
  SetWindowPos(dialog, nullptr, 0, 0, scaled(kDialogWidth), scaled(kDialogHeight), SWP_NOMOVE | SWP_NOZORDER);
  for (size_t i = 0; i < kDialogControlCount; ++i) {
    const ControlSpec &c = kDialogControls[i];
    HWND control = create_control(dialog, c.window_class, c.text, c.style, c.x, c.y, c.width, c.height, c.id);
    if (const wchar_t *const *items = dropdown_items(c.id))
      for (; *items; ++items)
        SendMessageW(control, CB_ADDSTRING, 0, LPARAM(*items));
  }
  set_initial_values(dialog);
  update_port_help(dialog);
  refresh_timer.start(dialog, kRefreshTimer, kRefreshMs);
  meter_timer.start(dialog, kMeterTimer, kMeterMs);
  refresh_status(dialog);
  refresh_meter(dialog);
}

Settings read_settings_from_dialog(HWND dialog)
{
  Settings s;
  s.host = to_utf8(item_text(dialog, IDC_HOST));
  s.password = to_utf8(item_text(dialog, IDC_PASSWORD));
  s.station = to_utf8(item_text(dialog, IDC_STATION));
  s.url = to_utf8(item_text(dialog, IDC_URL));
  s.port = item_int(dialog, IDC_PORT);
  s.source_port = item_int(dialog, IDC_SOURCE_PORT);
  s.sid = item_int(dialog, IDC_SID);
  s.bitrate = item_int(dialog, IDC_BITRATE);
  s.track = item_int(dialog, IDC_TRACK);
  s.reconnect = is_checked(dialog, IDC_RECONNECT);
  s.remember = is_checked(dialog, IDC_REMEMBER);
  s.metadata_enabled = is_checked(dialog, IDC_METADATA_ENABLED);
  s.now_playing_host = to_utf8(item_text(dialog, IDC_NOW_PLAYING_HOST));
  // With metadata off the port field is not read: whatever it holds cannot block a start.
  s.now_playing_port =
      s.metadata_enabled ? item_int(dialog, IDC_NOW_PLAYING_PORT) : plugin_state().saved_settings.now_playing_port;
  s.metadata_password = to_utf8(item_text(dialog, IDC_METADATA_PASSWORD));
  s.follow_obs_stream = is_checked(dialog, IDC_FOLLOW_OBS);
  s.archive_enabled = is_checked(dialog, IDC_ARCHIVE_ENABLED);
  // The default folder is kept as "" so that it follows the user's Music folder if that moves.
  const std::string folder = to_utf8(item_text(dialog, IDC_ARCHIVE_FOLDER));
  s.archive_folder = folder == default_archive_folder() ? std::string() : folder;
  // The other servers are edited in their own window, which saves them at once.
  s.servers = plugin_state().saved_settings.servers;
  return s;
}

// The follow box was clicked: saved at once, idle or broadcasting, since it is read when OBS's
// stream starts or stops, not by this dialog's start. A failure puts the check mark back.
void switch_follow(HWND dialog)
{
  PluginState &state = plugin_state();
  try {
    Settings s = state.saved_settings;
    s.follow_obs_stream = is_checked(dialog, IDC_FOLLOW_OBS);
    save_plugin_settings(s);
    state.saved_settings = s;
  } catch (...) {
    set_checked(dialog, IDC_FOLLOW_OBS, state.saved_settings.follow_obs_stream);
    throw;
  }
}

// 参照…: the system's folder picker, starting nowhere in particular; the choice goes into the field.
void browse_archive_folder(HWND dialog)
{
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  BROWSEINFOW info{};
  info.hwndOwner = dialog;
  info.lpszTitle = L"MP3の保存先フォルダーを選んでください";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (chosen) {
    std::vector<wchar_t> path(32768);
    if (SHGetPathFromIDListEx(chosen, path.data(), DWORD(path.size()), GPFIDL_DEFAULT))
      SetDlgItemTextW(dialog, IDC_ARCHIVE_FOLDER, path.data());
    CoTaskMemFree(chosen);
  }
  if (SUCCEEDED(com))
    CoUninitialize();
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
bool handle_command(HWND dialog, int id, int notification)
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
  if (id == IDC_FOLLOW_OBS && notification == BN_CLICKED) {
    switch_follow(dialog);
    return true;
  }
  if (id == IDC_ARCHIVE_ENABLED && notification == BN_CLICKED) {
    refresh_status(dialog);
    return true;
  }
  if (id == IDC_ARCHIVE_BROWSE && notification == BN_CLICKED) {
    browse_archive_folder(dialog);
    return true;
  }
  if (id == IDC_OTHER_SERVERS && notification == BN_CLICKED) {
    run_other_servers_dialog(state.module_handle, dialog);
    refresh_status(dialog);
    return true;
  }
  if ((id == IDC_PORT || id == IDC_SOURCE_PORT) && notification == EN_CHANGE) {
    update_port_help(dialog);
    return true;
  }
  if (id == IDC_START) {
    if (!broadcaster || broadcaster->view().running())
      return false;
    Settings s = read_settings_from_dialog(dialog);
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
    Settings s = read_settings_from_dialog(dialog);
    save_plugin_settings(s);
    state.saved_settings = s;
    MessageBoxW(dialog, L"設定を保存しました。", kCaption, MB_OK);
    return true;
  }
  return false;
}

INT_PTR handle_message(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
  PluginState &state = plugin_state();
  switch (message) {
  case WM_INITDIALOG: {
    state.dialog_window = dialog;
    SetWindowTextW(dialog, kCaption);
    create_controls(dialog);
    if (!state.settings_load_error.empty()) {
      // Shown once: cleared before the box, so that it cannot come up a second time.
      const std::string message_text = std::move(state.settings_load_error);
      state.settings_load_error.clear();
      show_message(dialog, message_text, kLoadErrorCaption, MB_OK | MB_ICONWARNING);
    }
    return TRUE;
  }
  case WM_COMMAND:
    return handle_command(dialog, LOWORD(wparam), HIWORD(wparam)) ? TRUE : FALSE;
  case WM_TIMER:
    if (wparam == kMeterTimer)
      refresh_meter(dialog);
    else
      refresh_status(dialog);
    return TRUE;
  case WM_DRAWITEM: {
    const auto *item = reinterpret_cast<const DRAWITEMSTRUCT *>(lparam);
    if (wparam != IDC_LEVEL_BAR || !item)
      return FALSE;
    draw_meter(*item);
    return TRUE;
  }
  case WM_CTLCOLORSTATIC: {
    const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
    if (id != IDC_PORT_HELP && id != IDC_DEAD_AIR)
      return FALSE;
    SetTextColor(reinterpret_cast<HDC>(wparam), kPortHelpColour);
    SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
  }
  case WM_CLOSE:
    EndDialog(dialog, 0);
    return TRUE;
  case WM_DESTROY:
    refresh_timer.reset();
    meter_timer.reset();
    shown_peak.reset();
    state.dialog_window = nullptr;
    dialog_font.reset();
    return TRUE;
  default:
    return FALSE;
  }
}

} // namespace

void SettingsDialog::run(HINSTANCE instance, HWND owner)
{
  alignas(4) EmptyDialogTemplate dialog_template{};
  dialog_template.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  dialog_template.header.cx = 420;
  dialog_template.header.cy = 390;
  DialogBoxIndirectParamW(instance, &dialog_template.header, owner, dialog_procedure, 0);
}

INT_PTR CALLBACK SettingsDialog::dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
  try {
    return handle_message(dialog, message, wparam, lparam);
  } catch (const std::exception &e) {
    report_error(dialog, e.what());
  } catch (...) {
    report_error(dialog, kUnexpectedError);
  }
  return FALSE;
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

} // namespace radio
