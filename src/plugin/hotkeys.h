// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's two frontend hotkeys, shown in the host's hotkey settings as "SHOUTcast 配信開始"
// and "SHOUTcast 配信停止". Their bindings live in settings.json beside the settings.
//
// Threads: everything here runs on the host's user-interface thread, except the hotkey callback:
// the host calls it on its hotkey thread (or on its UI thread, with its hotkey lock held). The
// callback only posts a message to the plug-in's hidden message window, whose procedure runs the
// start or stop on the UI thread; it never calls the host or touches the Broadcaster. The object
// owns the window, the actions and the registrations; the hotkey thread reads only `window_`.
#pragma once

#include <windows.h>

#include <obs.h>

#include <atomic>
#include <functional>
#include <string>

namespace radio {

class PluginHotkeys {
public:
  PluginHotkeys() = default;
  ~PluginHotkeys() { unregister_all(); }
  PluginHotkeys(const PluginHotkeys &) = delete;
  PluginHotkeys &operator=(const PluginHotkeys &) = delete;

  // Creates the hidden message window (instance `instance`) and registers both hotkeys;
  // `on_start` and `on_stop` run on the UI thread when a binding is pressed. False when the
  // window cannot be made: the plug-in then has no hotkeys.
  bool register_all(HINSTANCE instance, std::function<void()> on_start, std::function<void()> on_stop);
  // Unregisters both hotkeys (no callback runs after this), then destroys the window. Safe when
  // nothing is registered.
  void unregister_all() noexcept;

  // Gives the host the bindings kept in settings.json's data object (keys "hotkey_start",
  // "hotkey_stop"); a missing key leaves that hotkey unbound.
  void load_bindings(obs_data_t *file_data);
  // Adds the bindings the host holds now to settings.json's data object.
  void write_bindings(obs_data_t *file_data) const;
  // The bindings the host holds now, as JSON text ("" when nothing is registered): compared to
  // tell whether they changed since the file was written.
  std::string bindings_text() const;

private:
  enum class Action { start, stop };
  // What the host hands the callback of one hotkey.
  struct Target {
    PluginHotkeys *owner;
    Action action;
  };

  static void on_hotkey(void *data, obs_hotkey_id id, obs_hotkey_t *hotkey, bool pressed);
  static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  obs_hotkey_id start_id_ = OBS_INVALID_HOTKEY_ID;
  obs_hotkey_id stop_id_ = OBS_INVALID_HOTKEY_ID;
  Target start_target_{this, Action::start};
  Target stop_target_{this, Action::stop};
  // UI thread, except `window_`, which the hotkey callback reads on the host's hotkey thread.
  std::atomic<HWND> window_{nullptr};
  HINSTANCE window_instance_ = nullptr;
  std::function<void()> start_action_;
  std::function<void()> stop_action_;
};

} // namespace radio
