// SPDX-License-Identifier: GPL-2.0-or-later
// The colours of the plug-in's windows, following OBS's theme: light (the system's own dialog
// colours) or dark (dark backgrounds and light text through the control-colour messages, a dark
// title bar where Windows has one, and controls without the light visual style). UI thread only;
// one per window, copying deleted.
#pragma once

#include <windows.h>

namespace radio {

class DialogTheme {
public:
  DialogTheme();
  ~DialogTheme();
  DialogTheme(const DialogTheme &) = delete;
  DialogTheme &operator=(const DialogTheme &) = delete;

  // Takes the theme (dark or not) for `window` and its controls and repaints them.
  void apply(HWND window, bool dark);
  bool dark() const { return dark_; }

  // Answers a WM_CTLCOLOR* message (dialog, static, edit, button, list box): the brush to paint
  // with, or null when the system's default serves. Controls named in `warning_ids` (ends at 0)
  // get the warning colour.
  HBRUSH control_colour(UINT message, HDC dc, HWND control, const int *warning_ids) const;

  // Answers a push button's NM_CUSTOMDRAW: in the dark theme the button is drawn here (dark face,
  // light label) and the result is CDRF_SKIPDEFAULT; otherwise CDRF_DODEFAULT.
  LRESULT draw_push_button(const NMHDR &header) const;

  // Answers the theme's messages for a dialog procedure: WM_CTLCOLOR* (controls named in
  // `warning_ids`, ending at 0 or null, in the warning colour) and a push button's NM_CUSTOMDRAW.
  // True when `message` was one of them; `result` is then the procedure's answer.
  bool answer(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const int *warning_ids, INT_PTR &result) const;

  // Colours the dialog draws itself: the level meter's empty part, the warning text.
  COLORREF meter_trough() const;
  COLORREF warning_text() const;

private:
  bool dark_ = false;
  HBRUSH dark_background_;
  HBRUSH dark_field_;
  HBRUSH light_background_;
};

// Whether OBS's theme is dark (obs_frontend_is_theme_dark).
bool host_theme_is_dark();

} // namespace radio
