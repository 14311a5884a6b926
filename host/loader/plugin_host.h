// SPDX-License-Identifier: GPL-2.0-or-later
// Loads a plug-in DLL the way the OBS host does: LoadLibrary, obs_module_set_pointer,
// obs_module_load; later obs_module_unload, then FreeLibrary. Use on one thread (the
// thread that plays the host's user-interface thread).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace host {

class PluginHost {
public:
  PluginHost() = default;
  ~PluginHost();
  PluginHost(const PluginHost &) = delete;
  PluginHost &operator=(const PluginHost &) = delete;

  // Loads the DLL and calls its load entry point. Returns the entry point's result; false also
  // when the DLL or a required export is missing (`error()` says which).
  bool load(const std::wstring &path);
  // Calls obs_module_unload (if load succeeded) and frees the library. Safe to call twice.
  void unload();
  // Frees the library without calling obs_module_unload, as a host that tears down abruptly.
  void free_without_unload();

  bool loaded() const { return module_ != nullptr; }
  HMODULE module() const { return module_; }
  const std::string &error() const { return error_; }
  // Looks up any export of the loaded module.
  FARPROC symbol(const char *name) const;

  uint32_t ver() const;
  std::string name() const;
  std::string description() const;
  std::string author() const;

  // The folder of the running executable, with a trailing backslash.
  static std::wstring exe_dir();

private:
  HMODULE module_ = nullptr;
  bool load_ok_ = false;
  std::string error_;
};

} // namespace host
