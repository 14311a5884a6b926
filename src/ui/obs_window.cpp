// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/obs_window.h"

#include "locale/locale_text.h"
#include "plugin/plugin_state.h"
#include "settings/text_convert.h"
#include "ui/dialog_theme.h"
#include "ui/dialog_window.h"

#include <shlobj.h>

#include <commctrl.h>

#include <exception>
#include <vector>

namespace radio {

namespace {

// Runs a modal window with two kinds of settings: the follow box is saved as soon as it is
// clicked, while the archive box and folder are copied into the caller's `ArchiveChoice` on
// closing. `run_obs_window` publishes its stack-held state through `open_state`, which `handle`
// and `obs_window` read. A timer calls `refresh` to lock the archive controls during a broadcast
// and to update the status line.
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 500;

struct EmptyDialogTemplate {
  DLGTEMPLATE header;
  WORD menu;
  WORD window_class;
  WORD title;
};

// Alive while the window is open. UI thread only.
struct ObsWindowState {
  // Set in WM_INITDIALOG and cleared in WM_DESTROY, so `obs_window` hands out the handle just
  // between those two.
  HWND window = nullptr;
  ArchiveChoice *choice = nullptr;
  WindowLayout layout;
  DialogTheme theme;
  WindowTimer refresh_timer;
};
ObsWindowState *open_state = nullptr;

void refresh(HWND window)
{
  const Broadcaster *broadcaster = plugin_state().broadcaster.get();
  const bool running = broadcaster && broadcaster->view().running();
  enable_item(window, IDC_ARCHIVE_ENABLED, !running);
  // The folder and its button need both an idle broadcaster and a ticked box; with the box ticked
  // during a broadcast this is still false.
  const bool archive = !running && is_checked(window, IDC_ARCHIVE_ENABLED);
  for (int id : {IDC_ARCHIVE_FOLDER, IDC_ARCHIVE_BROWSE})
    enable_item(window, id, archive);
  // Without a broadcaster the status text is left as it is.
  if (broadcaster)
    set_item_utf8(window, IDC_ARCHIVE_STATUS, broadcaster->view().archive_status());
}

// The follow box was clicked: saved at once, idle or broadcasting, since it is read when OBS's
// stream starts or stops, not by the dialog's start. A failure puts the check mark back.
void switch_follow(HWND window)
{
  PluginState &state = plugin_state();
  try {
    // The change is made on a copy and stored after the save. If the save throws, `saved_settings`
    // still holds the old value, which the handler below uses to restore the box.
    Settings s = state.saved_settings;
    s.follow_obs_stream = is_checked(window, IDC_FOLLOW_OBS);
    save_plugin_settings(s);
    state.saved_settings = s;
  } catch (...) {
    set_checked(window, IDC_FOLLOW_OBS, state.saved_settings.follow_obs_stream);
    // Passed on so that `guarded_message` tells the user why the box went back.
    throw;
  }
}

// 参照…: the system's folder picker; the choice goes into the field.
void browse_archive_folder(HWND window)
{
  // The new-style folder picker needs COM in a single-threaded apartment. The result is kept
  // because only a successful call, S_FALSE included, must be balanced by `CoUninitialize`.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring title = wide_text("Obs.BrowseTitle");
  BROWSEINFOW info{};
  info.hwndOwner = window;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  // Null means the picker was cancelled; the field then keeps its text.
  if (chosen) {
    // Much longer than MAX_PATH, and the real size is passed on, so long paths fit.
    std::vector<wchar_t> path(32768);
    if (SHGetPathFromIDListEx(chosen, path.data(), DWORD(path.size()), GPFIDL_DEFAULT))
      SetDlgItemTextW(window, IDC_ARCHIVE_FOLDER, path.data());
    // The caller owns the returned id list and must free it, even when it has no file system path.
    CoTaskMemFree(chosen);
  }
  if (SUCCEEDED(com))
    CoUninitialize();
}

// Copies the archive controls into the caller's choice. Both ways of closing call it, so there is
// no way to discard the edits here.
void keep_choice(HWND window, ObsWindowState &state)
{
  state.choice->enabled = is_checked(window, IDC_ARCHIVE_ENABLED);
  state.choice->folder = to_utf8(item_text(window, IDC_ARCHIVE_FOLDER));
}

INT_PTR handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  ObsWindowState *state = open_state;
  if (!state)
    return FALSE;
  INT_PTR themed = FALSE;
  if (state->theme.answer(window, message, wparam, lparam, nullptr, themed))
    return themed;
  switch (message) {
  case WM_INITDIALOG:
    state->window = window;
    SetWindowTextW(window, L"Tidecall");
    build_window(window, obs_window_controls(), state->layout, kObsWindowWidth, kObsWindowHeight);
    set_checked(window, IDC_FOLLOW_OBS, plugin_state().saved_settings.follow_obs_stream);
    set_checked(window, IDC_ARCHIVE_ENABLED, state->choice->enabled);
    SetDlgItemTextW(window, IDC_ARCHIVE_FOLDER, to_wide(state->choice->folder).c_str());
    state->theme.apply(window, host_theme_is_dark());
    // Started once the controls exist; the direct `refresh` after it saves waiting 500 ms for the
    // first correct state.
    state->refresh_timer.start(window, kRefreshTimer, kRefreshMs);
    refresh(window);
    return TRUE;
  case WM_COMMAND: {
    const int id = LOWORD(wparam);
    const int notification = HIWORD(wparam);
    if (id == IDCANCEL) {
      keep_choice(window, *state);
      EndDialog(window, 0);
      return TRUE;
    }
    if (id == IDC_FOLLOW_OBS && notification == BN_CLICKED) {
      switch_follow(window);
      return TRUE;
    }
    if (id == IDC_ARCHIVE_ENABLED && notification == BN_CLICKED) {
      // Ticking or clearing the box unlocks or locks the folder controls at once.
      refresh(window);
      return TRUE;
    }
    if (id == IDC_ARCHIVE_BROWSE && notification == BN_CLICKED) {
      browse_archive_folder(window);
      return TRUE;
    }
    return FALSE;
  }
  case WM_TIMER:
    refresh(window);
    return TRUE;
  case kThemeChangedMessage:
    state->theme.apply(window, host_theme_is_dark());
    return TRUE;
  case WM_DPICHANGED:
    relayout_window(window, obs_window_controls(), state->layout, kObsWindowWidth, kObsWindowHeight, HIWORD(wparam),
                    reinterpret_cast<const RECT *>(lparam));
    return TRUE;
  case WM_CLOSE:
    keep_choice(window, *state);
    EndDialog(window, 0);
    return TRUE;
  case WM_DESTROY:
    // The timer is stopped while its window handle is still valid.
    state->refresh_timer.reset();
    state->window = nullptr;
    return TRUE;
  default:
    return FALSE;
  }
}

INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  return guarded_message(window, [&] { return handle(window, message, wparam, lparam); });
}

} // namespace

void run_obs_window(HWND owner, ArchiveChoice &choice)
{
  // A second call while the window is open returns without touching `choice`.
  if (open_state)
    return;
  ObsWindowState state;
  state.choice = &choice;
  open_state = &state;
  alignas(4) EmptyDialogTemplate dialog_template{};
  dialog_template.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  dialog_template.header.cx = 300;
  dialog_template.header.cy = 160;
  DialogBoxIndirectParamW(plugin_state().module_handle, &dialog_template.header, owner, procedure, 0);
  open_state = nullptr;
}

HWND obs_window()
{
  return open_state ? open_state->window : nullptr;
}

} // namespace radio
