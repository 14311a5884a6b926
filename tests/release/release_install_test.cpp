// The release as a streamer installs it. The CTest fixture (install_release.py) packs the zip of
// this build and unpacks it into C:\Program Files\obs-studio inside the Wine prefix; these tests
// look at what landed there, read the plug-in's version resource back, load the plug-in from the
// OBS folder as the host does, and start a broadcast to Icecast from its dialog, with LAME taken
// from beside the plug-in.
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
#include <winver.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

class Release : public ::testing::Test {
protected:
  void SetUp() override
  {
    env = testing_support::read_env_file("TIDECALL_RELEASE_ENV");
    ASSERT_FALSE(env["RELEASE_ZIP"].empty()) << "no installed release: TIDECALL_RELEASE_ENV names no env file";
    plugin_dir = radio::to_wide(env["OBS_DIR"]) + L"\\obs-plugins\\64bit\\";
    const std::string prefix = "Tidecall-", suffix = "-windows-x64.zip";
    const std::string &zip = env["RELEASE_ZIP"];
    ASSERT_TRUE(zip.size() > prefix.size() + suffix.size() && zip.compare(0, prefix.size(), prefix) == 0 &&
                zip.compare(zip.size() - suffix.size(), suffix.size(), suffix) == 0)
        << zip;
    zip_version = zip.substr(prefix.size(), zip.size() - prefix.size() - suffix.size());
    testing_support::reset_host(config);
  }

  std::map<std::string, std::string> env;
  std::wstring plugin_dir;
  std::string zip_version;
  testing_support::TempDir config;
};

TEST_F(Release, ZipHoldsThePluginInOBSLayoutWithItsDocuments)
{
  const std::vector<std::string> entries = split(env["ENTRIES"], '|');
  std::set<std::string> expected = {"obs-plugins/64bit/tidecall.dll",
                                    "obs-plugins/64bit/libmp3lame.dll",
                                    "README-ja.txt",
                                    "licenses/TIDECALL-LICENSE.txt",
                                    "licenses/GPL-2.0.txt",
                                    "licenses/LAME-LGPL-2.0.txt",
                                    "licenses/THIRD-PARTY-NOTICES.txt"};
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

  // The Japanese read-me opens right in Notepad: UTF-8 with a byte-order mark, CR LF line ends.
  std::string readme;
  ASSERT_TRUE(testing_support::read_file(radio::to_wide(env["OBS_DIR"]) + L"\\README-ja.txt", readme));
  EXPECT_EQ(readme.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(readme.find("Tidecall " + zip_version + " "), std::string::npos) << "the version is not in the title";
  EXPECT_NE(readme.find("「ツール」→「SHOUTcast 配信」"), std::string::npos);
  size_t bare_line_feeds = 0;
  for (size_t i = 0; i < readme.size(); ++i)
    bare_line_feeds += readme[i] == '\n' && (i == 0 || readme[i - 1] != '\r');
  EXPECT_EQ(bare_line_feeds, 0u);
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

TEST_F(Release, PluginLoadsFromTheOBSFolderAsTheHostLoadsIt)
{
  const std::wstring path = plugin_dir + L"tidecall.dll";
  host::PluginHost plugin;
  ASSERT_TRUE(plugin.load(path)) << plugin.error();
  wchar_t loaded[MAX_PATH * 4] = {};
  GetModuleFileNameW(plugin.module(), loaded, DWORD(std::size(loaded)));
  EXPECT_TRUE(same_path(loaded, path)) << radio::to_utf8(loaded);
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

TEST_F(Release, BroadcastStartedFromTheDialogReachesAListenerWithLameFromBesideThePlugin)
{
  testing_support::IcecastMount icecast;
  ASSERT_EQ(testing_support::read_icecast_mount(7, icecast), "");
  testing_support::WinsockSession winsock;
  host_audio_set_source(HOST_AUDIO_SINE, 1000.0, 0.5, nullptr);
  host_audio_set_block(1024);
  host_audio_set_speed(1.0);

  InstalledPluginOnUi installed(plugin_dir + L"tidecall.dll");
  ASSERT_TRUE(installed.loaded()) << installed.error();
  ASSERT_TRUE(loaded_modules_named(L"libmp3lame.dll").empty()) << "LAME is loaded before any broadcast";
  const HWND dialog = installed.open_dialog();
  ASSERT_NE(dialog, nullptr) << "the Tools-menu item opened no dialog";

  using testing_support::set_control_text;
  set_control_text(dialog, radio::IDC_HOST, radio::to_wide(icecast.host));
  set_control_text(dialog, radio::IDC_PORT, std::to_wstring(icecast.port));
  set_control_text(dialog, radio::IDC_SOURCE_PORT, L"0");
  set_control_text(dialog, radio::IDC_SID, std::to_wstring(icecast.sid));
  set_control_text(dialog, radio::IDC_PASSWORD, radio::to_wide(icecast.password));
  set_control_text(dialog, radio::IDC_STATION, L"Tidecall リリース");
  testing_support::click(dialog, radio::IDC_START);
  for (const testing_support::MessageBoxInfo &box : testing_support::message_boxes(host_ui_thread_id(), dialog)) {
    ADD_FAILURE() << "message box: " << radio::to_utf8(box.text);
    testing_support::answer(box);
  }
  const std::string streaming = "配信中（MP3 / 192 kbps / トラック 1）\n";
  ASSERT_TRUE(testing_support::wait_until([&] { return starts_with(status_box(dialog), streaming); }, 10s))
      << status_box(dialog);

  // While the connection lasts, its encoder is the LAME beside the plug-in (the test program's
  // own folder holds another libmp3lame.dll).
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
  testing_support::click(dialog, IDCANCEL);

  const mp3_check::StreamSummary summary = mp3_check::scan(listener.body, true);
  std::printf("[ listener ] %zu bytes, %zu frames, first frame at byte %zu\n", listener.body.size(), summary.frames,
              summary.first_frame_at);
  EXPECT_EQ(summary.error, "");
  EXPECT_EQ(summary.bitrates, std::set<int>{192});
  EXPECT_EQ(summary.sample_rates, std::set<int>{44100});
  EXPECT_GE(summary.frames, size_t(3 * 44100 / 1152));
}

} // namespace
