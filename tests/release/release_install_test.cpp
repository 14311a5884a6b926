// SPDX-License-Identifier: GPL-2.0-or-later
// The release as a streamer gets it, on our stand-in host. The CTest fixture (install_release.py)
// packs the zip and the installer of this build (or takes scripts/release.sh's) and copies the
// zip's plug-in folder, in the layout of OBS's folder for user-installed plug-ins, to
// C:\tidecall-release\programdata\obs-studio\plugins\tidecall inside the Wine prefix. These
// tests look at what landed there (contents, manifest, notices, debug files), read the plug-in's
// version resource and host API version back, and run the installer and its uninstaller as a PC
// would: silently (install, uninstall by the Apps & Features entry, every refusal and failure
// with its own exit code and the previous version left whole) and by hand (the pages, their
// texts unclipped at the display's DPI, OBS started while they show). That the installed plug-in
// is found by libobs's own search and broadcasts, also after an upgrade that keeps the settings,
// is tested on the real OBS core (tests/realcore_release).
#include "installer_window.h"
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
  // Names longer than eight characters are "/<offset>" into the string table after the symbols.
  const size_t strings = size_t(u32(pe + 12)) + size_t(u32(pe + 16)) * 18;
  for (unsigned i = 0; i < u16(pe + 6); ++i) {
    const size_t header = table + 40 * i;
    if (header + 40 > file.size())
      break;
    std::string name(file.c_str() + header, strnlen(file.c_str() + header, 8));
    if (name.size() > 1 && name[0] == '/' && strings + std::stoul(name.substr(1)) < file.size())
      name = file.c_str() + strings + std::stoul(name.substr(1));
    const size_t size = std::min(u32(header + 8), u32(header + 16)), raw = u32(header + 20);
    sections[name] = raw + size <= file.size() ? file.substr(raw, size) : std::string();
  }
  return sections;
}

