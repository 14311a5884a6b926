// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/dialog_window.h"

#include "locale/text_error.h"
#include "plugin/plugin_state.h"
#include "settings/text_convert.h"
#include "ui/dialog_text.h"
#include "ui/window_fit.h"

#include <stdexcept>
#include <vector>

namespace radio {

// Creates a window's controls from a table at the window's DPI, lays them out again when that DPI
// changes, and moves text, numbers and check marks between controls and the program. build_window
// and relayout_window both call set_dpi first, since the later positions and WM_SETFONT calls read
// its scale and font, and both finish by fitting the window into the work area. Number fields pass
// from item_text through parse_item_int to item_int, which throws TextError; a procedure run under
// guarded_message turns that into a box from show_message.
void WindowLayout::set_dpi(UINT dpi)
{
  // At 144 DPI the scale is 1.5, so the 16-unit font is requested as -24; the negative height
  // selects character height instead of cell height.
  scale = (dpi ? dpi : 96) / 96.0;
  font.reset(CreateFontW(-scaled(kFontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                         L"Yu Gothic UI"));
}

namespace {

void fit_to_work_area(HWND window)
{
  RECT r{};
  GetWindowRect(window, &r);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  const RECT &w = monitor.rcWork;
  const ScreenBox fitted = fit_into_work_area({r.left, r.top, r.right, r.bottom}, {w.left, w.top, w.right, w.bottom});
  // The zero width and height passed below are ignored because of SWP_NOSIZE; a window that
  // already fits is not moved.
  if (fitted.left != r.left || fitted.top != r.top)
    SetWindowPos(window, nullptr, fitted.left, fitted.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

void build_window(HWND window, const ControlTable &table, WindowLayout &layout, int width, int height)
{
  layout.set_dpi(GetDpiForWindow(window));
  SetWindowPos(window, nullptr, 0, 0, layout.scaled(width), layout.scaled(height), SWP_NOMOVE | SWP_NOZORDER);
  HINSTANCE instance = plugin_state().module_handle;
  for (size_t i = 0; i < table.count; ++i) {
    const ControlSpec &c = table.controls[i];
    const bool edit = std::wstring(c.window_class) == L"EDIT";
    const std::wstring label = c.text_key ? wide_text(c.text_key) : std::wstring();
    HWND control =
        CreateWindowExW(edit ? WS_EX_CLIENTEDGE : 0, c.window_class, label.c_str(), c.style | WS_CHILD | WS_VISIBLE,
                        layout.scaled(c.x), layout.scaled(c.y), layout.scaled(c.width), layout.scaled(c.height), window,
                        reinterpret_cast<HMENU>(INT_PTR(c.id)), instance, nullptr);
    SendMessageW(control, WM_SETFONT, WPARAM(layout.font.get()), TRUE);
    if (edit)
      SendMessageW(control, EM_LIMITTEXT, kEditLimit, 0);
    // The item list ends at a null pointer. A combo box whose id dropdown_items does not know,
    // such as IDC_KIND, is left empty here.
    if (const wchar_t *const *items = dropdown_items(c.id))
      for (; *items; ++items)
        SendMessageW(control, CB_ADDSTRING, 0, LPARAM(*items));
  }
  fit_to_work_area(window);
}

void relayout_window(HWND window, const ControlTable &table, WindowLayout &layout, int width, int height, UINT dpi,
                     const RECT *suggested)
{
  layout.set_dpi(dpi);
  RECT place{};
  // Only the left and top of this rectangle are used; the size comes from the units, so 910 units
  // become 1365 pixels at 144 DPI.
  if (suggested)
    place = *suggested;
  else
    GetWindowRect(window, &place);
  SetWindowPos(window, nullptr, place.left, place.top, layout.scaled(width), layout.scaled(height),
               SWP_NOZORDER | SWP_NOACTIVATE);
  // The children in creation order are the table's rows in order.
  size_t i = 0;
  // Pairing goes by position because many labels share id 0 and cannot be looked up by id.
  // SWP_NOZORDER keeps the sibling order intact for this walk and for the next one.
  for (HWND c = GetWindow(window, GW_CHILD); c && i < table.count; c = GetWindow(c, GW_HWNDNEXT), ++i) {
    const ControlSpec &spec = table.controls[i];
    SetWindowPos(c, nullptr, layout.scaled(spec.x), layout.scaled(spec.y), layout.scaled(spec.width),
                 layout.scaled(spec.height), SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(c, WM_SETFONT, WPARAM(layout.font.get()), TRUE);
  }
  fit_to_work_area(window);
  InvalidateRect(window, nullptr, TRUE);
}

std::wstring wide_text(const char *key)
{
  try {
    // When the lookup or conversion throws, the key itself is shown, so a caption or label still
    // says something.
    return to_wide(text(key));
  } catch (...) {
    return to_wide(key);
  }
}

void show_message(HWND owner, const std::string &utf8, const char *caption_key, UINT type)
{
  std::wstring body;
  try {
    body = to_wide(utf8);
  } catch (...) {
    body = wide_text("Message.Unexpected");
  }
  MessageBoxW(owner, body.c_str(), wide_text(caption_key).c_str(), type);
}

std::wstring item_text(HWND dialog, int id)
{
  HWND control = GetDlgItem(dialog, id);
  const int length = control ? GetWindowTextLengthW(control) : 0;
  // A missing control reads like an empty one, which item_int then reports as an unreadable
  // number.
  if (length <= 0)
    return std::wstring();
  std::vector<wchar_t> buffer(size_t(length) + 1);
  const int copied = GetWindowTextW(control, buffer.data(), length + 1);
  // The reported length may exceed the real one, so the string is cut to the count actually
  // copied.
  return std::wstring(buffer.data(), copied > 0 ? size_t(copied) : 0);
}

int32_t item_int(HWND dialog, int id)
{
  const std::optional<int32_t> value = parse_item_int(item_text(dialog, id));
  if (!value)
    throw TextError("Message.NumberField");
  return *value;
}

int32_t item_int_unless_greyed(HWND dialog, int id, bool greyed, int32_t kept)
{
  // With kept at 8000, a greyed field holding "abc" gives 8000 and one holding "90" gives 90; when
  // not greyed, "abc" throws.
  return greyed ? parse_item_int(item_text(dialog, id)).value_or(kept) : item_int(dialog, id);
}

void set_item_int(HWND dialog, int id, int32_t value)
{
  SetDlgItemTextW(dialog, id, std::to_wstring(value).c_str());
}

void set_item_utf8(HWND dialog, int id, const std::string &utf8)
{
  const std::wstring wide = to_wide(utf8);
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

} // namespace radio
