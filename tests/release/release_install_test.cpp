// SPDX-License-Identifier: GPL-2.0-or-later
// The release as a streamer gets it, on our stand-in host. The CTest fixture (install_release.py)
// packs the zip and the installer of this build and copies the zip's plug-in folder, in the
// layout of OBS's folder for user-installed plug-ins, to
// C:\tidecall-release\programdata\obs-studio\plugins\tidecall inside the Wine prefix. These
// tests look at what landed there (contents, manifest, notices), read the plug-in's version
// resource and host API version back, and run the installer silently as a PC would: install,
// uninstall by the Apps & Features entry, and a refusal while OBS runs. That the installed
// plug-in is found by libobs's own search and broadcasts, also after an upgrade that keeps the
// settings, is tested on the real OBS core (tests/realcore_release).
#include "plugin_host.h"
#include "release_steps.h"
#include "settings/text_convert.h"
#include "test_support.h"

#include <host_control.h>
#include <windows.h>
#include <winver.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace release_steps;

std::vector<std::string> split(const std::string &text, char separator)
{
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end - at));
    if (end == std::string::npos)
      return parts;
    at = end + 1;
  }
}

// The raw bytes of each section of a PE file, by section name; empty for a file too short to be one.
std::map<std::string, std::string> pe_sections(const std::string &file)
{
  std::map<std::string, std::string> sections;
  auto u32 = [&](size_t at) -> uint32_t {
    uint32_t v = 0;
    if (at + 4 <= file.size())
      std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) -> uint16_t {
    uint16_t v = 0;
    if (at + 2 <= file.size())
      std::memcpy(&v, file.data() + at, 2);
    return v;
  };
  const size_t pe = u32(0x3C);
  if (file.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
    return sections;
  const size_t table = pe + 24 + u16(pe + 20);
  for (unsigned i = 0; i < u16(pe + 6); ++i) {
    const size_t header = table + 40 * i;
    if (header + 40 > file.size())
      break;
    const std::string name(file.c_str() + header, strnlen(file.c_str() + header, 8));
    const size_t size = std::min(u32(header + 8), u32(header + 16)), raw = u32(header + 20);
    sections[name] = raw + size <= file.size() ? file.substr(raw, size) : std::string();
  }
  return sections;
}

// The version resource of a file, as Windows' file properties show it.
struct VersionInfo {
  bool found = false;
  VS_FIXEDFILEINFO fixed{};
  std::wstring file_version, product_version, product_name, file_description, original_filename;
};

VersionInfo read_version_info(const std::wstring &path)
{
  VersionInfo info;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0)
    return info;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
    return info;
  void *value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
    return info;
  info.fixed = *static_cast<VS_FIXEDFILEINFO *>(value);
  struct Translation {
    WORD language, code_page;
  };
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < sizeof(Translation))
    return info;
  const Translation translation = *static_cast<Translation *>(value);
  wchar_t prefix[64];
  swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translation.language, translation.code_page);
  auto text = [&](const wchar_t *key) {
    void *string = nullptr;
    UINT units = 0;
    if (!VerQueryValueW(block.data(), (std::wstring(prefix) + key).c_str(), &string, &units) || units == 0)
      return std::wstring();
    return std::wstring(static_cast<const wchar_t *>(string));
  };
  info.file_version = text(L"FileVersion");
  info.product_version = text(L"ProductVersion");
  info.product_name = text(L"ProductName");
  info.file_description = text(L"FileDescription");
  info.original_filename = text(L"OriginalFilename");
  info.found = true;
  return info;
}

class Release : public ::testing::Test {
protected:
  void SetUp() override
  {
    env = read_release_env();
    ASSERT_FALSE(env.text("RELEASE_ZIP").empty()) << "no installed release: TIDECALL_RELEASE_ENV names no env file";
    module_dir = env["ZIP_PROGRAMDATA"] + L"\\obs-studio\\plugins\\tidecall\\";
    plugin_dir = module_dir + L"bin\\64bit\\";
    installed_dir = env["PLUGINS_DIR"] + L"\\tidecall\\";
    const std::string prefix = "Tidecall-", suffix = "-windows-x64.zip";
    const std::string zip = env.text("RELEASE_ZIP");
    ASSERT_TRUE(zip.size() > prefix.size() + suffix.size() && zip.compare(0, prefix.size(), prefix) == 0 &&
                zip.compare(zip.size() - suffix.size(), suffix.size(), suffix) == 0)
        << zip;
    zip_version = zip.substr(prefix.size(), zip.size() - prefix.size() - suffix.size());
    testing_support::reset_host(config);
  }

