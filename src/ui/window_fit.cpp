// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/window_fit.h"

namespace radio {

namespace {

// The start of a span of `length` inside [low, high): kept when it fits, else moved in; low when
// it is longer than the range.
int fit_span(int start, int length, int low, int high)
{
  if (start + length > high)
    start = high - length;
  if (start < low)
    start = low;
  return start;
}

} // namespace

ScreenBox fit_into_work_area(const ScreenBox &window, const ScreenBox &work)
{
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  const int left = fit_span(window.left, width, work.left, work.right);
  const int top = fit_span(window.top, height, work.top, work.bottom);
  return {left, top, left + width, top + height};
}

} // namespace radio
