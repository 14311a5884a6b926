// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/other_servers_dialog.h"

#include "locale/text_error.h"

#include "plugin/plugin_state.h"
#include "settings/text_convert.h"
#include "ui/dialog_text.h"
#include "ui/dialog_theme.h"
#include "ui/dialog_window.h"
#include "ui/obs_window.h"
#include "ui/servers_text.h"
#include "ui/win_handles.h"

#include <commctrl.h>

#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace radio {

namespace {

// Shows the other servers in a modal list window and edits one of them in a second modal dialog
// over it. Both start from an empty template and create their controls during WM_INITDIALOG. The
// list is never the source of data: each refresh copies the saved settings and the broadcaster's
// figures into its rows, on a timer and after each command. A change goes the other way, from the
// edit dialog's validated copy through the settings file into the saved settings. The list window
// keeps its state in namespace variables, while the edit dialog's lives on the stack of the call
// that opens it.
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 500;
constexpr int kListWidth = 700, kListHeight = 400; // outer size of the list window
constexpr int kEditWidth = 480, kEditHeight = 586; // outer size of the edit dialog
constexpr int kRowHeight = 34;
// Plain decimals, because the edit dialog looks up the stored bitrate by its std::to_wstring text.
// With a unit added to these strings no stored value would match.
const wchar_t *const kBitrates[] = {L"128", L"192", L"256", L"320"};

// A standard dialog template without controls (see the settings dialog).
struct EmptyDialogTemplate {
  // The header's control count stays 0. The three zero words after it belong to the template
  // format and must follow directly, since Windows reads them as menu, class and title.
  DLGTEMPLATE header;
  WORD menu;
  WORD window_class;
  WORD title;
};

// The scale, font and controls of one window, for as long as it exists. The controls' places are
// kept in layout units, in creation order, so that a move to a monitor of another DPI can lay the
// window out again as the settings dialog does.
struct WindowLook {
  WindowLayout layout;
  std::vector<ControlSpec> controls;
  int width = 0, height = 0; // the window's outer size, in layout units

