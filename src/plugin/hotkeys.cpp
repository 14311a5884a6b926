// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/hotkeys.h"

#include "locale/locale_text.h"

#include <atomic>
#include <utility>

namespace radio {

namespace {

const wchar_t *const kWindowClass = L"TidecallHotkeyWindow";
constexpr UINT kHotkeyMessage = WM_APP + 24; // wparam: Action

enum Action : WPARAM { kStart = 1, kStop = 2 };

const char *const kStartKey = "hotkey_start";
const char *const kStopKey = "hotkey_stop";

// UI thread, except `window`, which the hotkey callback reads on the host's hotkey thread.
std::atomic<HWND> window{nullptr};
HINSTANCE window_instance = nullptr;
std::function<void()> start_action;
std::function<void()> stop_action;

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
  if (message != kHotkeyMessage)
    return DefWindowProcW(hwnd, message, wparam, lparam);
  try {
    if (wparam == kStart && start_action)
      start_action();
    else if (wparam == kStop && stop_action)
      stop_action();
  } catch (...) {
    // The actions report their own errors; nothing may reach the host's message loop.
  }
  return 0;
}

// The host's hotkey thread: a press becomes a message for the UI thread; the release is ignored.
void on_hotkey(void *data, obs_hotkey_id, obs_hotkey_t *, bool pressed)
{
  if (!pressed)
    return;
  if (HWND target = window.load(std::memory_order_acquire))
    PostMessageW(target, kHotkeyMessage, reinterpret_cast<WPARAM>(data), 0);
}

class HostArray {
public:
  explicit HostArray(obs_data_array_t *array) : array_(array) {}
  ~HostArray()
  {
    if (array_)
      obs_data_array_release(array_);
  }
  HostArray(const HostArray &) = delete;
  HostArray &operator=(const HostArray &) = delete;
  obs_data_array_t *get() const { return array_; }

private:
  obs_data_array_t *array_;
};

} // namespace

bool PluginHotkeys::register_all(HINSTANCE instance, std::function<void()> on_start, std::function<void()> on_stop)
{
  unregister_all();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  HWND created = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!created) {
    UnregisterClassW(kWindowClass, instance);
    return false;
  }
  window_instance = instance;
  start_action = std::move(on_start);
  stop_action = std::move(on_stop);
  window.store(created, std::memory_order_release);
  start_id_ = obs_hotkey_register_frontend("tidecall.start", text("Hotkey.Start").c_str(), on_hotkey,
                                           reinterpret_cast<void *>(WPARAM(kStart)));
  stop_id_ = obs_hotkey_register_frontend("tidecall.stop", text("Hotkey.Stop").c_str(), on_hotkey,
                                          reinterpret_cast<void *>(WPARAM(kStop)));
  return true;
}

void PluginHotkeys::unregister_all() noexcept
{
  // The host runs no callback of a hotkey once its unregistration has returned.
  for (obs_hotkey_id *id : {&start_id_, &stop_id_}) {
    if (*id != OBS_INVALID_HOTKEY_ID)
      obs_hotkey_unregister(*id);
    *id = OBS_INVALID_HOTKEY_ID;
  }
  if (HWND old = window.exchange(nullptr)) {
    DestroyWindow(old); // messages still queued for it go with it
    UnregisterClassW(kWindowClass, window_instance);
  }
  start_action = nullptr;
  stop_action = nullptr;
}

void PluginHotkeys::load_bindings(obs_data_t *file_data)
{
  for (const auto &[id, key] : {std::pair{start_id_, kStartKey}, std::pair{stop_id_, kStopKey}}) {
    if (id == OBS_INVALID_HOTKEY_ID)
      continue;
    HostArray bindings(obs_data_get_array(file_data, key));
    if (bindings.get())
      obs_hotkey_load(id, bindings.get());
  }
}

void PluginHotkeys::write_bindings(obs_data_t *file_data) const
{
  for (const auto &[id, key] : {std::pair{start_id_, kStartKey}, std::pair{stop_id_, kStopKey}}) {
    if (id == OBS_INVALID_HOTKEY_ID)
      continue;
    HostArray bindings(obs_hotkey_save(id));
    if (bindings.get())
      obs_data_set_array(file_data, key, bindings.get());
  }
}

std::string PluginHotkeys::bindings_text() const
{
  if (start_id_ == OBS_INVALID_HOTKEY_ID && stop_id_ == OBS_INVALID_HOTKEY_ID)
    return std::string();
  obs_data_t *data = obs_data_create();
  if (!data)
    return std::string();
  write_bindings(data);
  const char *json = obs_data_get_json(data);
  std::string text = json ? json : "";
  obs_data_release(data);
  return text;
}

} // namespace radio
