// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui_driver.h"

#include "test_support.h"

#include "ui_thread.h"

#include <commctrl.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace testing_support {

namespace {

// Drives the plug-in's dialogs from the test thread and takes pictures of them. Actions run on the
// UI thread through on_ui or are posted as window messages, and ui_settle then waits for a marker
// queued behind them, so their effects can be checked. Message boxes are found by enumerating a
// thread's windows, and answered by a posted command. Captures become RgbImage values that can be
// cropped and saved as PNG.
void run_function(void *context)
{
  (*static_cast<const std::function<void()> *>(context))();
}

// A manual-reset event, closed on scope exit.
class Event {
public:
  // Manual reset, initially unset: once signalled it stays so, even if the marker runs before the
  // wait begins.
  Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(handle_); }
  Event(const Event &) = delete;
  Event &operator=(const Event &) = delete;
  HANDLE get() const { return handle_; }

private:
  HANDLE handle_;
};

BOOL CALLBACK collect_box(HWND window, LPARAM context)
{
  auto *boxes = reinterpret_cast<std::vector<HWND> *>(context);
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  // The dialog class alone would also match ordinary dialogs; the box's text control, read again
  // in message_boxes, tells them apart.
  if (std::wstring(name) == L"#32770" && GetDlgItem(window, 0xFFFF))
    boxes->push_back(window);
  return TRUE;
}

BOOL CALLBACK collect_window(HWND window, LPARAM context)
{
  reinterpret_cast<std::vector<HWND> *>(context)->push_back(window);
  return TRUE;
}

BOOL CALLBACK find_icon(HWND child, LPARAM context)
{
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  // The type is a value within the style bits, so it is masked out and compared whole rather than
  // tested as a flag.
  if (_wcsicmp(name, L"Static") == 0 && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    *reinterpret_cast<HICON *>(context) = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    return FALSE;
  }
  return TRUE;
}

std::wstring window_text(HWND window)
{
  const int length = GetWindowTextLengthW(window);
  // One extra place for the terminating null that GetWindowTextW writes; the resize then cuts the
  // text to what was really copied.
  std::wstring text(size_t(length) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(window, &text[0], length + 1)));
  return text;
}

} // namespace

void on_ui(const std::function<void()> &action)
{
  // Passes the address of the caller's action, not a copy, so the action must stay alive until the
  // UI thread has run it.
  if (!ui_thread_call(run_function, const_cast<std::function<void()> *>(&action)))
    throw std::runtime_error("the host's UI thread does not run");
}

bool ui_settle(std::chrono::milliseconds limit)
{
  // A marker posted behind everything else; the UI thread's loops handle posts in order.
  auto event = std::make_shared<Event>();
  // The marker owns a reference of its own. If the wait below times out, the callback may still
  // run later, and the event must exist then.
  auto *keep = new std::shared_ptr<Event>(event);
  if (!ui_thread_post(
          [](void *context) {
            // Takes over the heap-allocated reference, so it is freed when the callback ends.
            std::unique_ptr<std::shared_ptr<Event>> marker(static_cast<std::shared_ptr<Event> *>(context));
            SetEvent((*marker)->get());
          },
          keep)) {
    // A refused post never runs the callback, so the reference is freed here.
    delete keep;
    return false;
  }
  return WaitForSingleObject(event->get(), DWORD(limit.count())) == WAIT_OBJECT_0;
}

void click(HWND dialog, int id)
{
  post_and_settle(GetDlgItem(dialog, id), BM_CLICK);
}

void post_and_settle(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  // Posted, not sent: a handler that opens a modal dialog would keep SendMessageW from returning
  // until that dialog closed.
  PostMessageW(window, message, wparam, lparam);
  ui_settle();
}

std::wstring control_text(HWND dialog, int id)
{
  return window_text(GetDlgItem(dialog, id));
}

