// SPDX-License-Identifier: GPL-2.0-or-later
// Steps of the release tests shared by the program on our stand-in host (test_release) and the
// one on the real OBS core (test_realcore_release): the fixture's env file, running the installers
// and their uninstaller as Windows does, the Apps & Features entry, and the folders involved.
// Header-only: each test program builds from its own folder. Test thread only.
#pragma once

#include "settings/text_convert.h"
#include "test_support.h"

#include <windows.h>
#include <psapi.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace release_steps {

using namespace std::chrono_literals;

// What install_release.py wrote into the env file TIDECALL_RELEASE_ENV names (see there).
struct ReleaseEnv {
  std::map<std::string, std::string> values;
  std::wstring operator[](const char *key) { return radio::to_wide(values[key]); }
  std::string text(const char *key) { return values[key]; }
};

inline ReleaseEnv read_release_env()
{
  return ReleaseEnv{testing_support::read_env_file("TIDECALL_RELEASE_ENV")};
}

inline bool same_path(const std::wstring &a, const std::wstring &b)
{
  return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

inline bool file_exists(const std::wstring &path)
{
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Full paths of every module loaded into this process whose file name is `name`.
inline std::vector<std::wstring> loaded_modules_named(const std::wstring &name)
{
  std::vector<HMODULE> modules(1024);
  DWORD needed = 0;
  std::vector<std::wstring> paths;
  if (!EnumProcessModules(GetCurrentProcess(), modules.data(), DWORD(modules.size() * sizeof(HMODULE)), &needed))
    return paths;
  modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
  for (HMODULE module : modules) {
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(module, path, DWORD(std::size(path)));
    const std::wstring full(path, length);
    const size_t slash = full.find_last_of(L"\\/");
    if (same_path(full.substr(slash == std::wstring::npos ? 0 : slash + 1), name))
      paths.push_back(full);
  }
  return paths;
}

inline const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tidecall";

// A value of the installer's Apps & Features entry (HKLM, 64-bit view); nullopt-like empty
// `found` when the key or value is missing.
struct RegistryText {
  bool found = false;
  std::wstring text;
};

inline RegistryText uninstall_value(const wchar_t *name)
{
  RegistryText value;
  wchar_t buffer[2048] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer,
                   &size) == ERROR_SUCCESS) {
    value.found = true;
    value.text = buffer;
  }
  return value;
}

inline bool uninstall_key_exists()
{
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Runs `command_line` and waits for its process; its exit code, or a message when it could not
// run or did not end within `limit`.
struct RunResult {
  bool ended = false;
  DWORD exit_code = 0;
  std::string error;
};

inline RunResult run_and_wait(std::wstring command_line, std::chrono::milliseconds limit = 60s)
{
  RunResult result;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    result.error = "CreateProcess failed with " + std::to_string(GetLastError()) + ": " + radio::to_utf8(command_line);
    return result;
  }
  if (WaitForSingleObject(process.hProcess, DWORD(limit.count())) == WAIT_OBJECT_0) {
    result.ended = true;
    GetExitCodeProcess(process.hProcess, &result.exit_code);
  } else {
    result.error = "did not end within " + std::to_string(limit.count()) + " ms: " + radio::to_utf8(command_line);
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

// Every file and folder under `root`, as paths relative to it; empty when `root` is missing.
inline std::set<std::wstring> tree(const std::wstring &root)
{
  std::set<std::wstring> out;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    out.insert(std::filesystem::relative(it->path(), root, error).wstring());
  return out;
}

inline std::wstring program_data()
{
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// The folder OBS gives a plug-in for its configuration: %APPDATA%\obs-studio\plugin_config\<module>.
inline std::wstring obs_module_config_dir()
{
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  return std::wstring(path) + L"\\obs-studio\\plugin_config\\tidecall";
}

// A PC without Tidecall: the plug-in folder under `plugins_dir` gone, with the folders above it
// when they are empty (as on a PC that never had a plug-in there), and no Apps & Features entry.
inline void remove_installed(const std::wstring &plugins_dir)
{
  std::error_code error;
  std::filesystem::remove_all(plugins_dir + L"\\tidecall", error);
  RemoveDirectoryW(plugins_dir.c_str());
  RemoveDirectoryW(plugins_dir.substr(0, plugins_dir.find_last_of(L'\\')).c_str());
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, 0);
}

// Runs an installer silently, as `setup.exe /S`.
inline RunResult install(const std::wstring &setup)
{
  return run_and_wait(L"\"" + setup + L"\" /S");
}

// Uninstalls as Apps & Features does silently: the entry's QuietUninstallString, which runs the
// uninstaller in place and returns when it has ended. The folder `module_dir` is then gone, or
// holds only the uninstaller itself where it could not move away while it ran (it goes at the
// next restart). "" or what went wrong.
inline std::string uninstall(const std::wstring &module_dir)
{
  const RegistryText quiet = uninstall_value(L"QuietUninstallString");
  if (!quiet.found)
    return "no QuietUninstallString";
  const RunResult run = run_and_wait(quiet.text);
  if (!run.ended)
    return run.error;
  if (run.exit_code != 0)
    return "the uninstaller exited with " + std::to_string(run.exit_code);
  if (uninstall_key_exists())
    return "the uninstaller left the entry behind";
  std::set<std::wstring> left = tree(module_dir);
  left.erase(L"uninstall.exe");
  if (!left.empty())
    return "the uninstaller left files behind: " + radio::to_utf8(*left.begin());
  return "";
}

} // namespace release_steps
