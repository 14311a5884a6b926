// SPDX-License-Identifier: GPL-2.0-or-later
// Driving the installer's and the uninstaller's wizard (another process) from a test as a user
// would: finding its window and message boxes, reading and clicking its controls, and checking
// that every label's text fits the control that shows it. Test thread only.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace installer_window {

// A visible top-level dialog (class #32770) of process `pid` with a message-box text (0xFFFF),
// or null.
HWND message_box(DWORD pid);
// The wizard's main window of process `pid` (a visible #32770 with a Next button, id 1, and a
// page dialog inside), or null.
HWND wizard(DWORD pid);

// The text of a window of another process.
std::wstring text_of(HWND window);
// Texts of every visible descendant of `window`, in window order.
std::vector<std::wstring> texts(HWND window);
// The first visible descendant of `window` whose class is `class_name`, or null.
HWND find_child(HWND window, const wchar_t *class_name);
// A click on the wizard's button `id` (1 Next / Install / Close, 2 Cancel), posted.
void click(HWND wizard_window, int id);

// Labels and buttons of `window` (and its descendants) whose text does not fit the control, each
// as "text: needs W x H, has W x H". The texts are measured in the installer's fonts, as NSIS
// makes them for Japanese (ＭＳ Ｐゴシック 9 pt; 12 pt bold for the title of the welcome and
// finish pages, 9 pt bold for the header title) at `dpi`.
std::vector<std::string> clipped_labels(HWND window, UINT dpi);

} // namespace installer_window