// CRC-32 as a .gnu_debuglink section holds it (the zlib polynomial).
uint32_t crc32(const std::string &data)
{
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The version resource of a file, as Windows' file properties show it.
struct VersionInfo {
  bool found = false;
  VS_FIXEDFILEINFO fixed{};
  std::wstring file_version, product_version, product_name, file_description, original_filename, copyright;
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
  info.copyright = text(L"LegalCopyright");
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
                                    "README-ja.txt",
                                    "dialog-screenshot.png"};
  // The source tree's data/ folder ships whole (locale files and the like).
  for (const std::string &name : split(env.text("DATA_ENTRIES"), '|'))
    if (!name.empty())
      expected.insert(name);
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), expected);
  EXPECT_EQ(entries.size(), expected.size()) << "an entry is listed twice";
  // The picture beside the guide is the one the repository keeps (made by a test).
  std::string picture, kept;
  ASSERT_TRUE(testing_support::read_file(env["UNPACKED_DIR"] + L"\\dialog-screenshot.png", picture));
  ASSERT_TRUE(testing_support::read_file(
      L"Z:" + radio::to_wide(TIDECALL_SOURCE_DIR) + L"/packaging/dialog-screenshot.png", kept));
  EXPECT_TRUE(picture == kept);
  EXPECT_EQ(picture.substr(1, 3), "PNG");

  // The binaries are this build's. They ship without their debugging information: every section
  // they still have is the build's, byte for byte, and a .gnu_debuglink names the debug file of
  // the debug zip, with its CRC, so that a debugger finds it for a streamer's crash dump.
  for (const wchar_t *dll : {L"tidecall.dll", L"libmp3lame.dll"}) {
    SCOPED_TRACE(radio::to_utf8(dll));
    std::string shipped, built, debug;
    ASSERT_TRUE(testing_support::read_file(plugin_dir + dll, shipped));
    ASSERT_TRUE(testing_support::read_file(testing_support::exe_dir() + dll, built));
    ASSERT_TRUE(testing_support::read_file(env["DEBUG_DIR"] + L"\\" + dll + L".debug", debug));
    const std::map<std::string, std::string> shipped_sections = pe_sections(shipped),
                                             built_sections = pe_sections(built);
    ASSERT_EQ(shipped_sections.count(".text"), 1u);
    for (const auto &[name, bytes] : shipped_sections) {
      if (name == ".gnu_debuglink")
        continue;
      ASSERT_EQ(built_sections.count(name), 1u) << name;
      EXPECT_TRUE(bytes == built_sections.at(name)) << "section " << name << " differs from the build's";
    }
    ASSERT_EQ(shipped_sections.count(".gnu_debuglink"), 1u) << "no link to the debug file";
    const std::string &link = shipped_sections.at(".gnu_debuglink");
    const std::string named = link.c_str();
    EXPECT_EQ(named, radio::to_utf8(dll) + ".debug");
    const size_t crc_at = (named.size() + 4) / 4 * 4;
    ASSERT_GE(link.size(), crc_at + 4);
    uint32_t crc = 0;
    std::memcpy(&crc, link.data() + crc_at, 4);
    EXPECT_EQ(crc, crc32(debug)) << "the link names another build's debug file";
  }
  std::string plugin, plugin_debug;
  ASSERT_TRUE(testing_support::read_file(plugin_dir + L"tidecall.dll", plugin));
  ASSERT_TRUE(testing_support::read_file(env["DEBUG_DIR"] + L"\\tidecall.dll.debug", plugin_debug));
  EXPECT_EQ(plugin.find(".debug_info"), std::string::npos) << "the debugging information was shipped";
  EXPECT_NE(plugin_debug.find(".debug_info"), std::string::npos) << "the debug file has no debugging information";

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

  // The licence file names the source zip and a copyright holder with a year; the runtime's
  // notices carry gdtoa's and name both DLLs that hold runtime code.
  std::string licence, runtime;
  ASSERT_TRUE(testing_support::read_file(module_dir + L"licenses\\TIDECALL-LICENSE.txt", licence));
  EXPECT_NE(licence.find("Tidecall-" + zip_version + "-source.zip"), std::string::npos);
  EXPECT_NE(licence.find("Copyright (C) 20"), std::string::npos);
  ASSERT_TRUE(testing_support::read_file(module_dir + L"licenses\\MinGW-w64-runtime.txt", runtime));
  EXPECT_NE(runtime.find("gdtoa"), std::string::npos);
  EXPECT_NE(runtime.find("Lucent Technologies"), std::string::npos);
  EXPECT_NE(runtime.substr(0, 400).find("libmp3lame.dll"), std::string::npos);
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

// ---- the installer ----------------------------------------------------------------------------

// A process of the test's, ended (if it still runs) and closed when the test ends.
class Process {
public:
  explicit Process(std::wstring command_line)
  {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
      error_ = GetLastError();
  }
  ~Process()
  {
    if (!info_.hProcess)
      return;
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) {
      TerminateProcess(info_.hProcess, 1);
      WaitForSingleObject(info_.hProcess, 10000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  bool started() const { return info_.hProcess != nullptr; }
  DWORD error() const { return error_; }
  DWORD pid() const { return info_.dwProcessId; }
  // The exit code once the process has ended within `limit`, else STILL_ACTIVE.
  DWORD wait(std::chrono::milliseconds limit)
  {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(info_.hProcess, DWORD(limit.count())) == WAIT_OBJECT_0)
      GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

private:
  PROCESS_INFORMATION info_{};
  DWORD error_ = 0;
};

// A program named obs64.exe: a running OBS Studio for the installer.
std::unique_ptr<Process> start_obs()
{
  return std::make_unique<Process>(L"\"" + testing_support::exe_dir() + L"obs64.exe\"");
}

// A file (made when missing) or a folder held open without delete sharing, as a program that
// has it open holds it: no one can delete, rename or replace it until the handle closes.
struct HeldFile {
  explicit HeldFile(const std::wstring &path)
      : handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr))
  {
  }
  ~HeldFile()
  {
    if (handle != INVALID_HANDLE_VALUE)
      CloseHandle(handle);
  }
  HeldFile(const HeldFile &) = delete;
  HeldFile &operator=(const HeldFile &) = delete;
  HANDLE handle;
};

