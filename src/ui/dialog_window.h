// SPDX-License-Identifier: GPL-2.0-or-later
// What the plug-in's windows share: controls made from a table at the window's DPI and laid out
// again when it changes, texts from the locale files, fitting the window into its monitor's work
// area, and the small item helpers. UI thread only.
#pragma once

#include "locale/locale_text.h"
#include "ui/dialog_controls.h"
#include "ui/win_handles.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>

namespace radio {

// A window's scale (its DPI / 96) and its one font.
struct WindowLayout {
  double scale = 1.0;
  FontHandle font;

  int scaled(int units) const { return static_cast<int>(units * scale); }
  // Takes `dpi` (0: 96) and makes the font for it.
  void set_dpi(UINT dpi);
};

// Creates the table's controls in `window` (texts from the locale files, drop-downs filled),
// sizes the window to width × height units and fits it into its monitor's work area.
void build_window(HWND window, const ControlTable &table, WindowLayout &layout, int width, int height);
// Lays out the controls again for `dpi` after the window moved to a monitor of another DPI: new
// font and positions; the window keeps its size in units and takes the system's suggested place
// (`suggested`, may be null), fitted into the work area.
void relayout_window(HWND window, const ControlTable &table, WindowLayout &layout, int width, int height, UINT dpi,
                     const RECT *suggested);

// The text of a locale key as UTF-16.
std::wstring wide_text(const char *key);
// Message box with a UTF-8 text and a caption from the locale files.
void show_message(HWND owner, const std::string &utf8, const char *caption_key, UINT type);
// One message of a dialog procedure: `handle()`'s result, or FALSE after an error box when it
// raised, so that no exception crosses into the system's code.
template <typename Handle>
INT_PTR guarded_message(HWND window, Handle &&handle) noexcept
{
  try {
    return handle();
  } catch (const std::exception &e) {
    show_message(window, e.what(), "Message.Caption", MB_OK | MB_ICONERROR);
  } catch (...) {
    show_message(window, text("Message.Unexpected"), "Message.Caption", MB_OK | MB_ICONERROR);
  }
  return FALSE;
}

std::wstring item_text(HWND dialog, int id);
// The number in a field; raises the number-field message when it does not read.
int32_t item_int(HWND dialog, int id);
// A number field that may be greyed: read as item_int when not; when greyed (the field plays no
// part), its number when it reads as one, else `kept`, never the number-field message.
int32_t item_int_unless_greyed(HWND dialog, int id, bool greyed, int32_t kept);
void set_item_int(HWND dialog, int id, int32_t value);
// Sets a control's text only when it changes, so that a timed refresh does not flicker.
void set_item_utf8(HWND dialog, int id, const std::string &text);
bool is_checked(HWND dialog, int id);
void set_checked(HWND dialog, int id, bool checked);
void enable_item(HWND dialog, int id, bool enabled);

} // namespace radio