  // Sets the DPI before the first call of scaled(), as the window's size and each control added
  // later are computed from it. The position is left alone; only the size given by the template is
  // replaced.
  void init(HWND window, int outer_width, int outer_height)
  {
    width = outer_width;
    height = outer_height;
    controls.clear();
    layout.set_dpi(GetDpiForWindow(window));
    SetWindowPos(window, nullptr, 0, 0, scaled(width), scaled(height), SWP_NOMOVE | SWP_NOZORDER);
  }
  int scaled(int units) const { return layout.scaled(units); }
  // Creates one visible child control from layout units and records it for relayout(). `text` is
  // UTF-8 already worded for the user, not a locale key.
  HWND add(HWND parent, const wchar_t *window_class, const std::string &text, DWORD style, int x, int y, int w, int h,
           int id)
  {
    const bool edit = std::wstring(window_class) == L"EDIT";
    const bool list = std::wstring(window_class) == WC_LISTVIEWW;
    HWND control = CreateWindowExW((edit || list) ? WS_EX_CLIENTEDGE : 0, window_class, to_wide(text).c_str(),
                                   style | WS_CHILD | WS_VISIBLE, scaled(x), scaled(y), scaled(w), scaled(h), parent,
                                   reinterpret_cast<HMENU>(INT_PTR(id)), plugin_state().module_handle, nullptr);
    // A control created by hand does not take over a dialog font; without this message it would
    // draw in the system font.
    SendMessageW(control, WM_SETFONT, WPARAM(layout.font.get()), TRUE);
    if (edit)
      SendMessageW(control, EM_LIMITTEXT, 1024, 0);
    // The place is recorded unscaled, so a later DPI change computes from the original units and
    // rounding errors do not add up. The labels share id 0, so an id does not identify an entry.
    controls.push_back({window_class, id, nullptr, style, x, y, w, h});
    return control;
  }
  // WM_DPICHANGED: the new DPI's font and places (`suggested` as the message gives it).
  void relayout(HWND window, UINT dpi, const RECT *suggested)
  {
    relayout_window(window, ControlTable{controls.data(), controls.size()}, layout, width, height, dpi, suggested);
  }
  // For the list window, whose look is a namespace variable and outlives it. The edit dialog's
  // look goes away with its EditContext instead.
  void reset()
  {
    layout.font.reset();
    controls.clear();
  }
};

bool is_checked(HWND window, int id)
{
  return IsDlgButtonChecked(window, id) == BST_CHECKED;
}

// False also when there is no broadcaster. Callers ask again after a modal dialog rather than keep
// the answer, because a broadcast can begin while that dialog is open.
bool broadcasting()
{
  const Broadcaster *b = plugin_state().broadcaster.get();
  return b && b->stream.running.load();
}

// ---- The edit dialog ---------------------------------------------------------------------

struct EditContext {
  // On entry the server to edit, and the fallback for greyed fields. It is overwritten only when
  // OK has passed validation, so after a cancel it still holds the old values.
  ServerSettings server;
  WindowLook look;
  DialogTheme theme;
};

// The open edit dialog, for the theme-changed message the list window passes on. UI thread only.
HWND edit_window = nullptr;

// Lays the rows out from top to bottom and then fills them from the context's server. Thirteen
// rows of 34 units from y = 16, plus a gap of 12, put the buttons at 16 + 442 + 12 = 470 and their
// lower edge at 504. Another row therefore needs kEditHeight raised by 34 as well. The order of
// creation is also the order of the Tab key.
void create_edit_controls(HWND dialog, EditContext &c)
{
  namespace t = servers_text;
  c.look.init(dialog, kEditWidth, kEditHeight);
  const DWORD edit = ES_AUTOHSCROLL | WS_TABSTOP;
  const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
  int y = 16;
  auto row = [&](const char *label, int id, DWORD style, const std::string &value) {
    // For a combo box the height given includes the dropped-down list, hence 220 instead of the 27
    // of an edit field. Its `value` is empty because the items are added and selected further
    // down.
    const bool list = id == IDC_SERVER_BITRATE || id == IDC_SERVER_KIND;
    c.look.add(dialog, L"STATIC", radio::text(label), 0, 20, y + 3, 165, 26, 0);
    c.look.add(dialog, list ? L"COMBOBOX" : L"EDIT", value, style, 190, y, 250, list ? 220 : 27, id);
    y += kRowHeight;
  };
  const DWORD drop_down = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
  c.look.add(dialog, L"BUTTON", text(t::kEnabled), check, 20, y, 420, 28, IDC_SERVER_ENABLED);
  y += kRowHeight;
  const ServerSettings &s = c.server;
  row(t::kName, IDC_SERVER_NAME, edit, s.name);
  row("Icecast.Kind", IDC_SERVER_KIND, drop_down, "");
  row(t::kHost, IDC_SERVER_HOST, edit, s.host);
  row(t::kPort, IDC_SERVER_PORT, edit, std::to_string(s.port));
  row(t::kSourcePort, IDC_SERVER_SOURCE_PORT, edit, std::to_string(s.source_port));
  row(t::kSid, IDC_SERVER_SID, edit, std::to_string(s.sid));
  row("Icecast.Mount", IDC_SERVER_MOUNT, edit, s.mount);
  row("Icecast.User", IDC_SERVER_USER, edit, s.user);
  row(t::kPassword, IDC_SERVER_PASSWORD, ES_PASSWORD | edit, s.password);
  c.look.add(dialog, L"BUTTON", text("Icecast.Tls"), check, 20, y, 420, 28, IDC_SERVER_TLS);
  y += kRowHeight;
  row(t::kBitrate, IDC_SERVER_BITRATE, drop_down, "");
  c.look.add(dialog, L"BUTTON", text(t::kTitles), check, 20, y, 420, 28, IDC_SERVER_TITLES);
  y += kRowHeight + 12;
  c.look.add(dialog, L"BUTTON", text(t::kOk), BS_DEFPUSHBUTTON | WS_TABSTOP, 185, y, 120, 34, IDOK);
  c.look.add(dialog, L"BUTTON", text(t::kCancel), WS_TABSTOP, 320, y, 120, 34, IDCANCEL);

  for (const wchar_t *b : kBitrates)
    SendDlgItemMessageW(dialog, IDC_SERVER_BITRATE, CB_ADDSTRING, 0, LPARAM(b));
  // Searching from -1 covers the whole list. A stored 192 gives index 1; a value not offered, say
  // 64, gives CB_ERR and selects the first item, 128, which OK then stores.
  LRESULT index = SendDlgItemMessageW(dialog, IDC_SERVER_BITRATE, CB_FINDSTRINGEXACT, WPARAM(-1),
                                      LPARAM(std::to_wstring(s.bitrate).c_str()));
  SendDlgItemMessageW(dialog, IDC_SERVER_BITRATE, CB_SETCURSEL, WPARAM(index == CB_ERR ? 0 : index), 0);
  // The order fixes the meaning of the index: 0 is SHOUTcast and 1 is Icecast. read_edit_dialog()
  // and grey_by_kind() both test for 1, so a reordering here must be made there too.
  for (const char *key : {"Dialog.KindShoutcast", "Dialog.KindIcecast"})
    SendDlgItemMessageW(dialog, IDC_SERVER_KIND, CB_ADDSTRING, 0, LPARAM(to_wide(text(key)).c_str()));
  SendDlgItemMessageW(dialog, IDC_SERVER_KIND, CB_SETCURSEL, WPARAM(s.kind == ServerKind::icecast ? 1 : 0), 0);
  CheckDlgButton(dialog, IDC_SERVER_TLS, s.tls ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_SERVER_ENABLED, s.enabled ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_SERVER_TITLES, s.titles ? BST_CHECKED : BST_UNCHECKED);
}

// The dialog's fields over `before`, the server as the dialog opened with it.
ServerSettings read_edit_dialog(HWND dialog, const ServerSettings &before)
{
  // Starts from defaults, not from `before`: a field added to ServerSettings has to be read or
  // copied here, or each edit confirmed with OK would set it back to its default.
  ServerSettings s;
  s.kind = SendDlgItemMessageW(dialog, IDC_SERVER_KIND, CB_GETCURSEL, 0, 0) == 1 ? ServerKind::icecast
                                                                                 : ServerKind::shoutcast;
  s.enabled = is_checked(dialog, IDC_SERVER_ENABLED);
  s.name = to_utf8(item_text(dialog, IDC_SERVER_NAME));
  s.host = to_utf8(item_text(dialog, IDC_SERVER_HOST));
  s.port = item_int(dialog, IDC_SERVER_PORT);
  // Greyed for Icecast, as in the settings dialog: a number they show is kept, anything else
  // leaves the values before.
  const bool icecast = s.kind == ServerKind::icecast;
  s.source_port = item_int_unless_greyed(dialog, IDC_SERVER_SOURCE_PORT, icecast, before.source_port);
  s.sid = item_int_unless_greyed(dialog, IDC_SERVER_SID, icecast, before.sid);
  s.password = to_utf8(item_text(dialog, IDC_SERVER_PASSWORD));
  s.bitrate = item_int(dialog, IDC_SERVER_BITRATE);
  s.titles = is_checked(dialog, IDC_SERVER_TITLES);
  // Read for SHOUTcast too, where these fields are greyed: a disabled control keeps its text, so
  // mount, user and TLS survive a change of kind and back.
  s.mount = to_utf8(item_text(dialog, IDC_SERVER_MOUNT));
  s.user = to_utf8(item_text(dialog, IDC_SERVER_USER));
  s.tls = is_checked(dialog, IDC_SERVER_TLS);
  return s;
}

// The fields that apply to the chosen kind are usable, the others greyed.
void grey_by_kind(HWND dialog)
{
  const bool icecast = SendDlgItemMessageW(dialog, IDC_SERVER_KIND, CB_GETCURSEL, 0, 0) == 1;
  for (int id : {IDC_SERVER_SOURCE_PORT, IDC_SERVER_SID})
    EnableWindow(GetDlgItem(dialog, id), !icecast);
  for (int id : {IDC_SERVER_MOUNT, IDC_SERVER_USER, IDC_SERVER_TLS})
    EnableWindow(GetDlgItem(dialog, id), icecast);
}

INT_PTR handle_edit_message(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
  // Null until WM_INITDIALOG has stored the context. Windows sends a dialog some messages before
  // that one, which is why the cases below test `c`.
  auto *c = reinterpret_cast<EditContext *>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  INT_PTR themed = FALSE;
  if (c && c->theme.answer(dialog, message, wparam, lparam, nullptr, themed))
    return themed;
  switch (message) {
  case WM_INITDIALOG:
    // Stored before the controls are created, since creating and filling them already sends
    // messages to this procedure. The local `c` was read before the store and has to be set by
    // hand.
    SetWindowLongPtrW(dialog, GWLP_USERDATA, lparam);
    c = reinterpret_cast<EditContext *>(lparam);
    SetWindowTextW(dialog, to_wide(text(servers_text::kEditTitle)).c_str());
    create_edit_controls(dialog, *c);
    // Needed once here because CB_SETCURSEL sends no CBN_SELCHANGE; only a choice made by the user
    // does. It must follow the creation of the controls, as it reads the selected kind.
    grey_by_kind(dialog);
    c->theme.apply(dialog, host_theme_is_dark());
    edit_window = dialog;
    return TRUE;
  case kThemeChangedMessage:
    if (c)
      c->theme.apply(dialog, host_theme_is_dark());
    return TRUE;
  case WM_DPICHANGED:
    if (c)
      c->look.relayout(dialog, HIWORD(wparam), reinterpret_cast<const RECT *>(lparam));
    return TRUE;
  case WM_DESTROY:
    // From here on the list window no longer passes theme changes to this handle.
    edit_window = nullptr;
    return FALSE;
  case WM_COMMAND:
    if (LOWORD(wparam) == IDC_SERVER_KIND && HIWORD(wparam) == CBN_SELCHANGE) {
      grey_by_kind(dialog);
      return TRUE;
    }
    if (LOWORD(wparam) == IDOK && c) {
      // The start hotkey and OBS's stream reach this thread through the dialog's modal loop: a
      // broadcast that began meanwhile fixes the servers. Said, and what was typed stays.
      if (broadcasting())
        throw TextError(servers_text::kDuringBroadcast);
      // Validated like the main server's fields: the first failing check, in its words.
      ServerSettings s = read_edit_dialog(dialog, c->server);
      // Throws at the first failing check, before the context is changed and before EndDialog, so
      // the dialog stays open with its fields as typed.
      s.validate();
      c->server = s;
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    if (LOWORD(wparam) == IDCANCEL) {
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    return FALSE;
  case WM_CLOSE:
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  default:
    return FALSE;
  }
}

INT_PTR CALLBACK edit_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
  // What the handler throws, such as the TextError for a running broadcast, passes through
  // guarded_message, the last step before Windows' own frames.
  return guarded_message(dialog, [&] { return handle_edit_message(dialog, message, wparam, lparam); });
}

// True when the user confirmed; `server` then holds the new, validated settings.
bool edit_server(HWND owner, ServerSettings &server)
{
  // The dialog works on this copy, so `server` stays unchanged unless OK succeeds. Its address is
  // handed to the dialog, which is gone before the modal call returns.
  EditContext context;
  context.server = server;
  // DLGTEMPLATE must lie on a 4-byte boundary. The size below is in dialog units and only
  // provisional: WindowLook::init() sets the real one.
  alignas(4) EmptyDialogTemplate t{};
  t.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.header.cx = 240;
  t.header.cy = 220;
  const INT_PTR result =
      DialogBoxIndirectParamW(plugin_state().module_handle, &t.header, owner, edit_procedure, LPARAM(&context));
  // Anything else counts as a cancel: IDCANCEL, also when end_settings_dialog() closes the dialog
  // from outside, and the failure values when it could not be created.
  if (result != IDOK)
    return false;
  server = context.server;
  return true;
}

// ---- The list window ---------------------------------------------------------------------

// Alive between WM_INITDIALOG and WM_DESTROY of the one list window. UI thread only.
WindowLook list_look;
WindowTimer list_timer;
// Created anew for each opening and null in between; messages that arrive before or after its life
// skip the theme.
std::unique_ptr<DialogTheme> list_theme;
HWND list_window = nullptr;

// The list's columns: title and width in layout units.
const struct {
  // A locale key, worded when the column is created. The entries' order gives the column numbers 0
  // to 4 that refresh_list() writes to. The widths add up to 625 of the list's 645 units, so a
  // wider column soon brings a horizontal scroll bar.
  const char *title;
  int width;
} kColumns[] = {{servers_text::kColumnServer, 145},
                {servers_text::kColumnBitrate, 95},
                {servers_text::kColumnState, 220},
                {servers_text::kColumnSent, 80},
                {servers_text::kColumnListeners, 85}}; // wide enough for "Sent KB" and "Listeners"

HWND server_list(HWND window)
{
  return GetDlgItem(window, IDC_SERVER_LIST);
}

int selected_row(HWND window)
{
  // The search starts before the first item; -1 means that no row is selected.
  return int(SendMessageW(server_list(window), LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
}

void set_cell(HWND list, int row, int column, const std::string &text)
{
  wchar_t current[512] = {};
  LVITEMW get{};
  get.iSubItem = column;
  get.pszText = current;
  get.cchTextMax = 512;
  SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&get));
  std::wstring wide = to_wide(text);
  // Writing a cell repaints it, so the refresh twice a second leaves a cell alone when its text
  // has not changed.
  if (wide == current)
    return;
  LVITEMW set{};
  set.iSubItem = column;
  set.pszText = wide.data();
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), LPARAM(&set));
}