// Every file under `root` with its bytes: what "the previous version is whole" compares.
std::map<std::wstring, std::string> contents(const std::wstring &root)
{
  std::map<std::wstring, std::string> out;
  for (const std::wstring &name : tree(root)) {
    std::string bytes;
    if (file_exists(root + name) && testing_support::read_file(root + name, bytes))
      out[name] = bytes;
    else
      out[name] = "<folder>";
  }
  return out;
}

// OBS Studio's own install record, as its installer writes it (HKLM, 64-bit view): the version
// of its Apps & Features entry. Removed when the test ends.
class ObsRecord {
public:
  explicit ObsRecord(const wchar_t *version)
  {
    if (!version)
      return;
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kObsKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE *>(version),
                   DWORD((wcslen(version) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~ObsRecord() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kObsKey, KEY_WOW64_64KEY, 0); }
  ObsRecord(const ObsRecord &) = delete;
  ObsRecord &operator=(const ObsRecord &) = delete;

private:
  static constexpr const wchar_t *kObsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OBS Studio";
};

// `path` is among the files Windows deletes at the next restart (MoveFileEx's
// PendingFileRenameOperations: pairs of "\\??\\<path>" and an empty target).
bool removed_at_restart(const std::wstring &path)
{
  std::vector<wchar_t> list(65536);
  DWORD size = DWORD(list.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                   L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, list.data(), &size) != ERROR_SUCCESS)
    return false;
  for (const wchar_t *entry = list.data(); *entry;) {
    const wchar_t *target = entry + wcslen(entry) + 1;
    std::wstring named = entry;
    if (named.size() > 1 && named.back() == L'\\')
      named.pop_back();
    if (same_path(named, L"\\??\\" + path) && !*target)
      return true;
    entry = target + wcslen(target) + 1;
  }
  return false;
}

// The installer tests start from a PC without Tidecall (the copy of the zip tests, or anything
// an earlier run left, goes first) and with OBS Studio 32.2.2 installed.
class Installer : public Release {
protected:
  void SetUp() override
  {
    Release::SetUp();
    if (HasFatalFailure())
      return;
    remove_installed(env["PLUGINS_DIR"]);
    for (const wchar_t *side : {L".new", L".old", L".removing"}) {
      std::error_code error;
      std::filesystem::remove_all(env["PLUGINS_DIR"] + L"\\tidecall" + side, error);
    }
    ASSERT_FALSE(file_exists(installed_dir + L"bin\\64bit\\tidecall.dll"));
    ASSERT_FALSE(uninstall_key_exists());
  }

  // The installed folder without its trailing backslash, as the entry names it.
  std::wstring installed_folder() const { return installed_dir.substr(0, installed_dir.size() - 1); }

  // The older version, installed silently: what an upgrade starts from.
  void install_older()
  {
    const RunResult run = install(env["OLDER_INSTALLER"]);
    ASSERT_TRUE(run.ended) << run.error;
    ASSERT_EQ(run.exit_code, 0u);
    ASSERT_EQ(radio::to_utf8(uninstall_value(L"DisplayVersion").text), env.text("OLDER_VERSION"));
  }

  // The previous version is whole: the same files with the same bytes, its entry, and nothing
  // left beside it.
  void expect_unchanged(const std::map<std::wstring, std::string> &before)
  {
    EXPECT_TRUE(contents(installed_dir) == before) << "the installed version was changed";
    EXPECT_EQ(radio::to_utf8(uninstall_value(L"DisplayVersion").text), env.text("OLDER_VERSION"));
    for (const wchar_t *side : {L".new", L".old", L".removing"})
      EXPECT_EQ(GetFileAttributesW((installed_folder() + side).c_str()), INVALID_FILE_ATTRIBUTES)
          << radio::to_utf8(side) << " left behind";
  }

