// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/icecast_window.h"

#include "icecast/icecast_target.h"
#include "locale/locale_text.h"
#include "settings/text_convert.h"
#include "ui/dialog_theme.h"
#include "ui/dialog_window.h"
#include "ui/obs_window.h"

#include <commctrl.h>

#include <exception>

namespace radio {

namespace {

// Runs a modal dialog that edits the caller's mount, user name and TLS flag. run_icecast_window
// keeps the state on its stack and publishes it through open_state before the dialog starts, so
// handle can reach it from the first message. WM_INITDIALOG copies the fields into the controls,
// and only IDOK copies them back.
struct EmptyDialogTemplate {
  DLGTEMPLATE header;
  // Zero in these three words means no menu, the standard dialog class and an empty title.
  WORD menu;
  WORD window_class;
  WORD title;
};

// Alive while the window is open. UI thread only.
struct IcecastWindowState {
  HWND window = nullptr;
  // Borrowed from the caller of run_icecast_window, which must keep it alive until the dialog
  // ends.
  IcecastFields *fields = nullptr;
  WindowLayout layout;
  DialogTheme theme;
};
IcecastWindowState *open_state = nullptr;

INT_PTR handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  IcecastWindowState *state = open_state;
  if (!state)
    return FALSE;
  INT_PTR themed = FALSE;
  if (state->theme.answer(window, message, wparam, lparam, nullptr, themed))
    return themed;
  switch (message) {
  case WM_INITDIALOG:
    state->window = window;
    SetWindowTextW(window, L"Tidecall");
    // The controls must exist before their texts are set and the theme is applied to them.
    build_window(window, icecast_window_controls(), state->layout, kIcecastWindowWidth, kIcecastWindowHeight);
    SetDlgItemTextW(window, IDC_ICECAST_MOUNT, to_wide(state->fields->mount).c_str());
    SetDlgItemTextW(window, IDC_ICECAST_USER, to_wide(state->fields->user).c_str());
    set_checked(window, IDC_ICECAST_TLS, state->fields->tls);
    state->theme.apply(window, host_theme_is_dark());
    return TRUE;
  case WM_COMMAND:
    if (LOWORD(wparam) == IDOK) {
      IcecastFields fields;
      fields.mount = to_utf8(item_text(window, IDC_ICECAST_MOUNT));
      fields.user = to_utf8(item_text(window, IDC_ICECAST_USER));
      fields.tls = is_checked(window, IDC_ICECAST_TLS);
      // The mount and the user name in the source's words; a placeholder stands for the
      // password, which lives in the settings dialog.
      IcecastTarget probe;
      probe.mount = fields.mount;
      probe.user = fields.user;
      probe.password = "-";
      // If this throws, the caller's fields stay unchanged and EndDialog is not reached, so the
      // window remains open behind the error box for correction.
      probe.validate();
      *state->fields = fields;
      EndDialog(window, IDOK);
      return TRUE;
    }
    if (LOWORD(wparam) == IDCANCEL) {
      EndDialog(window, IDCANCEL);
      return TRUE;
    }
    return FALSE;
  case kThemeChangedMessage:
    state->theme.apply(window, host_theme_is_dark());
    return TRUE;
  case WM_DPICHANGED:
    relayout_window(window, icecast_window_controls(), state->layout, kIcecastWindowWidth, kIcecastWindowHeight,
                    HIWORD(wparam), reinterpret_cast<const RECT *>(lparam));
    return TRUE;
  case WM_CLOSE:
    EndDialog(window, IDCANCEL);
    return TRUE;
  case WM_DESTROY:
    // Makes icecast_window() return null once the window is gone, even before the state itself is
    // withdrawn.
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

bool run_icecast_window(HINSTANCE instance, HWND owner, IcecastFields &fields)
{
  IcecastWindowState state;
  state.fields = &fields;
  IcecastWindowState *const previous = open_state;
  open_state = &state;
  // Windows requires DWORD alignment for the template. Its zeroed control count creates no
  // controls; build_window adds them.
  alignas(4) EmptyDialogTemplate dialog_template{};
  dialog_template.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  // These dialog units give only a starting size, which build_window replaces.
  dialog_template.header.cx = 240;
  dialog_template.header.cy = 125;
  const INT_PTR result = DialogBoxIndirectParamW(instance, &dialog_template.header, owner, procedure, 0);
  open_state = previous;
  // Cancelling, closing and a failure to create the dialog all come back as false.
  return result == IDOK;
}

HWND icecast_window()
{
  return open_state ? open_state->window : nullptr;
}

} // namespace radio