// Adding, editing and removing only while idle; editing and removing need a chosen row.
void refresh_buttons(HWND window)
{
  // Called at each refresh as well as when the selection changes, so the buttons also follow a
  // broadcast started or stopped outside this window.
  const bool idle = !broadcasting();
  const bool chosen = selected_row(window) >= 0;
  const size_t count = plugin_state().saved_settings.servers.size();
  EnableWindow(GetDlgItem(window, IDC_SERVER_ADD), idle && count < kMaxOtherServers);
  EnableWindow(GetDlgItem(window, IDC_SERVER_EDIT), idle && chosen);
  EnableWindow(GetDlgItem(window, IDC_SERVER_REMOVE), idle && chosen);
}

// An ended sender counts as failed only if it left an error text; without one it simply stopped.
// The switch has no default, so a compiler can warn about a phase added later.
ServerRowState row_state(const OtherServerView &view)
{
  switch (view.phase) {
  case ServerSender::Phase::streaming:
    return ServerRowState::streaming;
  case ServerSender::Phase::connecting:
    return ServerRowState::connecting;
  case ServerSender::Phase::waiting:
    return ServerRowState::waiting;
  case ServerSender::Phase::ended:
    return view.error.empty() ? ServerRowState::stopped : ServerRowState::failed;
  case ServerSender::Phase::idle:
    break;
  }
  return ServerRowState::stopped;
}

