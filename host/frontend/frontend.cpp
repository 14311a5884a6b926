// SPDX-License-Identifier: GPL-2.0-or-later
// Stand-in for obs-frontend-api.dll: the Tools menu, frontend events, the main window and the
// host's user-interface thread. host_frontend_fire_event runs callbacks on the thread that asks;
// host_frontend_click_tools_item runs a Tools-menu item on the UI thread, as the real host runs it
// from its menu.
//
// Threads: the UI thread (host_ui_start) owns the main window and runs its message loop; any
// thread may hand it work through host_ui_call / host_ui_post. The registries below are guarded
// by frontend_mutex, the UI thread's handles by ui_mutex; neither is held while a callback runs.
#include "host_control.h"

#include <windows.h>

#include <obs-frontend-api.h>

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
struct tools_item {
  std::string name;
  obs_frontend_cb callback;
  void *data;
};
struct event_callback {
  obs_frontend_event_cb callback;
  void *data;
};
struct save_callback {
  obs_frontend_save_cb callback;
  void *data;
};
std::mutex frontend_mutex;
std::vector<tools_item> tools_items;
std::vector<event_callback> event_callbacks;
bool theme_dark = false;
std::vector<save_callback> save_callbacks;
void *main_window = nullptr;

// The UI thread.
constexpr UINT kRunMessage = WM_APP + 1; // wparam: function, lparam: context
const wchar_t *const kMainWindowClass = L"TidecallStandInMainWindow";
std::mutex ui_mutex;
std::thread ui_thread;
HWND ui_window = nullptr;
DWORD ui_thread_id = 0;

LRESULT CALLBACK main_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
  switch (message) {
  case kRunMessage:
    reinterpret_cast<host_ui_function>(wparam)(reinterpret_cast<void *>(lparam));
    return 0;
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  default:
    return DefWindowProcW(window, message, wparam, lparam);
  }
}

void run_ui_thread(std::promise<HWND> *ready) noexcept
{
  try {
    // OBS declares per-monitor (v2) DPI awareness in its manifest; the stand-in declares it for
    // the process when it still can, and for this thread in any case.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = main_window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    window_class.lpszClassName = kMainWindowClass;
    RegisterClassExW(&window_class);
    HWND window = CreateWindowExW(0, kMainWindowClass, L"OBS (stand-in host)", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ready->set_value(window);
    if (!window)
      return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  } catch (...) {
    // A callback that throws must not take the host down; the loop has ended then.
  }
}

void run_tools_item(void *context)
{
  std::unique_ptr<tools_item> item(static_cast<tools_item *>(context));
  if (item->callback)
    item->callback(item->data);
}

HWND current_ui_window()
{
  std::lock_guard<std::mutex> lock(ui_mutex);
  return ui_window;
}
// Removes the first registration of callback with private_data from `entries` (callers hold
// frontend_mutex); none is fine.
template <typename Entry, typename Callback>
void remove_registration(std::vector<Entry> &entries, Callback callback, void *private_data)
{
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->callback == callback && it->data == private_data) {
      entries.erase(it);
      return;
    }
}

} // namespace

extern "C" {

__declspec(dllexport) void obs_frontend_add_tools_menu_item(const char *name, obs_frontend_cb callback,
                                                            void *private_data)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  tools_items.push_back(tools_item{name ? name : "", callback, private_data});
}

__declspec(dllexport) void obs_frontend_add_event_callback(obs_frontend_event_cb callback, void *private_data)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  event_callbacks.push_back(event_callback{callback, private_data});
}

__declspec(dllexport) void obs_frontend_remove_event_callback(obs_frontend_event_cb callback, void *private_data)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  remove_registration(event_callbacks, callback, private_data);
}

__declspec(dllexport) void obs_frontend_add_save_callback(obs_frontend_save_cb callback, void *private_data)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  save_callbacks.push_back(save_callback{callback, private_data});
}

__declspec(dllexport) void obs_frontend_remove_save_callback(obs_frontend_save_cb callback, void *private_data)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  remove_registration(save_callbacks, callback, private_data);
}

