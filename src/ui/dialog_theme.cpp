// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/dialog_theme.h"

#include <commctrl.h>
#include <obs-frontend-api.h>
#include <uxtheme.h>

namespace radio {

namespace {

// Near OBS's own dark theme.
constexpr COLORREF kDarkBackground = RGB(43, 43, 46);
constexpr COLORREF kDarkField = RGB(26, 26, 28);
constexpr COLORREF kDarkText = RGB(232, 232, 232);
constexpr COLORREF kDarkDisabledText = RGB(140, 140, 145);
constexpr COLORREF kDarkButton = RGB(62, 62, 68);
constexpr COLORREF kDarkButtonHot = RGB(78, 78, 86);
constexpr COLORREF kDarkButtonEdge = RGB(110, 110, 118);
constexpr COLORREF kLightWarning = RGB(200, 30, 30);
constexpr COLORREF kDarkWarning = RGB(255, 120, 110);
constexpr COLORREF kLightTrough = RGB(48, 48, 48);
constexpr COLORREF kDarkTrough = RGB(12, 12, 12);

// DWMWA_USE_IMMERSIVE_DARK_MODE: 20 from Windows 10 20H1, 19 before it.
constexpr DWORD kDarkModeAttribute = 20;
constexpr DWORD kDarkModeAttributeOld = 19;

// Looks the function up at run time, so a system without the library or the export just keeps its
// normal title bar. The newer attribute number is tried first and the older one only if that call
// fails.
void set_dark_title_bar(HWND window, bool dark)
{
  HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!dwm)
    return;
  using SetAttribute = HRESULT(WINAPI *)(HWND, DWORD, LPCVOID, DWORD);
  if (auto set =
          reinterpret_cast<SetAttribute>(reinterpret_cast<void *>(GetProcAddress(dwm, "DwmSetWindowAttribute")))) {
    const BOOL value = dark ? TRUE : FALSE;
    if (FAILED(set(window, kDarkModeAttribute, &value, sizeof value)))
      set(window, kDarkModeAttributeOld, &value, sizeof value);
  }
  FreeLibrary(dwm);
}

// Ignores case, as window class names do. If the name cannot be read, the zeroed buffer stays
// empty and matches none of the classes asked for here.
bool is_class(HWND window, const wchar_t *name)
{
  wchar_t found[32] = {};
  GetClassNameW(window, found, 32);
  return _wcsicmp(found, name) == 0;
}

} // namespace

DialogTheme::DialogTheme()
    : dark_background_(CreateSolidBrush(kDarkBackground)), dark_field_(CreateSolidBrush(kDarkField)),
      light_background_(GetSysColorBrush(COLOR_BTNFACE))
{
}

DialogTheme::~DialogTheme()
{
  // Only the two brushes made by CreateSolidBrush are deleted; light_background_ comes from
  // GetSysColorBrush and belongs to the system.
  DeleteObject(dark_background_);
  DeleteObject(dark_field_);
}

void DialogTheme::apply(HWND window, bool dark)
{
  // Stored before the repaint at the end, because the colour messages that the repaint causes read
  // it in control_colour.
  dark_ = dark;
  set_dark_title_bar(window, dark);
  // Visual styles draw check boxes and buttons in the light theme's colours whatever the colour
  // messages say: dark controls go without them (Windows' own dark variants where it has them).
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (is_class(c, L"Button") || is_class(c, L"ComboBox") || is_class(c, L"Edit")) {
      // The button type sits in the low style bits: BS_PUSHBUTTON is 0 and BS_DEFPUSHBUTTON is 1,
      // so check boxes, with higher values, are not push buttons.
      const bool push = is_class(c, L"Button") && (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) <= BS_DEFPUSHBUTTON;
      // Null names bring back the default theme, which undoes an earlier dark setting when the
      // theme changes while the window is open.
      if (!dark)
        SetWindowTheme(c, nullptr, nullptr);
      else if (push)
        SetWindowTheme(c, L"DarkMode_Explorer", nullptr);
      else if (is_class(c, L"Button"))
        SetWindowTheme(c, L"", L"");
      else
        SetWindowTheme(c, L"DarkMode_CFD", nullptr);
    }
  }
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!is_class(c, WC_LISTVIEWW))
      continue;
    // A list draws its own rows: its colours are set on it (the system's own in the light theme).
    SendMessageW(c, LVM_SETBKCOLOR, 0, dark ? kDarkField : CLR_DEFAULT);
    SendMessageW(c, LVM_SETTEXTBKCOLOR, 0, dark ? kDarkField : GetSysColor(COLOR_WINDOW));
    SendMessageW(c, LVM_SETTEXTCOLOR, 0, dark ? kDarkText : GetSysColor(COLOR_WINDOWTEXT));
    SetWindowTheme(c, dark ? L"DarkMode_Explorer" : nullptr, nullptr);
    // The header is a child of the list, not of the window, so this walk over direct children does
    // not reach it.
    if (HWND header = reinterpret_cast<HWND>(SendMessageW(c, LVM_GETHEADER, 0, 0)))
      SetWindowTheme(header, dark ? L"DarkMode_ItemsView" : nullptr, nullptr);
  }
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