  ReleaseEnv env;
  // The zip's plug-in folder as the fixture copied it in the ProgramData layout, and where the
  // installer puts it (the prefix's own %ProgramData%).
  std::wstring module_dir, plugin_dir, installed_dir;
  std::string zip_version;
  testing_support::TempDir config;
};

TEST_F(Release, ZipHoldsThePluginFolderOBSSearchesWithItsDocuments)
{
  const std::vector<std::string> entries = split(env.text("ENTRIES"), '|');
  std::set<std::string> expected = {"tidecall/bin/64bit/tidecall.dll",
                                    "tidecall/bin/64bit/libmp3lame.dll",
                                    "tidecall/data/manifest.json",
                                    "tidecall/licenses/TIDECALL-LICENSE.txt",
                                    "tidecall/licenses/GPL-2.0.txt",
                                    "tidecall/licenses/LAME-LGPL-2.0.txt",
                                    "tidecall/licenses/THIRD-PARTY-NOTICES.txt",
                                    "tidecall/licenses/MinGW-w64-runtime.txt",
                                    "README-ja.txt"};
  // The dialog screenshot ships once the repository has one.
  if (file_exists(L"Z:" + radio::to_wide(TIDECALL_SOURCE_DIR) + L"/docs/dialog-96dpi-idle.png"))
    expected.insert("dialog-screenshot.png");
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected);
  EXPECT_EQ(entries.size(), expected.size()) << "an entry is listed twice";

  // The binaries are this build's, not whatever an earlier build left in dist/. The plug-in ships
  // without its debugging information: every section it still has is the build's, byte for byte.
  std::string shipped, built;
  ASSERT_TRUE(testing_support::read_file(plugin_dir + L"libmp3lame.dll", shipped));
  ASSERT_TRUE(testing_support::read_file(testing_support::exe_dir() + L"libmp3lame.dll", built));
  EXPECT_TRUE(shipped == built) << "libmp3lame.dll differs from the build's";
  ASSERT_TRUE(testing_support::read_file(plugin_dir + L"tidecall.dll", shipped));
  ASSERT_TRUE(testing_support::read_file(testing_support::exe_dir() + L"tidecall.dll", built));
  const std::map<std::string, std::string> shipped_sections = pe_sections(shipped), built_sections = pe_sections(built);
  ASSERT_EQ(shipped_sections.count(".text"), 1u);
  for (const auto &[name, bytes] : shipped_sections) {
    ASSERT_EQ(built_sections.count(name), 1u) << name;
    EXPECT_TRUE(bytes == built_sections.at(name)) << "section " << name << " differs from the build's";
  }
  EXPECT_LT(shipped.size(), built.size()) << "the debugging information was shipped";

  // OBS 32.2's plug-in manager reads data\manifest.json: every key it reads, with its type.
  std::string text;
  ASSERT_TRUE(testing_support::read_file(module_dir + L"data\\manifest.json", text));
  const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
  ASSERT_TRUE(manifest.is_object()) << text;
  for (const char *key : {"display_name", "id", "version", "os_arch", "name", "description", "long_description"})
    EXPECT_TRUE(manifest.contains(key) && manifest[key].is_string()) << key;
  for (const char *key : {"repository", "website", "support"})
    EXPECT_TRUE(manifest.contains("urls") && manifest["urls"].contains(key) && manifest["urls"][key].is_string())
        << key;
  for (const char *key : {"has_banner", "has_icon"})
    EXPECT_TRUE(manifest.contains(key) && manifest[key].is_boolean()) << key;
  EXPECT_EQ(manifest.value("version", ""), zip_version);
  EXPECT_EQ(manifest.value("display_name", ""), "Tidecall");

  // The Japanese read-me opens right in Notepad: UTF-8 with a byte-order mark, CR LF line ends.
  std::string readme;
  ASSERT_TRUE(testing_support::read_file(env["UNPACKED_DIR"] + L"\\README-ja.txt", readme));
  EXPECT_EQ(readme.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(readme.find("Tidecall " + zip_version + " "), std::string::npos) << "the version is not in the title";
  EXPECT_NE(readme.find("「ツール」→「SHOUTcast 配信」"), std::string::npos);
  EXPECT_NE(readme.find("Tidecall-" + zip_version + "-source.zip"), std::string::npos) << "no source offer";
  size_t bare_line_feeds = 0;
  for (size_t i = 0; i < readme.size(); ++i)
    bare_line_feeds += readme[i] == '\n' && (i == 0 || readme[i - 1] != '\r');
  EXPECT_EQ(bare_line_feeds, 0u);

  // The licence file names the source zip; the runtime's notices carry gdtoa's.
  std::string licence, runtime;
  ASSERT_TRUE(testing_support::read_file(module_dir + L"licenses\\TIDECALL-LICENSE.txt", licence));
  EXPECT_NE(licence.find("Tidecall-" + zip_version + "-source.zip"), std::string::npos);
  ASSERT_TRUE(testing_support::read_file(module_dir + L"licenses\\MinGW-w64-runtime.txt", runtime));
  EXPECT_NE(runtime.find("gdtoa"), std::string::npos);
  EXPECT_NE(runtime.find("Lucent Technologies"), std::string::npos);
}

