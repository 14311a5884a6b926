// The release as a streamer installs it. The CTest fixture (install_release.py) packs the zip and
// the installer of this build and copies the zip's plug-in folder into OBS's folder for
// user-installed plug-ins, C:\ProgramData\obs-studio\plugins\tidecall, inside the Wine prefix.
// The first tests look at what landed there, read the plug-in's version resource back, load the
// plug-in from there as the host does, and start a broadcast to Icecast from its dialog, with LAME
// taken from beside the plug-in. The installer tests then remove that copy and run the installer
// silently, as a streamer's PC would: install, upgrade over an older version with saved settings,
// uninstall, and a refusal while OBS runs.
#include "../audio/mp3_frames.h"
#include "fake_peer.h"
#include "icecast_mount.h"
#include "plugin_host.h"
#include "settings/text_convert.h"
#include "stream_listener.h"
#include "test_support.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

#include <host_control.h>
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>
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

bool same_path(const std::wstring &a, const std::wstring &b)
{
  return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

bool file_exists(const std::wstring &path)
{
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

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

// Full paths of every module loaded into this process whose file name is `name`.
std::vector<std::wstring> loaded_modules_named(const std::wstring &name)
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

std::wstring wide_env(std::map<std::string, std::string> &env, const char *key)
{
  return radio::to_wide(env[key]);
}

class Release : public ::testing::Test {
protected:
  void SetUp() override
  {
    env = testing_support::read_env_file("TIDECALL_RELEASE_ENV");
    ASSERT_FALSE(env["RELEASE_ZIP"].empty()) << "no installed release: TIDECALL_RELEASE_ENV names no env file";
    module_dir = wide_env(env, "PLUGINS_DIR") + L"\\tidecall\\";
    plugin_dir = module_dir + L"bin\\64bit\\";
    const std::string prefix = "Tidecall-", suffix = "-windows-x64.zip";
    const std::string &zip = env["RELEASE_ZIP"];
    ASSERT_TRUE(zip.size() > prefix.size() + suffix.size() && zip.compare(0, prefix.size(), prefix) == 0 &&
                zip.compare(zip.size() - suffix.size(), suffix.size(), suffix) == 0)
        << zip;
    zip_version = zip.substr(prefix.size(), zip.size() - prefix.size() - suffix.size());
    testing_support::reset_host(config);
  }

  std::map<std::string, std::string> env;
  std::wstring module_dir, plugin_dir;
  std::string zip_version;
  testing_support::TempDir config;
};

TEST_F(Release, ZipHoldsThePluginFolderOBSSearchesWithItsDocuments)
{
  const std::vector<std::string> entries = split(env["ENTRIES"], '|');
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
  ASSERT_TRUE(testing_support::read_file(wide_env(env, "UNPACKED_DIR") + L"\\README-ja.txt", readme));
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
              env["RELEASE_ZIP"].c_str(), radio::to_utf8(info.file_version).c_str(),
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

// The installed plug-in loaded on the host's user-interface thread, and its dialog, opened from
// the Tools menu, driven from the test thread as a streamer uses it. The guard ends the dialog,
// unloads the module and stops the thread also when an assertion fails.
class InstalledPluginOnUi {
public:
  explicit InstalledPluginOnUi(const std::wstring &path)
  {
    if (!host_ui_start())
      return;
    testing_support::on_ui([&] { loaded_ = plugin_.load(path); });
  }
  ~InstalledPluginOnUi()
  {
    if (plugin_.loaded()) {
      // obs_module_unload ends the dialog; the library goes only once the menu callback (the
      // dialog's modal loop) has returned to the host.
      auto unload_entry = reinterpret_cast<void (*)()>(plugin_.symbol("obs_module_unload"));
      testing_support::on_ui([&] { unload_entry(); });
      testing_support::wait_until([&] { return !dialog_ || !IsWindow(dialog_); }, 10s);
      testing_support::ui_settle();
      testing_support::on_ui([&] { plugin_.unload(); });
    }
    host_ui_stop();
  }
  InstalledPluginOnUi(const InstalledPluginOnUi &) = delete;
  InstalledPluginOnUi &operator=(const InstalledPluginOnUi &) = delete;

  bool loaded() const { return loaded_; }
  const std::string &error() const { return plugin_.error(); }

  // Clicks the Tools-menu item and returns the dialog once it shows, or null.
  HWND open_dialog()
  {
    if (!host_frontend_click_tools_item(0))
      return nullptr;
    dialog_ = testing_support::wait_for_window_with_control(host_ui_thread_id(), radio::IDC_START, 10s);
    return dialog_;
  }

private:
  host::PluginHost plugin_;
  bool loaded_ = false;
  HWND dialog_ = nullptr;
};

std::string status_box(HWND dialog)
{
  return radio::to_utf8(testing_support::control_text(dialog, radio::IDC_STATUS));
}

bool starts_with(const std::string &text, const std::string &prefix)
{
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Fills the dialog with the test mount of Icecast, as a streamer types it in.
void fill_in(HWND dialog, const testing_support::IcecastMount &icecast)
{
  using testing_support::set_control_text;
  set_control_text(dialog, radio::IDC_HOST, radio::to_wide(icecast.host));
  set_control_text(dialog, radio::IDC_PORT, std::to_wstring(icecast.port));
  set_control_text(dialog, radio::IDC_SOURCE_PORT, L"0");
  set_control_text(dialog, radio::IDC_SID, std::to_wstring(icecast.sid));
  set_control_text(dialog, radio::IDC_PASSWORD, radio::to_wide(icecast.password));
  set_control_text(dialog, radio::IDC_STATION, L"Tidecall リリース");
}

// 配信開始 in an open dialog of the installed plug-in: the status shows the broadcast, its encoder
// is the LAME beside the plug-in (the test program's own folder holds another libmp3lame.dll), a
// listener gets three seconds of 192 kbps MP3 from Icecast, and 配信停止 ends it.
void broadcast_and_listen(HWND dialog, const testing_support::IcecastMount &icecast, const std::wstring &plugin_dir)
{
  testing_support::click(dialog, radio::IDC_START);
  for (const testing_support::MessageBoxInfo &box : testing_support::message_boxes(host_ui_thread_id(), dialog)) {
    ADD_FAILURE() << "message box: " << radio::to_utf8(box.text);
    testing_support::answer(box);
  }
  const std::string streaming = "配信中（MP3 / 192 kbps / トラック 1）\n";
  ASSERT_TRUE(testing_support::wait_until([&] { return starts_with(status_box(dialog), streaming); }, 10s))
      << status_box(dialog);

  const std::vector<std::wstring> lame = loaded_modules_named(L"libmp3lame.dll");
  ASSERT_EQ(lame.size(), 1u);
  EXPECT_TRUE(same_path(lame[0], plugin_dir + L"libmp3lame.dll")) << radio::to_utf8(lame[0]);

  testing_support::StreamListener listener(icecast.host, icecast.port, icecast.mount);
  const size_t wanted = 3 * 192 * 1000 / 8; // three seconds
  ASSERT_TRUE(listener.capture(wanted, 20s)) << "got " << listener.body.size() << " bytes, head: " << listener.head;
  EXPECT_EQ(listener.head.substr(0, 12), "HTTP/1.0 200") << listener.head;

  testing_support::click(dialog, radio::IDC_STOP);
  const std::string stopped = status_box(dialog);
  EXPECT_TRUE(starts_with(stopped, "停止中\n送信 ")) << stopped;
  EXPECT_NE(stopped.find(" KB / 接続試行 1 / 欠落 0 フレーム"), std::string::npos) << stopped;
  std::printf("[ dialog   ] after 配信停止: %s\n", stopped.c_str());

  const mp3_check::StreamSummary summary = mp3_check::scan(listener.body, true);
  std::printf("[ listener ] %zu bytes, %zu frames, first frame at byte %zu\n", listener.body.size(), summary.frames,
              summary.first_frame_at);
  EXPECT_EQ(summary.error, "");
  EXPECT_EQ(summary.bitrates, std::set<int>{192});
  EXPECT_EQ(summary.sample_rates, std::set<int>{44100});
  EXPECT_GE(summary.frames, size_t(3 * 44100 / 1152));
}

void use_sine_source()
{
  host_audio_set_source(HOST_AUDIO_SINE, 1000.0, 0.5, nullptr);
  host_audio_set_block(1024);
  host_audio_set_speed(1.0);
}

TEST_F(Release, BroadcastStartedFromTheDialogReachesAListenerWithLameFromBesideThePlugin)
{
  testing_support::IcecastMount icecast;
  ASSERT_EQ(testing_support::read_icecast_mount(7, icecast), "");
  testing_support::WinsockSession winsock;
  use_sine_source();

  InstalledPluginOnUi installed(plugin_dir + L"tidecall.dll");
  ASSERT_TRUE(installed.loaded()) << installed.error();
  ASSERT_TRUE(loaded_modules_named(L"libmp3lame.dll").empty()) << "LAME is loaded before any broadcast";
  const HWND dialog = installed.open_dialog();
  ASSERT_NE(dialog, nullptr) << "the Tools-menu item opened no dialog";
  fill_in(dialog, icecast);
  broadcast_and_listen(dialog, icecast, plugin_dir);
  testing_support::click(dialog, IDCANCEL);
}

// ---- the installer ----------------------------------------------------------------------------

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tidecall";

// A value of the installer's Apps & Features entry (HKLM, 64-bit view); nullopt-like empty
// `found` when the key or value is missing.
struct RegistryText {
  bool found = false;
  std::wstring text;
};

RegistryText uninstall_value(const wchar_t *name)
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

bool uninstall_key_exists()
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

RunResult run_and_wait(std::wstring command_line, std::chrono::milliseconds limit = 60s)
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
std::set<std::wstring> tree(const std::wstring &root)
{
  std::set<std::wstring> out;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    out.insert(std::filesystem::relative(it->path(), root, error).wstring());
  return out;
}

std::wstring program_data()
{
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// The folder OBS gives a plug-in for its configuration: %APPDATA%\obs-studio\plugin_config\<module>.
std::wstring obs_module_config_dir()
{
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  return std::wstring(path) + L"\\obs-studio\\plugin_config\\tidecall";
}

// The installer tests start from a PC without Tidecall: the copy of the zip tests, or anything an
// earlier run left, goes first.
class Installer : public Release {
protected:
  void SetUp() override
  {
    Release::SetUp();
    if (HasFatalFailure())
      return;
    std::error_code error;
    std::filesystem::remove_all(module_dir, error);
    // The folders above it go too when they are empty, as on a PC that never had a plug-in there.
    const std::wstring plugins = wide_env(env, "PLUGINS_DIR");
    RemoveDirectoryW(plugins.c_str());
    RemoveDirectoryW(plugins.substr(0, plugins.find_last_of(L'\\')).c_str());
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, 0);
    std::filesystem::remove_all(obs_module_config_dir(), error);
    ASSERT_FALSE(file_exists(plugin_dir + L"tidecall.dll"));
    ASSERT_FALSE(uninstall_key_exists());
    installer = wide_env(env, "INSTALLER");
    older_installer = wide_env(env, "OLDER_INSTALLER");
  }

  // Runs an installer silently, as `setup.exe /S`.
  static RunResult install(const std::wstring &setup) { return run_and_wait(L"\"" + setup + L"\" /S"); }

  // Uninstalls as Apps & Features does silently: the QuietUninstallString. The uninstaller hands
  // over to a copy of itself and returns at once, so the end is when the folder and the entry are
  // gone.
  void uninstall()
  {
    const RegistryText quiet = uninstall_value(L"QuietUninstallString");
    ASSERT_TRUE(quiet.found);
    const RunResult run = run_and_wait(quiet.text);
    ASSERT_TRUE(run.ended) << run.error;
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_TRUE(testing_support::wait_until(
        [&] { return !uninstall_key_exists() && GetFileAttributesW(module_dir.c_str()) == INVALID_FILE_ATTRIBUTES; },
        30s))
        << "the uninstaller left the entry or the folder behind";
  }

  std::wstring installer, older_installer;
};

TEST_F(Installer, SilentInstallPutsThePluginWhereOBSSearchesAndUninstallLeavesNothingBehind)
{
  const std::set<std::wstring> before = tree(program_data());
  const RunResult run = install(installer);
  ASSERT_TRUE(run.ended) << run.error;
  ASSERT_EQ(run.exit_code, 0u);

  // The same folder as the zip's, with the guide and the uninstaller.
  const std::wstring unpacked = wide_env(env, "UNPACKED_DIR") + L"\\tidecall\\";
  std::set<std::wstring> expected = tree(unpacked);
  ASSERT_FALSE(expected.empty());
  for (const std::wstring &name : expected) {
    if (!file_exists(unpacked + name))
      continue;
    std::string shipped, installed;
    ASSERT_TRUE(testing_support::read_file(unpacked + name, shipped));
    EXPECT_TRUE(testing_support::read_file(module_dir + name, installed) && installed == shipped)
        << radio::to_utf8(name) << " is not the zip's";
  }
  expected.insert({L"README-ja.txt", L"uninstall.exe"});
  EXPECT_EQ(tree(module_dir), expected);

  // Apps & Features lists it with this version and a silent uninstaller.
  EXPECT_EQ(radio::to_utf8(uninstall_value(L"DisplayVersion").text), zip_version);
  EXPECT_NE(uninstall_value(L"DisplayName").text.find(L"Tidecall"), std::wstring::npos);
  EXPECT_TRUE(same_path(uninstall_value(L"InstallLocation").text + L"\\", module_dir));
  EXPECT_EQ(uninstall_value(L"UninstallString").text, L"\"" + module_dir + L"uninstall.exe\"");
  EXPECT_EQ(uninstall_value(L"QuietUninstallString").text, L"\"" + module_dir + L"uninstall.exe\" /S");

  // The installed plug-in loads from there.
  {
    host::PluginHost plugin;
    ASSERT_TRUE(plugin.load(plugin_dir + L"tidecall.dll")) << plugin.error();
    EXPECT_EQ(host_frontend_tools_item_count(), 1u);
  }
  host_frontend_reset();

  uninstall();
  EXPECT_EQ(tree(program_data()), before) << "the uninstaller left files or folders behind";
}

TEST_F(Installer, UpgradeOverAnOlderVersionKeepsTheSettingsAndBroadcasts)
{
  testing_support::IcecastMount icecast;
  ASSERT_EQ(testing_support::read_icecast_mount(7, icecast), "");
  testing_support::WinsockSession winsock;
  use_sine_source();
  // Settings where OBS keeps them: the user's module configuration folder, not the plug-in folder.
  host_set_config_dir(radio::to_utf8(obs_module_config_dir()).c_str());
  const std::wstring settings_json = obs_module_config_dir() + L"\\settings.json";

  RunResult run = install(older_installer);
  ASSERT_TRUE(run.ended) << run.error;
  ASSERT_EQ(run.exit_code, 0u);
  ASSERT_EQ(uninstall_value(L"DisplayVersion").text, wide_env(env, "OLDER_VERSION"));
  // A file only the older version had.
  ASSERT_TRUE(testing_support::write_file(plugin_dir + L"older-only.txt", "x"));

  // The older version's settings, password remembered, saved from its dialog.
  {
    InstalledPluginOnUi older(plugin_dir + L"tidecall.dll");
    ASSERT_TRUE(older.loaded()) << older.error();
    const HWND dialog = older.open_dialog();
    ASSERT_NE(dialog, nullptr);
    fill_in(dialog, icecast);
    if (!testing_support::is_checked(dialog, radio::IDC_REMEMBER))
      testing_support::click(dialog, radio::IDC_REMEMBER);
    testing_support::click(dialog, radio::IDC_SAVE);
    const std::vector<testing_support::MessageBoxInfo> boxes =
        testing_support::message_boxes(host_ui_thread_id(), dialog);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(radio::to_utf8(boxes[0].text), "設定を保存しました。");
    testing_support::answer(boxes[0]);
    testing_support::click(dialog, IDCANCEL);
  }
  host_frontend_reset();
  std::string saved;
  ASSERT_TRUE(testing_support::read_file(settings_json, saved)) << "nothing saved in the module config folder";

  run = install(installer);
  ASSERT_TRUE(run.ended) << run.error;
  ASSERT_EQ(run.exit_code, 0u);
  EXPECT_EQ(radio::to_utf8(uninstall_value(L"DisplayVersion").text), zip_version);
  EXPECT_FALSE(file_exists(plugin_dir + L"older-only.txt")) << "a file of the older version outlived the upgrade";
  std::string after;
  ASSERT_TRUE(testing_support::read_file(settings_json, after));
  EXPECT_TRUE(after == saved) << "the upgrade changed settings.json";

  // The new version reads them back, password included, and broadcasts without retyping.
  {
    InstalledPluginOnUi upgraded(plugin_dir + L"tidecall.dll");
    ASSERT_TRUE(upgraded.loaded()) << upgraded.error();
    const HWND dialog = upgraded.open_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(radio::to_utf8(testing_support::control_text(dialog, radio::IDC_HOST)), icecast.host);
    EXPECT_EQ(radio::to_utf8(testing_support::control_text(dialog, radio::IDC_STATION)), "Tidecall リリース");
    broadcast_and_listen(dialog, icecast, plugin_dir);
    testing_support::click(dialog, IDCANCEL);
  }

  // Uninstalling leaves the user's settings alone.
  uninstall();
  EXPECT_TRUE(file_exists(settings_json));
  std::error_code error;
  std::filesystem::remove_all(obs_module_config_dir(), error);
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

  const RunResult run = install(installer);
  ASSERT_TRUE(run.ended) << run.error;
  EXPECT_EQ(run.exit_code, 2u) << "a silent install goes on while OBS runs";
  EXPECT_FALSE(file_exists(plugin_dir + L"tidecall.dll"));
  EXPECT_FALSE(uninstall_key_exists());
}

} // namespace