HBRUSH DialogTheme::control_colour(UINT message, HDC dc, HWND control, const int *warning_ids) const
{
  bool warning = false;
  const int id = GetDlgCtrlID(control);
  // The list may be null. Since 0 ends it, controls with identifier 0 cannot be given the warning
  // colour.
  for (const int *w = warning_ids; w && *w; ++w)
    warning = warning || id == *w;
  if (!dark_) {
    if (!warning || message != WM_CTLCOLORSTATIC)
      return nullptr;
    SetTextColor(dc, kLightWarning);
    SetBkMode(dc, TRANSPARENT);
    return light_background_;
  }
  // Disabled and read-only edit controls send WM_CTLCOLORSTATIC instead, so they get the dialog's
  // background rather than the field colour.
  const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
  // For WM_CTLCOLORDLG the handle is the dialog itself, which counts as enabled even while a modal
  // window disables it.
  const bool enabled = message == WM_CTLCOLORDLG || IsWindowEnabled(control);
  // The warning colour wins over the disabled one.
  SetTextColor(dc, warning ? kDarkWarning : enabled ? kDarkText : kDarkDisabledText);
  SetBkColor(dc, field ? kDarkField : kDarkBackground);
  if (!field)
    SetBkMode(dc, TRANSPARENT);
  return field ? dark_field_ : dark_background_;
}

bool DialogTheme::answer(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const int *warning_ids,
                         INT_PTR &result) const
{
  switch (message) {
  case WM_CTLCOLORDLG:
  case WM_CTLCOLORSTATIC:
  case WM_CTLCOLOREDIT:
  case WM_CTLCOLORBTN:
  case WM_CTLCOLORLISTBOX:
    // In the light theme the brush can be null; the resulting 0, returned from a dialog procedure,
    // leaves the colours to the default handling.
    result = reinterpret_cast<INT_PTR>(
        control_colour(message, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam), warning_ids));
    return true;
  case WM_NOTIFY: {
    const auto *header = reinterpret_cast<const NMHDR *>(lparam);
    // Custom draw from other classes, such as list views, is left unanswered so that the caller
    // can handle it.
    if (!header || header->code != NM_CUSTOMDRAW || !is_class(header->hwndFrom, L"Button"))
      return false;
    // A dialog procedure's return value only says that WM_NOTIFY was handled. The drawing code
    // reaches the button through DWLP_MSGRESULT, with TRUE as the procedure's answer.
    SetWindowLongPtrW(window, DWLP_MSGRESULT, draw_push_button(*header));
    result = TRUE;
    return true;
  }
  default:
    return false;
  }
}

LRESULT DialogTheme::draw_push_button(const NMHDR &header) const
{
  if (!dark_ || header.code != NM_CUSTOMDRAW || !is_class(header.hwndFrom, L"Button") ||
      (GetWindowLongW(header.hwndFrom, GWL_STYLE) & BS_TYPEMASK) > BS_DEFPUSHBUTTON)
    return CDRF_DODEFAULT;
  // The cast relies on NMHDR being the first member of NMCUSTOMDRAW, and on the code check above.
  const auto &draw = reinterpret_cast<const NMCUSTOMDRAW &>(header);
  // The whole button is painted in this first stage, and CDRF_SKIPDEFAULT then stops the control
  // from drawing over it.
  if (draw.dwDrawStage != CDDS_PREPAINT)
    return CDRF_DODEFAULT;
  HDC dc = draw.hdc;
  RECT r = draw.rc;
  const bool disabled = (draw.uItemState & CDIS_DISABLED) != 0;
  // A pressed button shares the hover colour.
  const bool hot = (draw.uItemState & (CDIS_HOT | CDIS_SELECTED)) != 0;
  HBRUSH edge = CreateSolidBrush(kDarkButtonEdge);
  HBRUSH face = CreateSolidBrush(hot ? kDarkButtonHot : kDarkButton);
  FillRect(dc, &r, face);
  FrameRect(dc, &r, edge);
  DeleteObject(face);
  DeleteObject(edge);
  wchar_t label[256] = {};
  GetWindowTextW(header.hwndFrom, label, 256);
  // The previous font is selected back below, because the device context belongs to the control.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(header.hwndFrom, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, disabled ? kDarkDisabledText : kDarkText);
  // DT_VCENTER works only together with DT_SINGLELINE. An ampersand in the label underlines the
  // next character as its access key.
  DrawTextW(dc, label, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, old);
  if (draw.uItemState & CDIS_FOCUS) {
    InflateRect(&r, -3, -3);
    DrawFocusRect(dc, &r);
  }
  return CDRF_SKIPDEFAULT;
}

COLORREF DialogTheme::meter_trough() const
{
  return dark_ ? kDarkTrough : kLightTrough;
}

COLORREF DialogTheme::warning_text() const
{
  return dark_ ? kDarkWarning : kLightWarning;
}

bool host_theme_is_dark()
{
  return obs_frontend_is_theme_dark();
}

} // namespace radio
