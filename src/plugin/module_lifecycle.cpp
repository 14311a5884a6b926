// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/module_lifecycle.h"

#include "audio/lame_library.h"
#include "locale/text_error.h"
#include "plugin/broadcast_control.h"
#include "plugin/plugin_state.h"
#include "settings/settings_store.h"
#include "settings/text_convert.h"
#include "tidecall_version.h"
#include "ui/obs_window.h"
#include "ui/settings_dialog.h"

#include <obs-module.h>

#include <chrono>
#include <exception>
#include <string>

namespace radio {

namespace {

constexpr DWORD kPathUnits = 32768;

// The parent of a path (its last element removed), with the separator kept.
std::wstring parent_folder(const std::wstring &path)
{
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

} // namespace

// The codes the host reports, fixed by the host's interface.
static_assert(OBS_FRONTEND_EVENT_EXIT == 17, "host event code");
static_assert(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING == 34, "host event code");
static_assert(OBS_FRONTEND_EVENT_PROFILE_CHANGING == 35, "host event code");
static_assert(OBS_FRONTEND_EVENT_STREAMING_STARTED == 1, "host event code");
static_assert(OBS_FRONTEND_EVENT_STREAMING_STOPPED == 3, "host event code");
static_assert(OBS_FRONTEND_EVENT_THEME_CHANGED == 39, "host event code");

namespace {

// How long unloading waits for an archive writer that is still finishing its file.
constexpr std::chrono::milliseconds kArchiveUnloadWait{2000};

// At the host's saves and at exit: bindings changed in the host's settings since settings.json was
// written go into it. Not when the file could not be read (its settings would be replaced by the
// defaults).
void save_changed_bindings() noexcept
{
  PluginState &state = plugin_state();
  try {
    if (!state.settings_file_ok || state.hotkeys.bindings_text() == state.saved_bindings)
      return;
    save_plugin_settings(state.saved_settings);
  } catch (const std::exception &e) {
    blog(LOG_WARNING, "[tidecall] hotkey bindings not saved: %s", log_reason(e).c_str());
  } catch (...) {
  }
}

// The host's log at load: whether LAME loads, and from where (a broadcast needs it).
void log_lame(const std::wstring &path) noexcept
{
  try {
    LameLibrary lame;
    lame.load(path, 128);
    blog(LOG_INFO, "[tidecall] LAME loaded from %s", to_utf8(path).c_str());
  } catch (...) {
    try {
      blog(LOG_WARNING,
           "[tidecall] LAME could not be loaded from %s: broadcasts cannot start until libmp3lame.dll is there",
           to_utf8(path).c_str());
    } catch (...) {
    }
  }
}

void on_host_save(obs_data_t *, bool saving, void *)
{
  if (saving)
    save_changed_bindings();
}

// A settings.json that could not be read, whole or in part: shown once by the dialog, and logged.
void report_settings_problem(const Wording &message, const char *what)
{
  PluginState &state = plugin_state();
  state.settings_load_error = message.user;
  blog(LOG_WARNING, "[tidecall] %s: %s", what, message.log.c_str());
}

// The module can no longer be unloaded: for a writer thread whose disk hangs past the unload.
void pin_module(const void *code_address) noexcept
{
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     static_cast<LPCWSTR>(code_address), &pinned);
}

} // namespace

bool load_module(const void *code_address)
{
  PluginState &state = plugin_state();

  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(code_address), &self))
    return false;
  state.module_handle = self;
  state.exiting = false;

  std::wstring file_name(kPathUnits, L'\0');
  const DWORD length = GetModuleFileNameW(self, &file_name[0], kPathUnits);
  if (length == 0 || length >= kPathUnits)
    return false;
  file_name.resize(length);

  try {
    state.lame_path = parent_folder(file_name) + L"libmp3lame.dll";
    state.broadcaster = make_broadcaster();
    // The hotkeys exist before the settings are read, so that their saved bindings can be given.
    state.hotkeys.register_all(
        self, [] { start_with_saved_settings(StartOrigin::hotkey); }, [] { stop_broadcast("hotkey"); });

    // What can be read is read: a stored password that no longer decrypts costs only itself.
    try {
      Wording dropped;
      state.saved_settings = load_settings(
          state.obs_module_pointer, [&](obs_data_t *d) { state.hotkeys.load_bindings(d); }, &dropped);
      state.saved_bindings = state.hotkeys.bindings_text();
      state.settings_file_ok = true;
      if (!dropped.user.empty())
        report_settings_problem(dropped, "stored password not loaded");
    } catch (const std::exception &e) {
      report_settings_problem(wording_of(e), "settings not loaded");
    }

    obs_frontend_add_tools_menu_item(text("ToolsMenu").c_str(), on_tools_menu, nullptr);
    obs_frontend_add_event_callback(on_frontend_event, nullptr);
    obs_frontend_add_save_callback(on_host_save, nullptr);
    blog(LOG_INFO, "[tidecall] loaded (legacy source protocol, MP3), version %s", TIDECALL_VERSION);
    log_lame(state.lame_path);
    return true;
  } catch (...) {
    state.hotkeys.unregister_all();
    state.broadcaster.reset();
    return false;
  }
}

void unload_module()
{
  PluginState &state = plugin_state();
  end_settings_dialog();
  obs_frontend_remove_save_callback(on_host_save, nullptr);
  obs_frontend_remove_event_callback(on_frontend_event, nullptr);
  // No hotkey message can reach a plug-in that is going: unregistered first, window gone.
  state.hotkeys.unregister_all();
  BroadcasterPtr broadcaster = std::move(state.broadcaster);
  if (broadcaster) {
    broadcaster->stop();
    // An archive writer held up by its disk gets a bounded wait; one still at work after it keeps
    // the module loaded, so that its thread never runs code that has gone.
    if (!broadcaster->archive.wait_for_writers(kArchiveUnloadWait)) {
      blog(LOG_WARNING, "[tidecall] MP3 archive still writing at unload; the module stays loaded");
      pin_module(reinterpret_cast<const void *>(&unload_module));
    }
  }
  broadcaster.reset();
}

void on_tools_menu(void *)
{
  PluginState &state = plugin_state();
  if (state.dialog_window) {
    SetForegroundWindow(state.dialog_window);
    return;
  }
  if (!state.broadcaster)
    return;
  run_settings_dialog(state.module_handle, static_cast<HWND>(obs_frontend_get_main_window_handle()));
}

void on_frontend_event(enum obs_frontend_event event, void *)
{
  PluginState &state = plugin_state();
  switch (event) {
  case OBS_FRONTEND_EVENT_EXIT:
    state.exiting = true;
    if (state.broadcaster)
      state.broadcaster->stop();
    end_settings_dialog();
    save_changed_bindings();
    break;
  case OBS_FRONTEND_EVENT_STREAMING_STARTED:
    if (state.saved_settings.follow_obs_stream)
      start_with_saved_settings(StartOrigin::obs_stream);
    break;
  case OBS_FRONTEND_EVENT_STREAMING_STOPPED:
    // Also sent for a start of OBS's stream that failed: only a broadcast it started ends.
    if (state.saved_settings.follow_obs_stream)
      stop_with_obs_stream();
    break;
  case OBS_FRONTEND_EVENT_THEME_CHANGED:
    if (state.dialog_window)
      SendMessageW(state.dialog_window, kThemeChangedMessage, 0, 0);
    break;
  case OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING:
  case OBS_FRONTEND_EVENT_PROFILE_CHANGING:
    if (state.broadcaster)
      state.broadcaster->stop();
    break;
  default:
    break;
  }
}

} // namespace radio