  std::unique_ptr<ObsRecord> obs_record = std::make_unique<ObsRecord>(L"32.2.2");
};

TEST_F(Installer, SilentInstallPutsThePluginWhereOBSSearchesAndUninstallLeavesNothingBehind)
{
  const std::set<std::wstring> before = tree(program_data());
  const RunResult run = install(env["INSTALLER"]);
  ASSERT_TRUE(run.ended) << run.error;
  ASSERT_EQ(run.exit_code, 0u);

  // The same folder as the zip's, with the guide, its picture and the uninstaller.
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
  for (const wchar_t *beside : {L"README-ja.txt", L"dialog-screenshot.png"}) {
    std::string shipped, installed;
    ASSERT_TRUE(testing_support::read_file(env["UNPACKED_DIR"] + L"\\" + beside, shipped));
    EXPECT_TRUE(testing_support::read_file(installed_dir + beside, installed) && installed == shipped)
        << radio::to_utf8(beside) << " is not the zip's";
  }
  expected.insert({L"README-ja.txt", L"dialog-screenshot.png", L"uninstall.exe"});
  EXPECT_EQ(tree(installed_dir), expected);
  EXPECT_EQ(GetFileAttributesW((installed_folder() + L".new").c_str()), INVALID_FILE_ATTRIBUTES);

  // Apps & Features lists it with this version, its icon and links, and an uninstaller that
  // runs in place when silent (so that its exit code is its own).
  EXPECT_EQ(radio::to_utf8(uninstall_value(L"DisplayVersion").text), zip_version);
  EXPECT_NE(uninstall_value(L"DisplayName").text.find(L"Tidecall"), std::wstring::npos);
  EXPECT_TRUE(same_path(uninstall_value(L"InstallLocation").text + L"\\", installed_dir));
  EXPECT_EQ(uninstall_value(L"DisplayIcon").text, installed_dir + L"uninstall.exe,0");
  const std::wstring url = env["RELEASE_URL"];
  for (const wchar_t *name : {L"URLInfoAbout", L"HelpLink"}) {
    const RegistryText value = uninstall_value(name);
    EXPECT_EQ(value.found, !url.empty()) << radio::to_utf8(name);
    EXPECT_EQ(value.text, url) << radio::to_utf8(name);
  }
  EXPECT_EQ(uninstall_value(L"UninstallString").text, L"\"" + installed_dir + L"uninstall.exe\"");
  EXPECT_EQ(uninstall_value(L"QuietUninstallString").text,
            L"\"" + installed_dir + L"uninstall.exe\" /S _?=" + installed_folder());
  // The installer's own version resource carries a real copyright line.
  const VersionInfo setup = read_version_info(env["INSTALLER"]);
  EXPECT_EQ(setup.copyright.rfind(L"Copyright (C) 20", 0), 0u) << radio::to_utf8(setup.copyright);

  // The silent uninstall has ended when its process has: nothing is left to wait for but the
  // running uninstaller itself, which goes at the next restart where it cannot move away.
  const RunResult removal = run_and_wait(uninstall_value(L"QuietUninstallString").text);
  ASSERT_TRUE(removal.ended) << removal.error;
  EXPECT_EQ(removal.exit_code, 0u);
  EXPECT_FALSE(uninstall_key_exists());
  std::set<std::wstring> left = tree(program_data());
  const std::wstring plugin = L"obs-studio\\plugins\\tidecall";
  if (left.count(plugin + L"\\uninstall.exe")) {
    EXPECT_TRUE(removed_at_restart(installed_dir + L"uninstall.exe"));
    EXPECT_TRUE(removed_at_restart(installed_folder()));
    left.erase(plugin + L"\\uninstall.exe");
    left.erase(plugin);
    // and so do the folders above it.
    for (const wchar_t *above : {L"obs-studio\\plugins", L"obs-studio"})
      if (!before.count(above))
        left.erase(above);
  }
  EXPECT_EQ(left, before) << "the uninstaller left files or folders behind";
}

