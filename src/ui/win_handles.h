// SPDX-License-Identifier: GPL-2.0-or-later
// Small owners of the dialog's GDI font, brushes and timers. Copying is deleted: one owner each.
#pragma once

#include <windows.h>

namespace radio {

// A GDI font, deleted by reset() or the destructor.
class FontHandle {
public:
  FontHandle() = default;
  ~FontHandle() { reset(); }
  FontHandle(const FontHandle &) = delete;
  FontHandle &operator=(const FontHandle &) = delete;

  // Deletes the font held, then takes `font` (may be null).
  void reset(HFONT font = nullptr)
  {
    if (font_)
      DeleteObject(font_);
    font_ = font;
  }
  HFONT get() const { return font_; }

private:
  HFONT font_ = nullptr;
};

// A solid GDI brush of one colour, deleted by the destructor.
class SolidBrush {
public:
  explicit SolidBrush(COLORREF colour) : brush_(CreateSolidBrush(colour)) {}
  ~SolidBrush()
  {
    if (brush_)
      DeleteObject(brush_);
  }
  SolidBrush(const SolidBrush &) = delete;
  SolidBrush &operator=(const SolidBrush &) = delete;
  HBRUSH get() const { return brush_; }

private:
  HBRUSH brush_;
};

// A window timer, killed by reset() or the destructor. Use on the window's thread.
class WindowTimer {
public:
  WindowTimer() = default;
  ~WindowTimer() { reset(); }
  WindowTimer(const WindowTimer &) = delete;
  WindowTimer &operator=(const WindowTimer &) = delete;

  // Kills the timer held, then starts timer `id` of `window` (no timer procedure: the window
  // receives WM_TIMER). False when the system refuses.
  bool start(HWND window, UINT_PTR id, UINT period_ms)
  {
    reset();
    if (!SetTimer(window, id, period_ms, nullptr))
      return false;
    window_ = window;
    id_ = id;
    return true;
  }
  void reset()
  {
    if (window_)
      KillTimer(window_, id_);
    window_ = nullptr;
  }

private:
  HWND window_ = nullptr;
  UINT_PTR id_ = 0;
};

} // namespace radio