// Brings the rows up to date in place instead of rebuilding them, which keeps the selection and
// the scroll position. Rows are tied to servers by index alone: after the first of three servers
// is removed, the last row is deleted and the texts move up, so the selected row 0 now shows the
// next server.
void refresh_list(HWND window)
{
  HWND list = server_list(window);
  const std::vector<ServerSettings> &servers = plugin_state().saved_settings.servers;
  const Broadcaster *b = plugin_state().broadcaster.get();
  const std::vector<OtherServerView> views = b ? b->other_servers_view() : std::vector<OtherServerView>{};
  const int rows = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = rows; i < int(servers.size()); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<wchar_t *>(L"");
    SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
  }
  for (int i = rows - 1; i >= int(servers.size()); --i)
    SendMessageW(list, LVM_DELETEITEM, WPARAM(i), 0);
  // The broadcast's servers are the enabled ones of the list as it was at its start, in order. The
  // list may have changed since (while idle): a row takes the figures of the next of them that is
  // the same server, and none when there is no such one.
  size_t next_view = 0;
  // With views A, B, C and B since removed from the list, A takes view 0, and C passes over view 1
  // and takes view 2. Two identical servers take successive views, because next_view moves past
  // each one used. A row without a match leaves next_view as it was, so the rows after it still
  // find theirs.
  for (size_t i = 0; i < servers.size(); ++i) {
    const ServerSettings &s = servers[i];
    const OtherServerView *view = nullptr;
    for (size_t v = next_view; s.enabled && !view && v < views.size(); ++v)
      if (views[v].config == s) {
        view = &views[v];
        next_view = v + 1;
      }
    set_cell(list, int(i), 0, s.label());
    set_cell(list, int(i), 1, server_bitrate_text(s.bitrate));
    const ServerRowState state = !s.enabled ? ServerRowState::disabled
                                 : view     ? row_state(*view)
                                            : ServerRowState::stopped;
    set_cell(list, int(i), 2, server_state_text(state, view ? view->error : "", view ? view->retry_in : 0));
    // Whole kilobytes, rounded down: 2047 bytes show as 1. Without a view the cell is emptied,
    // which also clears figures left from before.
    set_cell(list, int(i), 3, view ? std::to_string(view->bytes_sent / 1024) : "");
    set_cell(list, int(i), 4, view && state == ServerRowState::streaming ? server_listeners_text(view->listeners) : "");
  }
  refresh_buttons(window);
}