TEST_F(Installer, RefusesWhileOBSRunsWithItsOwnExitCode)
{
  // A silent install stops at once; nothing is installed.
  {
    const auto obs = start_obs();
    ASSERT_TRUE(obs->started()) << obs->error();
    const RunResult run = install(env["INSTALLER"]);
    ASSERT_TRUE(run.ended) << run.error;
    EXPECT_EQ(run.exit_code, 2u) << "a silent install goes on while OBS runs";
    EXPECT_FALSE(file_exists(installed_dir + L"bin\\64bit\\tidecall.dll"));
    EXPECT_FALSE(uninstall_key_exists());

    // Run by hand, it asks to close OBS first; キャンセル ends it without installing.
    Process setup(L"\"" + env["INSTALLER"] + L"\"");
    ASSERT_TRUE(setup.started()) << setup.error();
    HWND box = nullptr;
    ASSERT_TRUE(testing_support::wait_until([&] { return (box = installer_window::message_box(setup.pid())); }, 30s))
        << "the installer showed no message box";
    const std::wstring text = installer_window::text_of(GetDlgItem(box, 0xFFFF));
    EXPECT_NE(text.find(L"OBS Studio が起動しています"), std::wstring::npos) << radio::to_utf8(text);
    EXPECT_NE(GetDlgItem(box, IDRETRY), nullptr) << "no 再試行 button";
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(setup.wait(30s), 2u);
    EXPECT_FALSE(file_exists(installed_dir + L"bin\\64bit\\tidecall.dll"));
  }

  // A silent uninstall while OBS runs removes nothing, keeps the entry, and says so in its exit
  // code, also as Apps & Features' QuietUninstallString runs it.
  install_older();
  const std::map<std::wstring, std::string> before = contents(installed_dir);
  {
    const auto obs = start_obs();
    ASSERT_TRUE(obs->started()) << obs->error();
    const RunResult run = run_and_wait(uninstall_value(L"QuietUninstallString").text);
    ASSERT_TRUE(run.ended) << run.error;
    EXPECT_EQ(run.exit_code, 2u) << "a refused silent uninstall reports success";
    expect_unchanged(before);
  }
  EXPECT_EQ(uninstall(installed_dir), "");
}

// OBS started while the pages show: the installer checks again right before it touches files,
// and the version installed before stays whole.
TEST_F(Installer, OBSStartedAfterTheWelcomePageStopsTheUpgradeAndKeepsThePreviousVersion)
{
  install_older();
  const std::map<std::wstring, std::string> before = contents(installed_dir);

  Process setup(L"\"" + env["INSTALLER"] + L"\"");
  ASSERT_TRUE(setup.started()) << setup.error();
  HWND wizard = nullptr;
  ASSERT_TRUE(testing_support::wait_until([&] { return (wizard = installer_window::wizard(setup.pid())); }, 30s));
  const auto obs = start_obs();
  ASSERT_TRUE(obs->started()) << obs->error();

  installer_window::click(wizard, 1); // 次へ: the licence page
  ASSERT_TRUE(
      testing_support::wait_until([&] { return installer_window::find_child(wizard, L"RichEdit20W") != nullptr; }, 30s))
      << "no licence page";
  installer_window::click(wizard, 1); // 次へ: installs
  HWND box = nullptr;
  ASSERT_TRUE(testing_support::wait_until([&] { return (box = installer_window::message_box(setup.pid())); }, 30s))
      << "the installer went on while OBS runs";
  const std::wstring text = installer_window::text_of(GetDlgItem(box, 0xFFFF));
  EXPECT_NE(text.find(L"OBS Studio が起動しています"), std::wstring::npos) << radio::to_utf8(text);
  PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
  // The page says it stopped, with only キャンセル left to press; it ends the installer with the
  // exit code for OBS.
  ASSERT_TRUE(testing_support::wait_until(
      [&] { return !IsWindowEnabled(GetDlgItem(wizard, 1)) && IsWindowEnabled(GetDlgItem(wizard, IDCANCEL)); }, 30s));
  installer_window::click(wizard, IDCANCEL);
  // The question whether to stop the setup, when one is asked.
  testing_support::wait_until([&] { return (box = installer_window::message_box(setup.pid())) != nullptr; }, 5s);
  if (box)
    PostMessageW(box, WM_COMMAND, IDYES, 0);
  EXPECT_EQ(setup.wait(30s), 2u);
  expect_unchanged(before);
}