__declspec(dllexport) void *obs_frontend_get_main_window_handle(void)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  return main_window;
}

__declspec(dllexport) bool obs_frontend_is_theme_dark(void)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  return theme_dark;
}

void host_frontend_set_theme_dark(int dark)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  theme_dark = dark != 0;
}

size_t host_frontend_tools_item_count(void)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  return tools_items.size();
}

int host_frontend_tools_item_name(size_t index, char *text, size_t size)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  if (index >= tools_items.size())
    return 0;
  if (text && size)
    snprintf(text, size, "%s", tools_items[index].name.c_str());
  return 1;
}

size_t host_frontend_event_callback_count(void)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  return event_callbacks.size();
}

void host_frontend_fire_event(int event)
{
  std::vector<event_callback> copy;
  {
    std::lock_guard<std::mutex> lock(frontend_mutex);
    copy = event_callbacks;
  }
  for (const event_callback &c : copy)
    c.callback(static_cast<enum obs_frontend_event>(event), c.data);
}

size_t host_frontend_save_callback_count(void)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  return save_callbacks.size();
}

void host_frontend_save(void)
{
  std::vector<save_callback> copy;
  {
    std::lock_guard<std::mutex> lock(frontend_mutex);
    copy = save_callbacks;
  }
  for (const save_callback &c : copy)
    c.callback(nullptr, true, c.data);
}

static void set_main_window(void *hwnd)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  main_window = hwnd;
}

void host_frontend_reset(void)
{
  std::lock_guard<std::mutex> lock(frontend_mutex);
  tools_items.clear();
  event_callbacks.clear();
  theme_dark = false;
  save_callbacks.clear();
}

int host_ui_start(void)
{
  std::lock_guard<std::mutex> lock(ui_mutex);
  if (ui_window)
    return 1;
  std::promise<HWND> ready;
  std::future<HWND> window = ready.get_future();
  ui_thread = std::thread(run_ui_thread, &ready);
  ui_window = window.get();
  if (!ui_window) {
    ui_thread.join();
    return 0;
  }
  ui_thread_id = GetWindowThreadProcessId(ui_window, nullptr);
  set_main_window(ui_window);
  return 1;
}

void host_ui_stop(void)
{
  HWND window;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(ui_mutex);
    if (!ui_window)
      return;
    window = ui_window;
    thread = std::move(ui_thread);
    ui_window = nullptr;
    ui_thread_id = 0;
  }
  set_main_window(nullptr);
  // DestroyWindow must run on the window's own thread; the loop then ends.
  SendMessageW(window, kRunMessage, reinterpret_cast<WPARAM>(+[](void *w) { DestroyWindow(static_cast<HWND>(w)); }),
               reinterpret_cast<LPARAM>(window));
  thread.join();
}

unsigned long host_ui_thread_id(void)
{
  std::lock_guard<std::mutex> lock(ui_mutex);
  return ui_thread_id;
}

int host_ui_call(host_ui_function function, void *context)
{
  HWND window = current_ui_window();
  if (!window)
    return 0;
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
    function(context);
  else
    SendMessageW(window, kRunMessage, reinterpret_cast<WPARAM>(function), reinterpret_cast<LPARAM>(context));
  return 1;
}

int host_ui_post(host_ui_function function, void *context)
{
  HWND window = current_ui_window();
  if (!window)
    return 0;
  return PostMessageW(window, kRunMessage, reinterpret_cast<WPARAM>(function), reinterpret_cast<LPARAM>(context)) ? 1
                                                                                                                  : 0;
}

int host_frontend_click_tools_item(size_t index)
{
  std::unique_ptr<tools_item> item;
  {
    std::lock_guard<std::mutex> lock(frontend_mutex);
    if (index >= tools_items.size())
      return 0;
    item = std::make_unique<tools_item>(tools_items[index]);
  }
  if (!host_ui_post(run_tools_item, item.get()))
    return 0;
  item.release(); // run_tools_item owns it now
  return 1;
}

} // extern "C"
