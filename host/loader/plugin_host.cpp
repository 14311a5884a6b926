// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin_host.h"

#include "host_control.h"

namespace host {

// Ends a module still loaded at destruction the regular way, so its unload entry point runs when
// the load had succeeded.
PluginHost::~PluginHost()
{
  unload();
}

bool PluginHost::load(const std::wstring &path)
{
  // Any earlier module goes first, since `module_` holds a single handle and overwriting it would
  // leak the old library.
  unload();
  error_.clear();
  // With the altered search path, Windows looks for the DLL's own dependencies beside `path`
  // instead of beside the executable; this needs an absolute path.
  module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module_) {
    error_ = "LoadLibrary failed: " + std::to_string(GetLastError());
    return false;
  }
  using set_pointer_fn = void (*)(obs_module *);
  using load_fn = bool (*)();
  auto set_pointer = reinterpret_cast<set_pointer_fn>(symbol("obs_module_set_pointer"));
  auto load_entry = reinterpret_cast<load_fn>(symbol("obs_module_load"));
  if (!set_pointer || !load_entry) {
    error_ = "missing module exports";
    FreeLibrary(module_);
    module_ = nullptr;
    return false;
  }
  // The module must hold its object pointer before the locale and load calls, which may already
  // rely on it.
  set_pointer(host_module_object());
  // As libobs does: the module's locale before its load.
  using set_locale_fn = void (*)(const char *);
  if (auto set_locale = reinterpret_cast<set_locale_fn>(symbol("obs_module_set_locale")))
    set_locale(host_locale_name());
  load_ok_ = load_entry();
  // The library stays mapped after a false result, so `loaded()` is true and `symbol()` still
  // works until an unload.
  if (!load_ok_)
    error_ = "obs_module_load returned false";
  return load_ok_;
}

void PluginHost::unload()
{
  if (!module_)
    return;
  if (load_ok_) {
    using unload_fn = void (*)();
    if (auto unload_entry = reinterpret_cast<unload_fn>(symbol("obs_module_unload")))
      unload_entry();
  }
  // Runs even when the load entry point returned false, because the locale was set before that
  // call.
  if (auto free_locale = reinterpret_cast<void (*)()>(symbol("obs_module_free_locale")))
    free_locale();
  free_without_unload();
}

void PluginHost::free_without_unload()
{
  if (module_)
    FreeLibrary(module_);
  module_ = nullptr;
  load_ok_ = false;
}

FARPROC PluginHost::symbol(const char *name) const
{
  return module_ ? GetProcAddress(module_, name) : nullptr;
}

uint32_t PluginHost::ver() const
{
  auto f = reinterpret_cast<uint32_t (*)()>(symbol("obs_module_ver"));
  return f ? f() : 0;
}

// Calls a text export and copies the result, so the string outlives the DLL; a missing export or
// null result gives "".
static std::string text_of(const PluginHost &h, const char *name)
{
  auto f = reinterpret_cast<const char *(*)()>(h.symbol(name));
  const char *s = f ? f() : nullptr;
  return s ? s : "";
}

std::string PluginHost::name() const
{
  return text_of(*this, "obs_module_name");
}

std::string PluginHost::description() const
{
  return text_of(*this, "obs_module_description");
}

std::string PluginHost::author() const
{
  return text_of(*this, "obs_module_author");
}

// Keeps the last separator: C:\a\b.exe gives C:\a\. An empty path or one without a separator gives
// an empty string.
std::wstring PluginHost::exe_dir()
{
  wchar_t buffer[32768];
  DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  std::wstring path(buffer, n);
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

} // namespace host
