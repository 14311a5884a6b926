// SPDX-License-Identifier: GPL-2.0-or-later
#include "test_support.h"

#include <windows.h>

#include "settings/text_convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {
// Gives the tests temporary folders, polling, file access and small conversions. TempDir creates a
// uniquely named folder and hands it to remove_tree at the end, which empties it depth first
// because Windows removes only empty folders. read_env_file builds on read_file, and failures are
// mostly reported by return value rather than raised.
void remove_tree(const std::wstring &dir)
{
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      // Following these two entries would recurse into the same folder without end, or climb into
      // the parent.
      if (name == L"." || name == L"..")
        continue;
      std::wstring full = dir + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(full);
      } else {
        // DeleteFileW refuses read-only files, so the attribute is cleared first.
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(find, &data));
    // The search handle must be closed before RemoveDirectoryW, as an open one keeps the folder in
    // use.
    FindClose(find);
  }
  SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(dir.c_str());
}
} // namespace

TempDir::TempDir()
{
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  std::random_device rd;
  for (;;) {
    path_ =
        std::wstring(base) + L"tidecall-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(rd());
    // Fails when the name already exists, so leaving the loop means the folder is new; otherwise
    // another random number is tried.
    if (CreateDirectoryW(path_.c_str(), nullptr))
      break;
  }
}

TempDir::~TempDir()
{
  remove_tree(path_);
}

std::string TempDir::utf8() const
{
  return radio::to_utf8(path_);
}

bool wait_until(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // The condition gets one last check after the deadline, since it may have come true during the
    // sleep.
    if (std::chrono::steady_clock::now() >= deadline)
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::map<std::string, std::string> read_env_file(const char *variable)
{
  std::map<std::string, std::string> values;
  const char *path = std::getenv(variable);
  if (!path)
    return values;
  // The path is a Unix path handed over by CTest; Wine maps it through drive Z:.
  std::string text;
  if (!read_file(L"Z:" + radio::to_wide(path), text) && !read_file(radio::to_wide(path), text))
    return values;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    size_t eq = line.find('=');
    // Splits at the first '=', so "A=b=c" gives key "A" and value "b=c". A found '=' also means
    // the line is not empty, so line[0] exists.
    if (eq != std::string::npos && line[0] != '#')
      values[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return values;
}

bool read_file(const std::wstring &path, std::string &out)
{
  FILE *f = _wfopen(path.c_str(), L"rb");
  if (!f)
    return false;
  out.clear();
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    out.append(buffer, n);
  fclose(f);
  return true;
}

bool write_file(const std::wstring &path, const std::string &data)
{
  FILE *f = _wfopen(path.c_str(), L"wb");
  if (!f)
    return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose writes out buffered data and can fail too. It stands first so that the file is closed
  // even after a short write.
  return fclose(f) == 0 && ok;
}

std::string error_message(const std::function<void()> &action)
{
  try {
    action();
    return "";
  } catch (const std::exception &e) {
    return e.what();
  }
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::wstring exe_dir()
{
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  // Keeps the last separator: "C:\t\a.exe" has it at index 4, so the first 5 characters, "C:\t\",
  // remain.
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

} // namespace testing_support