TEST_F(Release, VersionResourceCarriesTheVersionOfTheZipName)
{
  const VersionInfo info = read_version_info(plugin_dir + L"tidecall.dll");
  ASSERT_TRUE(info.found) << "tidecall.dll has no readable version resource";
  std::printf("[ version  ] %s: FileVersion %s, ProductVersion %s, ProductName %s, FileDescription %s, "
              "fixed %u.%u.%u.%u\n",
              env.text("RELEASE_ZIP").c_str(), radio::to_utf8(info.file_version).c_str(),
              radio::to_utf8(info.product_version).c_str(), radio::to_utf8(info.product_name).c_str(),
              radio::to_utf8(info.file_description).c_str(), unsigned(HIWORD(info.fixed.dwFileVersionMS)),
              unsigned(LOWORD(info.fixed.dwFileVersionMS)), unsigned(HIWORD(info.fixed.dwFileVersionLS)),
              unsigned(LOWORD(info.fixed.dwFileVersionLS)));

  EXPECT_EQ(radio::to_utf8(info.file_version), zip_version);
  EXPECT_EQ(radio::to_utf8(info.product_version), zip_version);
  EXPECT_EQ(radio::to_utf8(info.product_name), "Tidecall");
  EXPECT_EQ(radio::to_utf8(info.original_filename), "tidecall.dll");
  EXPECT_NE(info.file_description.find(L"SHOUTcast"), std::wstring::npos);

  const std::vector<std::string> parts = split(zip_version, '.');
  ASSERT_EQ(parts.size(), 3u) << zip_version;
  const DWORD ms = DWORD(std::stoul(parts[0]) << 16 | std::stoul(parts[1]));
  const DWORD ls = DWORD(std::stoul(parts[2]) << 16);
  EXPECT_EQ(info.fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.fixed.dwFileVersionMS, ms);
  EXPECT_EQ(info.fixed.dwFileVersionLS, ls);
  EXPECT_EQ(info.fixed.dwProductVersionMS, ms);
  EXPECT_EQ(info.fixed.dwProductVersionLS, ls);
  EXPECT_EQ(info.fixed.dwFileType, DWORD(VFT_DLL));
}

TEST_F(Release, PluginLoadsFromThePluginFolderAsTheHostLoadsIt)
{
  const std::wstring path = plugin_dir + L"tidecall.dll";
  host::PluginHost plugin;
  ASSERT_TRUE(plugin.load(path)) << plugin.error();
  wchar_t loaded[MAX_PATH * 4] = {};
  GetModuleFileNameW(plugin.module(), loaded, DWORD(std::size(loaded)));
  EXPECT_TRUE(same_path(loaded, path)) << radio::to_utf8(loaded);
  // OBS 32 refuses a module built for a newer major.minor than itself: 32.2 is the minimum.
  EXPECT_EQ(plugin.ver(), 537001986u);
  EXPECT_EQ(plugin.name(), "Tidecall");
  ASSERT_EQ(host_frontend_tools_item_count(), 1u);
  char name[256] = {};
  host_frontend_tools_item_name(0, name, sizeof name);
  EXPECT_STREQ(name, "SHOUTcast 配信");
  plugin.unload();
  EXPECT_FALSE(plugin.loaded());
}

