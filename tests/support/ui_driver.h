// SPDX-License-Identifier: GPL-2.0-or-later
// Driving real Win32 windows from the test thread while they run modally on the host's
// user-interface thread (host_ui_start), as a user drives them: typing into fields, clicking,
// reading what is shown, answering message boxes, and taking screenshots of a window's own pixels.
//
// Threads: every function is called on the test thread. Sent messages (texts, states) are handled
// by the UI thread's modal loops while the test thread waits; clicks are posted, because their
// handlers may open message boxes that wait for an answer.
#pragma once

#include "png_writer.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Runs `action` on the host's UI thread and waits for it.
void on_ui(const std::function<void()> &action);

// Returns once everything posted to the UI thread before the call has been handled, or a modal
// window opened by it is waiting for input. False when that takes longer than `limit`.
bool ui_settle(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// A click on control `id` of `dialog` (BM_CLICK, posted), then ui_settle.
void click(HWND dialog, int id);
// The same as keyboard or window-frame input: `message` posted to `window`, then ui_settle.
void post_and_settle(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);

std::wstring control_text(HWND dialog, int id);
void set_control_text(HWND dialog, int id, const std::wstring &text);
bool is_enabled(HWND dialog, int id);
bool is_checked(HWND dialog, int id);
// The text in `row`, `column` of the report-view list control `id` of `dialog`.
std::wstring list_cell(HWND dialog, int id, int row, int column);

struct MessageBoxInfo {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;
  HICON icon = nullptr; // null when the box shows no icon
};
// The message boxes open on thread `thread_id`: dialogs of class "#32770" that hold a text
// control 0xFFFF, other than `except`.
std::vector<MessageBoxInfo> message_boxes(DWORD thread_id, HWND except);
// Every top-level window of thread `thread_id`.
std::vector<HWND> thread_windows(DWORD thread_id);
// A visible top-level window of thread `thread_id` that holds a control `id` (a dialog known by
// one of its controls), once it shows; null when none has shown within `limit`.
HWND wait_for_window_with_control(DWORD thread_id, int id,
                                  std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
// Answers a message box with button `button` and waits until it has closed.
void answer(const MessageBoxInfo &box, int button = IDOK);
// The system icon a message box shows for MB_ICONERROR / MB_ICONWARNING.
HICON error_icon();
HICON warning_icon();

// The window's own pixels, frame included, read from its window device context.
RgbImage capture_window(HWND window);
// The part of `image` at (x, y) of size w × h.
RgbImage crop(const RgbImage &image, int x, int y, int width, int height);
// Writes `image` as a PNG file; false when the file cannot be written.
bool save_png(const RgbImage &image, const std::wstring &path);

} // namespace testing_support