// Saves the list changed by `change`; the saved settings change only when the file was written.
template <typename Change>
void change_servers(Change &&change)
{
  PluginState &state = plugin_state();
  // A copy of the last saved settings, so values typed in the settings dialog but not yet saved
  // are not written along. If `change` throws, nothing has been saved.
  Settings s = state.saved_settings;
  change(s.servers);
  save_plugin_settings(s);
  state.saved_settings = s;
}

void create_list_controls(HWND window)
{
  namespace t = servers_text;
  list_look.init(window, kListWidth, kListHeight);
  HWND list = list_look.add(window, WC_LISTVIEWW, "", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, 20,
                            16, 645, 230, IDC_SERVER_LIST);
  // The first argument is the mask: only the full-row selection bit is changed.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  for (int i = 0; i < int(std::size(kColumns)); ++i) {
    std::wstring title = to_wide(text(kColumns[i].title));
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.cx = list_look.scaled(kColumns[i].width);
    column.pszText = title.data();
    column.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), LPARAM(&column));
  }
  list_look.add(window, L"BUTTON", text(t::kAdd), WS_TABSTOP, 20, 260, 120, 34, IDC_SERVER_ADD);
  list_look.add(window, L"BUTTON", text(t::kEdit), WS_TABSTOP, 155, 260, 120, 34, IDC_SERVER_EDIT);
  list_look.add(window, L"BUTTON", text(t::kRemove), WS_TABSTOP, 290, 260, 120, 34, IDC_SERVER_REMOVE);
  // With the id IDCANCEL the Esc key closes the window too, as the dialog manager turns it into
  // this command.
  list_look.add(window, L"BUTTON", text(t::kClose), WS_TABSTOP, 545, 260, 120, 34, IDCANCEL);
  list_look.add(window, L"STATIC", text(t::kNote), 0, 20, 308, 645, 26, 0);
  list_timer.start(window, kRefreshTimer, kRefreshMs);
  // Fills the list at once; the timer's first tick comes only after half a second.
  refresh_list(window);
}

