// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/hotkeys.h"

#include "locale/locale_text.h"
#include "settings/host_array.h"

#include <atomic>
#include <utility>

namespace radio {

namespace {

// Turns the host's two hotkeys into start and stop calls on the UI thread. register_all creates a
// message-only window first and then registers the hotkeys; a press reaches on_hotkey, which posts
// the action to that window, and window_procedure runs the matching function. unregister_all
// undoes this in reverse order, so no press can arrive for a window that is gone. The binding
// functions work through the registered ids, so they have an effect only between those two calls.
const wchar_t *const kWindowClass = L"TidecallHotkeyWindow";
constexpr UINT kHotkeyMessage = WM_APP + 24; // wparam: the Action

const char *const kStartKey = "hotkey_start";
const char *const kStopKey = "hotkey_stop";

} // namespace

// The window's procedure: runs on the UI thread; the window's user data is its PluginHotkeys.
LRESULT CALLBACK PluginHotkeys::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
  // Sent while CreateWindowExW is still running; lpCreateParams is the `this` passed there. The
  // message still falls through to DefWindowProcW, whose result lets the creation go on.
  if (message == WM_NCCREATE) {
    const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto *self = reinterpret_cast<PluginHotkeys *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message != kHotkeyMessage || !self)
    return DefWindowProcW(hwnd, message, wparam, lparam);
  try {
    const Action action = static_cast<Action>(wparam);
    if (action == Action::start && self->start_action_)
      self->start_action_();
    else if (action == Action::stop && self->stop_action_)
      self->stop_action_();
  } catch (...) {
    // The actions report their own errors; nothing may reach the host's message loop.
  }
  return 0;
}

// The host's hotkey thread: a press becomes a message for the UI thread; the release is ignored.
void PluginHotkeys::on_hotkey(void *data, obs_hotkey_id, obs_hotkey_t *, bool pressed)
{
  if (!pressed || !data)
    return;
  const Target &target = *static_cast<const Target *>(data);
  // A null window means the press is dropped. PostMessageW returns without waiting for the UI
  // thread, so the host's thread is not held up by a start or stop.
  if (HWND window = target.owner->window_.load(std::memory_order_acquire))
    PostMessageW(window, kHotkeyMessage, static_cast<WPARAM>(target.action), 0);
}

bool PluginHotkeys::register_all(HINSTANCE instance, std::function<void()> on_start, std::function<void()> on_stop)
{
  unregister_all();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  start_action_ = std::move(on_start);
  stop_action_ = std::move(on_stop);
  HWND created = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
  if (!created) {
    UnregisterClassW(kWindowClass, instance);
    start_action_ = nullptr;
    stop_action_ = nullptr;
    return false;
  }
  window_instance_ = instance;
  // Published before the registrations below, so a press that comes right after them already finds
  // the window.
  window_.store(created, std::memory_order_release);
  start_id_ = obs_hotkey_register_frontend("tidecall.start", text("Hotkey.Start").c_str(), on_hotkey, &start_target_);
  stop_id_ = obs_hotkey_register_frontend("tidecall.stop", text("Hotkey.Stop").c_str(), on_hotkey, &stop_target_);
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
  // The exchange leaves null behind, so a second call skips this block. The window goes before its
  // class, because Windows refuses to unregister a class that still has a window.
  if (HWND old = window_.exchange(nullptr)) {
    DestroyWindow(old); // messages still queued for it go with it
    UnregisterClassW(kWindowClass, window_instance_);
  }
  start_action_ = nullptr;
  stop_action_ = nullptr;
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
  // Uses the same keys and form as the saved file, so the two texts can be compared.
  write_bindings(data);
  const char *json = obs_data_get_json(data);
  // The JSON text belongs to `data`, so it is copied before the release.
  std::string text = json ? json : "";
  obs_data_release(data);
  return text;
}

} // namespace radio