std::wstring list_cell(HWND dialog, int id, int row, int column)
{
  wchar_t text[256] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  // Includes the terminating null, so longer cells are cut to 255 characters.
  item.cchTextMax = 256;
  SendMessageW(GetDlgItem(dialog, id), LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
  return text;
}

void set_control_text(HWND dialog, int id, const std::wstring &text)
{
  SetDlgItemTextW(dialog, id, text.c_str());
}

bool is_enabled(HWND dialog, int id)
{
  return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

bool is_checked(HWND dialog, int id)
{
  return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::vector<HWND> thread_windows(DWORD thread_id)
{
  std::vector<HWND> windows;
  EnumThreadWindows(thread_id, collect_window, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

HWND wait_for_window_with_control(DWORD thread_id, int id, std::chrono::milliseconds limit)
{
  HWND found = nullptr;
  wait_until(
      [&] {
        for (HWND window : thread_windows(thread_id))
          if (GetDlgItem(window, id) && IsWindowVisible(window))
            found = window;
        return found != nullptr;
      },
      limit);
  return found;
}

std::vector<MessageBoxInfo> message_boxes(DWORD thread_id, HWND except)
{
  std::vector<HWND> windows;
  EnumThreadWindows(thread_id, collect_box, reinterpret_cast<LPARAM>(&windows));
  std::vector<MessageBoxInfo> boxes;
  for (HWND w : windows) {
    if (w == except)
      continue;
    MessageBoxInfo box;
    box.window = w;
    box.caption = window_text(w);
    box.text = window_text(GetDlgItem(w, 0xFFFF));
    EnumChildWindows(w, find_icon, reinterpret_cast<LPARAM>(&box.icon));
    boxes.push_back(box);
  }
  return boxes;
}

void answer(const MessageBoxInfo &box, int button)
{
  // Has the form of the notification a real button click sends to its dialog, so `button` is the
  // control id, such as IDOK.
  PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  // Waits for the window to be gone before settling, so that code following the box has a chance
  // to run.
  wait_until([&] { return !IsWindow(box.window); }, std::chrono::seconds(10));
  ui_settle();
}

HICON error_icon()
{
  // A shared system icon: compare it with MessageBoxInfo::icon, but do not destroy it.
  return LoadIconW(nullptr, IDI_ERROR);
}

HICON warning_icon()
{
  return LoadIconW(nullptr, IDI_WARNING);
}

RgbImage capture_window(HWND window)
{
  RECT r{};
  GetWindowRect(window, &r);
  RgbImage image;
  image.width = r.right - r.left;
  image.height = r.bottom - r.top;
  // Covers the whole window with its frame and title bar, matching GetWindowRect above; GetDC
  // would start at the client area.
  HDC window_dc = GetWindowDC(window);
  HDC memory_dc = CreateCompatibleDC(window_dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  // A negative height puts the top row first, the order RgbImage uses.
  info.bmiHeader.biHeight = -image.height; // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory_dc, bitmap);
  BitBlt(memory_dc, 0, 0, image.width, image.height, window_dc, 0, 0, SRCCOPY);
  // GDI may batch drawing calls, so the copy has to be completed before the bits are read
  // directly.
  GdiFlush();
  image.rgb.resize(size_t(image.width) * image.height * 3);
  const uint8_t *bgra = static_cast<const uint8_t *>(bits);
  for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
    // Reorders blue, green, red, unused into RGB: bytes 10, 20, 30, 0 become 30, 20, 10. At 32
    // bits per pixel rows have no padding, so one index runs through the whole image.
    image.rgb[i * 3] = bgra[i * 4 + 2];
    image.rgb[i * 3 + 1] = bgra[i * 4 + 1];
    image.rgb[i * 3 + 2] = bgra[i * 4];
  }
  // A bitmap cannot be deleted while selected into a device context, so the old one goes back
  // first.
  SelectObject(memory_dc, previous);
  DeleteObject(bitmap);
  DeleteDC(memory_dc);
  ReleaseDC(window, window_dc);
  return image;
}

RgbImage crop(const RgbImage &image, int x, int y, int width, int height)
{
  RgbImage part;
  part.width = width;
  part.height = height;
  part.rgb.reserve(size_t(width) * height * 3);
  for (int row = y; row < y + height; ++row) {
    // There is no clipping: the rectangle must lie inside the image. For x = 2 and width = 3,
    // bytes 6 to 14 of each row are copied.
    const uint8_t *from = image.pixel(x, row);
    part.rgb.insert(part.rgb.end(), from, from + size_t(width) * 3);
  }
  return part;
}

bool save_png(const RgbImage &image, const std::wstring &path)
{
  return write_file(path, encode_png(image));
}

} // namespace testing_support
