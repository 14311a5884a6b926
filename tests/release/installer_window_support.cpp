// SPDX-License-Identifier: GPL-2.0-or-later
#include "installer_window.h"

#include "settings/text_convert.h"

#include <algorithm>
#include <iterator>

namespace installer_window {

namespace {

// A failed GetClassNameW leaves the zeroed buffer as it is, so the result is then an empty string,
// which equals none of the class names compared here.
std::wstring class_of(HWND window)
{
  wchar_t name[64] = {};
  GetClassNameW(window, name, int(std::size(name)));
  return name;
}

// Carries the query and its answer through EnumWindows's single LPARAM: find_top reads `pid` and
// `want_box` and sets `found`, which stays null when nothing matches.
struct TopSearch {
  DWORD pid;
  bool want_box;
  HWND found;
};

// Returning TRUE goes on to the next top-level window and FALSE ends the enumeration, so the first
// match wins.
BOOL CALLBACK find_top(HWND window, LPARAM param)
{
  auto *s = reinterpret_cast<TopSearch *>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != s->pid || class_of(window) != L"#32770" || !IsWindowVisible(window))
    return TRUE;
  const bool box = GetDlgItem(window, 0xFFFF) != nullptr;
  // A button with id 1 is not enough, since a message box's OK button has that id too; the nested
  // page dialog tells the wizard apart.
  const bool wizard = GetDlgItem(window, 1) != nullptr && find_child(window, L"#32770") != nullptr;
  if (s->want_box ? box : wizard && !box) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

// EnumChildWindows also visits children of children. The lambda must stay captureless to convert
// to the callback's function pointer, so the vector travels in the LPARAM.
std::vector<HWND> descendants(HWND window)
{
  std::vector<HWND> out;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        reinterpret_cast<std::vector<HWND> *>(param)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

// A visible control and all its parents up to the top visible too (a page not shown keeps its
// controls' own visible style).
bool shown(HWND window)
{
  return IsWindowVisible(window) != FALSE;
}

// The installer's font for control `id`, made in this process at `dpi`.
HFONT font_for(int id, UINT dpi)
{
  int points = 9, weight = FW_NORMAL;
  if (id == 1201) { // the title of the welcome and finish pages
    points = 12;
    weight = FW_BOLD;
  } else if (id == 1037) { // the header's title
    weight = FW_BOLD;
  }
  // A negative height asks for the character height without internal leading: 9 pt gives -12 at 96
  // DPI and -18 at 144. The caller must delete the font.
  return CreateFontW(-MulDiv(points, int(dpi), 72), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                     L"\xFF2D\xFF33 \xFF30\x30B4\x30B7\x30C3\x30AF"); // ＭＳ Ｐゴシック
}

} // namespace

HWND message_box(DWORD pid)
{
  TopSearch search{pid, true, nullptr};
  EnumWindows(find_top, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND wizard(DWORD pid)
{
  TopSearch search{pid, false, nullptr};
  EnumWindows(find_top, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring text_of(HWND window)
{
  wchar_t text[4096] = {};
  DWORD_PTR length = 0;
  // GetWindowTextW cannot read a control's text in another process, but WM_GETTEXT is marshalled
  // across. The time-out keeps a hung wizard from blocking the test for good.
  SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      &length);
  return std::wstring(text, std::min<size_t>(length, std::size(text) - 1));
}

std::vector<std::wstring> texts(HWND window)
{
  std::vector<std::wstring> out;
  for (HWND child : descendants(window))
    if (shown(child))
      out.push_back(text_of(child));
  return out;
}

HWND find_child(HWND window, const wchar_t *class_name)
{
  for (HWND child : descendants(window))
    if (IsWindowVisible(child) && class_of(child) == class_name)
      return child;
  return nullptr;
}

// Posting returns before the button has acted, so the caller must wait for the effect; a sent
// click would block while a modal box it opened is up.
void click(HWND wizard_window, int id)
{
  HWND button = GetDlgItem(wizard_window, id);
  PostMessageW(button, BM_CLICK, 0, 0);
}

std::vector<std::string> clipped_labels(HWND window, UINT dpi)
{
  std::vector<std::string> clipped;
  HDC dc = CreateCompatibleDC(nullptr);
  for (HWND control : descendants(window)) {
    if (!shown(control))
      continue;
    const std::wstring cls = class_of(control);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const std::wstring text = text_of(control);
    if (text.empty())
      continue;
    RECT have{};
    GetClientRect(control, &have);
    UINT format = DT_CALCRECT | DT_EXPANDTABS;
    int reserved = 0; // room the control keeps for itself beside the text
    if (cls == L"Static") {
      const LONG type = style & SS_TYPEMASK;
      // Other static types, such as icons and bitmaps, show no text to measure.
      if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE)
        continue;
      format |= (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) ? DT_SINGLELINE : DT_WORDBREAK;
      if (style & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    } else if (cls == L"Button") {
      const LONG type = style & BS_TYPEMASK;
      if (type == BS_OWNERDRAW || type == BS_GROUPBOX)
        continue;
      const bool box = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                       type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
      // At 144 DPI this reserves 26 pixels for a check box or radio button and 9 for a push
      // button.
      reserved = box ? MulDiv(17, int(dpi), 96) : MulDiv(6, int(dpi), 96);
      format |= (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    } else {
      continue;
    }
    HFONT font = font_for(GetDlgCtrlID(control), dpi);
    HGDIOBJ old = SelectObject(dc, font);
    // With DT_CALCRECT nothing is drawn: wrapped text grows `need.bottom` at this width, while a
    // single line, or a word too long to wrap, grows `need.right`.
    RECT need{0, 0, have.right - reserved, 0};
    DrawTextW(dc, text.c_str(), int(text.size()), &need, format);
    // A font must not be deleted while it is selected into a DC.
    SelectObject(dc, old);
    DeleteObject(font);
    // The reserved room is added back for the report: a 100-pixel check box at 96 DPI leaves 83
    // for text, so text 90 wide reads "needs 107", "has 100".
    if (need.right > have.right - reserved || need.bottom > have.bottom)
      clipped.push_back(radio::to_utf8(text) + ": needs " + std::to_string(need.right + reserved) + " x " +
                        std::to_string(need.bottom) + ", has " + std::to_string(have.right) + " x " +
                        std::to_string(have.bottom));
  }
  DeleteDC(dc);
  return clipped;
}

} // namespace installer_window