// Any failure on the way leaves the previous version whole, with an exit code of its own.
TEST_F(Installer, FailuresLeaveThePreviousVersionWholeWithTheirOwnExitCodes)
{
  struct Case {
    const char *name;
    const wchar_t *held; // a path held open during the run, relative to the plug-ins folder
    DWORD exit_code;
  } cases[] = {
      {"the new files cannot be written", L"tidecall.new", 3},
      // Another user's folder in the new version's place (any user may make one in ProgramData)
      // that the installer cannot empty: its files and its access would become the plug-in's.
      {"a folder in the way that cannot be emptied", L"tidecall.new\\planted.dll", 3},
      {"the installed folder is in use", L"tidecall", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    remove_installed(env["PLUGINS_DIR"]);
    install_older();
    const std::map<std::wstring, std::string> before = contents(installed_dir);
    const std::wstring held_path = env["PLUGINS_DIR"] + L"\\" + c.held;
    CreateDirectoryW(held_path.substr(0, held_path.rfind(L'\\')).c_str(), nullptr);
    {
      HeldFile held(held_path);
      ASSERT_NE(held.handle, INVALID_HANDLE_VALUE) << GetLastError();
      const RunResult run = install(env["INSTALLER"]);
      ASSERT_TRUE(run.ended) << run.error;
      EXPECT_EQ(run.exit_code, c.exit_code);
    }
    DeleteFileW(held_path.c_str());
    RemoveDirectoryW((installed_folder() + L".new").c_str());
    DeleteFileW((installed_folder() + L".new").c_str());
    expect_unchanged(before);
  }

  // The uninstaller: a folder of it in use, nothing removed, the entry kept.
  const std::map<std::wstring, std::string> before = contents(installed_dir);
  {
    HeldFile held(installed_dir + L"bin");
    const RunResult run = run_and_wait(uninstall_value(L"QuietUninstallString").text);
    ASSERT_TRUE(run.ended) << run.error;
    EXPECT_EQ(run.exit_code, 4u);
  }
  expect_unchanged(before);
  EXPECT_EQ(uninstall(installed_dir), "");
}

// No OBS Studio 32.2 or later recorded: a warning, and the installer goes on.
TEST_F(Installer, WarnsWhenNoOBS322IsFoundButGoesOn)
{
  struct Case {
    const wchar_t *recorded; // OBS's recorded version, or none
    const wchar_t *says;     // what the warning says, or none expected
  } cases[] = {{nullptr, L"OBS Studio のインストールが見つかりませんでした。"},
               {L"31.1.1", L"見つかった OBS Studio はバージョン 31.1.1 です。"},
               {L"32.2.2", nullptr},
               {L"33.0.0", nullptr}};
  obs_record.reset();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.recorded ? radio::to_utf8(c.recorded) : "none");
    ObsRecord record(c.recorded);
    Process setup(L"\"" + env["INSTALLER"] + L"\"");
    ASSERT_TRUE(setup.started()) << setup.error();
    HWND box = nullptr, wizard = nullptr;
    ASSERT_TRUE(testing_support::wait_until(
        [&] {
          return (box = installer_window::message_box(setup.pid())) || (wizard = installer_window::wizard(setup.pid()));
        },
        30s));
    if (!c.says) {
      EXPECT_EQ(box, nullptr) << radio::to_utf8(installer_window::text_of(GetDlgItem(box, 0xFFFF)));
      continue;
    }
    ASSERT_NE(box, nullptr) << "no warning";
    const std::wstring text = installer_window::text_of(GetDlgItem(box, 0xFFFF));
    EXPECT_NE(text.find(c.says), std::wstring::npos) << radio::to_utf8(text);
    EXPECT_NE(text.find(L"32.2 以降"), std::wstring::npos) << radio::to_utf8(text);
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr) << "a warning, not a question";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(testing_support::wait_until([&] { return installer_window::wizard(setup.pid()) != nullptr; }, 30s))
        << "the installer did not go on";
  }
  // A silent install is not held up by it.
  const RunResult run = install(env["INSTALLER"]);
  ASSERT_TRUE(run.ended) << run.error;
  EXPECT_EQ(run.exit_code, 0u);
}

