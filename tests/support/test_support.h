// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers shared by the test programs (Windows side, run under Wine).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace testing_support {

// A fresh, empty folder under the system temp folder, removed with its contents on destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::wstring &path() const { return path_; }
  std::string utf8() const;

private:
  std::wstring path_;
};

// The stand-in host as a freshly started OBS shows it to a plug-in: no Tools-menu items or event
// callbacks, an empty log, audio available (silence, connections accepted), and `config` as the
// plug-in's configuration folder. Call on the test thread while no plug-in is loaded.
void reset_host(const TempDir &config);
// The language the stand-in host gives the plug-in ("ja-JP" after reset_host), and with it the
// texts of the plug-in code linked into the test program. Test thread, no dialog open.
void set_host_locale(const char *language);

// Polls `condition` every few milliseconds until it holds or `timeout` passes; returns its last value.
bool wait_until(const std::function<bool()> &condition, std::chrono::milliseconds timeout);

// KEY=VALUE lines of the file named by environment variable `variable`; empty when absent.
std::map<std::string, std::string> read_env_file(const char *variable);

// Reads a whole file; returns false when it cannot be opened.
bool read_file(const std::wstring &path, std::string &out);
bool write_file(const std::wstring &path, const std::string &data);

// The message of the std::exception `action` raises, or "" when it returns normally.
std::string error_message(const std::function<void()> &action);

// Seconds since `start`, as a double.
double seconds_since(std::chrono::steady_clock::time_point start);

// The folder of the running test program (with a trailing backslash); the plug-in DLL lives there.
std::wstring exe_dir();

} // namespace testing_support