bool handle_list_command(HWND window, int id)
{
  // Read before the edit dialog opens and used again after it. The modal dialog disables this
  // window meanwhile, so the user cannot select or remove another row under it.
  const int row = selected_row(window);
  // Tested ahead of the broadcast, so that the window can be closed while one runs.
  if (id == IDCANCEL) {
    EndDialog(window, 0);
    return true;
  }
  // Repeats the rule of refresh_buttons(), because a double click arrives here without a button
  // and a broadcast may have begun since the last refresh.
  if (broadcasting())
    return false;
  // The edit dialog's modal loop also delivers the start hotkey and OBS's stream events: a
  // broadcast that began while it was open fixes the servers all the same (its OK refuses).
  auto edited = [&](ServerSettings &server) { return edit_server(window, server) && !broadcasting(); };
  if (id == IDC_SERVER_ADD) {
    // The limit is checked before the dialog opens, so nobody fills in a server that cannot be
    // added.
    if (plugin_state().saved_settings.servers.size() >= kMaxOtherServers)
      throw TextError(servers_text::kFull);
    ServerSettings server;
    if (edited(server))
      change_servers([&](std::vector<ServerSettings> &servers) { servers.push_back(server); });
  } else if (id == IDC_SERVER_EDIT && row >= 0) {
    ServerSettings server = plugin_state().saved_settings.servers.at(size_t(row));
    if (edited(server))
      change_servers([&](std::vector<ServerSettings> &servers) { servers.at(size_t(row)) = server; });
  } else if (id == IDC_SERVER_REMOVE && row >= 0) {
    change_servers([&](std::vector<ServerSettings> &servers) { servers.erase(servers.begin() + row); });
  } else {
    return false;
  }
  // Shows the change without waiting for the timer. It also runs after a cancelled edit, where it
  // finds nothing new in the settings.
  refresh_list(window);
  return true;
}

