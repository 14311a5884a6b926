// SPDX-License-Identifier: GPL-2.0-or-later
// Where a window goes on its monitor. Pure logic: no Windows header, so it also builds natively.
#pragma once

namespace radio {

struct ScreenBox {
  int left, top, right, bottom;
};

// `window` moved as little as possible to lie inside `work` (the monitor's work area). A window
// taller than the work area goes to its top, so that its title bar and its upper part, which
// holds the start and stop buttons, stay reachable; one wider goes to its left edge. The size
// never changes.
ScreenBox fit_into_work_area(const ScreenBox &window, const ScreenBox &work);

} // namespace radio
