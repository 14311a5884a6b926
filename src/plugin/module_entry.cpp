// The module's entry points as the OBS host calls them. Everything here runs on the host's
// user-interface thread.
#include "plugin/plugin_state.h"
#include "settings/settings_store.h"
#include "ui/settings_dialog.h"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <exception>
#include <string>

namespace {

constexpr DWORD kPathUnits = 32768;

std::wstring parent_folder(const std::wstring &path)
{
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void on_tools_menu(void *)
{
  radio::PluginState &state = radio::plugin_state();
  if (state.dialog_window) {
    SetForegroundWindow(state.dialog_window);
    return;
  }
  if (!state.broadcaster)
    return;
  radio::run_settings_dialog(state.module_handle,
                             static_cast<HWND>(obs_frontend_get_main_window_handle()));
}

void on_frontend_event(enum obs_frontend_event event, void *)
{
  radio::PluginState &state = radio::plugin_state();
  switch (event) {
  case OBS_FRONTEND_EVENT_EXIT:
    if (state.broadcaster)
      state.broadcaster->stop();
    if (state.dialog_window)
      EndDialog(state.dialog_window, 0);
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

} // namespace

// The codes the host reports, fixed by the host's interface.
static_assert(OBS_FRONTEND_EVENT_EXIT == 17, "host event code");
static_assert(OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING == 34, "host event code");
static_assert(OBS_FRONTEND_EVENT_PROFILE_CHANGING == 35, "host event code");

extern "C" {

__declspec(dllexport) void obs_module_set_pointer(obs_module_t *module)
{
  radio::plugin_state().obs_module_pointer = module;
}

// Host API 32.2.2: (32 << 24) | (2 << 16) | 2.
__declspec(dllexport) uint32_t obs_module_ver(void)
{
  return 537001986u;
}

__declspec(dllexport) const char *obs_module_name(void)
{
  return "Tidecall";
}

__declspec(dllexport) const char *obs_module_description(void)
{
  return "Send an OBS audio mix to SHOUTcast DNAS 2 via legacy source protocol";
}

__declspec(dllexport) const char *obs_module_author(void)
{
  return "Tidecall contributors";
}

__declspec(dllexport) bool obs_module_load(void)
{
  radio::PluginState &state = radio::plugin_state();

  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&obs_module_load), &self))
    return false;
  state.module_handle = self;

  std::wstring file_name(kPathUnits, L'\0');
  const DWORD length = GetModuleFileNameW(self, &file_name[0], kPathUnits);
  if (length == 0 || length >= kPathUnits)
    return false;
  file_name.resize(length);

  try {
    state.lame_path = parent_folder(file_name) + L"libmp3lame.dll";
    state.broadcaster = radio::make_broadcaster();

    try {
      state.saved_settings = radio::load_settings(state.obs_module_pointer);
    } catch (const std::exception &e) {
      state.settings_load_error = e.what();
    }

    obs_frontend_add_tools_menu_item("SHOUTcast 配信", on_tools_menu, nullptr);
    obs_frontend_add_event_callback(on_frontend_event, nullptr);
    blog(LOG_INFO, "[tidecall] loaded (legacy source protocol, MP3)");
    return true;
  } catch (...) {
    state.broadcaster.reset();
    return false;
  }
}

__declspec(dllexport) void obs_module_unload(void)
{
  radio::PluginState &state = radio::plugin_state();
  if (state.dialog_window)
    EndDialog(state.dialog_window, 0);
  radio::BroadcasterPtr broadcaster = std::move(state.broadcaster);
  broadcaster.reset();
}

} // extern "C"