INT_PTR handle_list_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  INT_PTR themed = FALSE;
  if (list_theme && list_theme->answer(window, message, wparam, lparam, nullptr, themed))
    return themed;
  switch (message) {
  case WM_INITDIALOG:
    SetWindowTextW(window, to_wide(text(servers_text::kWindowTitle)).c_str());
    create_list_controls(window);
    list_theme = std::make_unique<DialogTheme>();
    list_theme->apply(window, host_theme_is_dark());
    list_window = window;
    return TRUE;
  case kThemeChangedMessage:
    if (list_theme)
      list_theme->apply(window, host_theme_is_dark());
    // The edit dialog is a window of its own, and the settings dialog sends the message only to
    // this one, so it has to be passed on.
    if (edit_window)
      SendMessageW(edit_window, kThemeChangedMessage, 0, 0);
    return TRUE;
  case WM_COMMAND:
    return handle_list_command(window, LOWORD(wparam)) ? TRUE : FALSE;
  case WM_NOTIFY: {
    const auto *header = reinterpret_cast<const NMHDR *>(lparam);
    // Selecting a row and clearing the selection both report this code, so Edit and Remove follow
    // at once.
    if (header && header->idFrom == IDC_SERVER_LIST && header->code == LVN_ITEMCHANGED)
      refresh_buttons(window);
    // A double click on the empty area with no row selected gives row -1, which
    // handle_list_command() ignores.
    if (header && header->idFrom == IDC_SERVER_LIST && header->code == NM_DBLCLK)
      handle_list_command(window, IDC_SERVER_EDIT);
    return FALSE;
  }
  // Timer messages are also delivered by the edit dialog's modal loop, so the list stays current
  // behind it.
  case WM_TIMER:
    refresh_list(window);
    return TRUE;
  case WM_DPICHANGED:
    list_look.relayout(window, HIWORD(wparam), reinterpret_cast<const RECT *>(lparam));
    // Columns are no windows and are missing from the recorded controls, so their widths are set
    // separately. This has to follow relayout(), which brings in the new DPI that scaled() uses.
    for (int i = 0; i < int(std::size(kColumns)); ++i)
      SendMessageW(server_list(window), LVM_SETCOLUMNWIDTH, WPARAM(i), LPARAM(list_look.scaled(kColumns[i].width)));
    return TRUE;
  case WM_CLOSE:
    EndDialog(window, 0);
    return TRUE;
  case WM_DESTROY:
    // The variables outlive the window, so the timer, the font and the theme are released here and
    // the next opening starts afresh.
    list_timer.reset();
    list_look.reset();
    list_theme.reset();
    list_window = nullptr;
    return TRUE;
  default:
    return FALSE;
  }
}

INT_PTR CALLBACK list_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  return guarded_message(window, [&] { return handle_list_message(window, message, wparam, lparam); });
}

} // namespace

// Lets the settings dialog's side pass on theme changes and close the window from outside; null
// unless the list is open.
HWND other_servers_window()
{
  return list_window;
}

HWND other_server_edit_window()
{
  return edit_window;
}

void run_other_servers_dialog(HINSTANCE instance, HWND owner)
{
  // Registers the list-view class, which has to exist before WM_INITDIALOG creates the list.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
  alignas(4) EmptyDialogTemplate t{};
  t.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.header.cx = 350;
  t.header.cy = 200;
  // Blocks until the window is closed. No context is passed, as the window's state is in the list_
  // variables, which serve one window at a time.
  DialogBoxIndirectParamW(instance, &t.header, owner, list_procedure, 0);
}

} // namespace radio