// Every page as a streamer sees it at the display's DPI (96 here, 144 in a prefix of its own):
// no label cut off, and the uninstaller's page in plain Japanese with a full-width button.
TEST_F(Installer, PagesShowEveryLabelWhole)
{
  const UINT dpi = [] {
    const char *value = std::getenv("TIDECALL_EXPECT_DPI");
    return value && *value ? UINT(std::atoi(value)) : 96u;
  }();
  auto expect_whole = [&](HWND wizard, const char *page) {
    for (const std::string &label : installer_window::clipped_labels(wizard, dpi))
      ADD_FAILURE() << page << " at " << dpi << " DPI: " << label;
  };

  Process setup(L"\"" + env["INSTALLER"] + L"\"");
  ASSERT_TRUE(setup.started()) << setup.error();
  HWND wizard = nullptr;
  ASSERT_TRUE(testing_support::wait_until([&] { return (wizard = installer_window::wizard(setup.pid())); }, 30s));
  expect_whole(wizard, "welcome");
  installer_window::click(wizard, 1);
  ASSERT_TRUE(testing_support::wait_until(
      [&] { return installer_window::find_child(wizard, L"RichEdit20W") != nullptr; }, 30s));
  expect_whole(wizard, "licence");
  const std::wstring licence = installer_window::text_of(installer_window::find_child(wizard, L"RichEdit20W"));
  EXPECT_NE(licence.find(L"GNU GENERAL PUBLIC LICENSE"), std::wstring::npos) << "the licence page shows no GPL";
  installer_window::click(wizard, 1);
  // The finish page shows once the files are in: its check box for the guide.
  ASSERT_TRUE(testing_support::wait_until(
      [&] {
        for (const std::wstring &text : installer_window::texts(wizard))
          if (text.find(L"説明書（README-ja.txt）を開く") != std::wstring::npos)
            return true;
        return false;
      },
      60s))
      << "no finish page";
  expect_whole(wizard, "finish");
  installer_window::click(wizard, 1);
  ASSERT_EQ(setup.wait(30s), 0u);

  // The uninstaller, in place so that this process can follow it.
  Process removal(L"\"" + installed_dir + L"uninstall.exe\" _?=" + installed_folder());
  ASSERT_TRUE(removal.started()) << removal.error();
  ASSERT_TRUE(testing_support::wait_until([&] { return (wizard = installer_window::wizard(removal.pid())); }, 30s));
  expect_whole(wizard, "uninstall");
  std::wstring page;
  for (const std::wstring &text : installer_window::texts(wizard))
    page += text + L"\n";
  EXPECT_NE(page.find(L"を次のフォルダーから削除します。"), std::wstring::npos) << radio::to_utf8(page);
  EXPECT_EQ(page.find(L"されます"), std::wstring::npos) << radio::to_utf8(page);
  EXPECT_EQ(installer_window::text_of(GetDlgItem(wizard, 1)), L"アンインストール(&U)");
  installer_window::click(wizard, 1);
  ASSERT_TRUE(testing_support::wait_until(
      [&] {
        HWND close = GetDlgItem(wizard, 1);
        return installer_window::text_of(close).find(L"閉じる") != std::wstring::npos && IsWindowEnabled(close);
      },
      60s));
  expect_whole(wizard, "uninstalled");
  installer_window::click(wizard, 1);
  EXPECT_EQ(removal.wait(30s), 0u);
  EXPECT_FALSE(uninstall_key_exists());
}

} // namespace
