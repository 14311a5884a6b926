// SPDX-License-Identifier: GPL-2.0-or-later
// What the dialog must look like at a given DPI, checked against the real windows.
#pragma once

#include <windows.h>

namespace ui_test {

// Checks the dialog window, its font and every control (class, identifier, text, styles,
// rectangle, z-order = tab order, drop-down items) for scale dpi / 96. Records failures with
// gtest; call from the test thread while the dialog is open and idle with metadata off.
void check_layout(HWND dialog, UINT dpi);

} // namespace ui_test