// A message box (dialog class #32770 with a text control 0xFFFF) of process `pid`, or null.
HWND message_box_of(DWORD pid)
{
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto *s = reinterpret_cast<Search *>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t cls[64] = {};
        GetClassNameW(window, cls, int(std::size(cls)));
        if (owner == s->pid && wcscmp(cls, L"#32770") == 0 && GetDlgItem(window, 0xFFFF) && IsWindowVisible(window)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// ---- the installer ----------------------------------------------------------------------------

// The installer tests start from a PC without Tidecall: the copy of the zip tests, or anything an
// earlier run left, goes first.
class Installer : public Release {
protected:
  void SetUp() override
  {
    Release::SetUp();
    if (HasFatalFailure())
      return;
    remove_installed(env["PLUGINS_DIR"]);
    ASSERT_FALSE(file_exists(installed_dir + L"bin\\64bit\\tidecall.dll"));
    ASSERT_FALSE(uninstall_key_exists());
  }
};

TEST_F(Installer, SilentInstallPutsThePluginWhereOBSSearchesAndUninstallLeavesNothingBehind)
{
  const std::set<std::wstring> before = tree(program_data());
  const RunResult run = install(env["INSTALLER"]);
  ASSERT_TRUE(run.ended) << run.error;
  ASSERT_EQ(run.exit_code, 0u);

  // The same folder as the zip's, with the guide and the uninstaller.
  const std::wstring unpacked = env["UNPACKED_DIR"] + L"\\tidecall\\";
  std::set<std::wstring> expected = tree(unpacked);
  ASSERT_FALSE(expected.empty());
  for (const std::wstring &name : expected) {
    if (!file_exists(unpacked + name))
      continue;
    std::string shipped, installed;
    ASSERT_TRUE(testing_support::read_file(unpacked + name, shipped));
    EXPECT_TRUE(testing_support::read_file(installed_dir + name, installed) && installed == shipped)
        << radio::to_utf8(name) << " is not the zip's";
  }
  expected.insert({L"README-ja.txt", L"uninstall.exe"});
  EXPECT_EQ(tree(installed_dir), expected);

  // Apps & Features lists it with this version and a silent uninstaller.
  EXPECT_EQ(radio::to_utf8(uninstall_value(L"DisplayVersion").text), zip_version);
  EXPECT_NE(uninstall_value(L"DisplayName").text.find(L"Tidecall"), std::wstring::npos);
  EXPECT_TRUE(same_path(uninstall_value(L"InstallLocation").text + L"\\", installed_dir));
  EXPECT_EQ(uninstall_value(L"UninstallString").text, L"\"" + installed_dir + L"uninstall.exe\"");
  EXPECT_EQ(uninstall_value(L"QuietUninstallString").text, L"\"" + installed_dir + L"uninstall.exe\" /S");

  EXPECT_EQ(uninstall(installed_dir), "");
  EXPECT_EQ(tree(program_data()), before) << "the uninstaller left files or folders behind";
}

TEST_F(Installer, StopsWhileOBSRuns)
{
  // A program named obs64.exe stands for a running OBS Studio.
  const std::wstring obs = testing_support::exe_dir() + L"obs64.exe";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + obs + L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      << GetLastError();
  struct EndProcess {
    PROCESS_INFORMATION &p;
    ~EndProcess()
    {
      TerminateProcess(p.hProcess, 0);
      WaitForSingleObject(p.hProcess, 10000);
      CloseHandle(p.hThread);
      CloseHandle(p.hProcess);
    }
  } end{process};

  const RunResult run = install(env["INSTALLER"]);
  ASSERT_TRUE(run.ended) << run.error;
  EXPECT_EQ(run.exit_code, 2u) << "a silent install goes on while OBS runs";
  EXPECT_FALSE(file_exists(installed_dir + L"bin\\64bit\\tidecall.dll"));
  EXPECT_FALSE(uninstall_key_exists());

  // Run by hand, it asks to close OBS first; キャンセル ends it without installing.
  std::wstring setup = L"\"" + env["INSTALLER"] + L"\"";
  PROCESS_INFORMATION installer{};
  ASSERT_TRUE(CreateProcessW(nullptr, setup.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &installer))
      << GetLastError();
  EndProcess end_installer{installer};
  HWND box = nullptr;
  ASSERT_TRUE(
      testing_support::wait_until([&] { return (box = message_box_of(installer.dwProcessId)) != nullptr; }, 30s))
      << "the installer showed no message box";
  wchar_t text[512] = {};
  GetDlgItemTextW(box, 0xFFFF, text, int(std::size(text)));
  EXPECT_NE(std::wstring(text).find(L"OBS Studio が起動しています"), std::wstring::npos) << radio::to_utf8(text);
  EXPECT_NE(GetDlgItem(box, IDRETRY), nullptr) << "no 再試行 button";
  PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
  ASSERT_EQ(WaitForSingleObject(installer.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(installer.hProcess, &code);
  EXPECT_EQ(code, 2u);
  EXPECT_FALSE(file_exists(installed_dir + L"bin\\64bit\\tidecall.dll"));
}

} // namespace
