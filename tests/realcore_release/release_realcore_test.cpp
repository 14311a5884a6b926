// SPDX-License-Identifier: GPL-2.0-or-later
// The release inside the real OBS core (libobs 31.1.1 under Wine), as a streamer installs it: the
// zip's plug-in folder in the ProgramData layout, and the installer's install and upgrade in the
// prefix's own %ProgramData%, each found by libobs's own module search, opened from the Tools menu
// and broadcasting the host's tone to Icecast (the listener's capture is decoded afterwards for
// pitch and level, check_realcore_capture.py). The upgrade keeps the settings the older version
// saved in OBS's module configuration folder. The CTest fixture (tests/release/install_release.py)
// packs the release and puts the zip's folder under C:\tidecall-release\programdata.
#include "../release/release_steps.h"
#include "icecast_mount.h"
#include "realcore_fixture.h"
#include "stream_listener.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

#include <gtest/gtest.h>
#include <obs-data.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using namespace release_steps;

constexpr int kMount = 7;
constexpr double kToneHz = 1000.0;
constexpr double kAmplitude = 0.5;
const double kToneRmsDb = 20 * std::log10(kAmplitude / std::sqrt(2.0));
constexpr size_t kCaptureBytes = 192 * 1000 / 8 * 4; // four seconds at 192 kbps

std::string lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// `path` (Windows, backslashes) as libobs lists loaded modules: forward slashes, lower case here.
std::string as_libobs_path(const std::wstring &path)
{
  std::string text = radio::to_utf8(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return lower(text);
}

class RealCoreRelease : public RealCoreTest {
protected:
  void SetUp() override
  {
    env = read_release_env();
    ASSERT_FALSE(env.text("RELEASE_ZIP").empty()) << "no release: TIDECALL_RELEASE_ENV names no env file";
    ASSERT_EQ(read_icecast_mount(kMount, mount), "");
  }

  // The core as OBS starts it, with the plug-ins of `program_data`\obs-studio\plugins (empty: the
  // system's %ProgramData%) and the module config folder `config_dir` (empty: OBS's own,
  // %APPDATA%\obs-studio\plugin_config), the host's tone on track 1. Checks that libobs found the
  // plug-in in `module_dir` (bin\64bit\tidecall.dll) and that it added its Tools-menu item.
  void start_with_plugin_in(const std::wstring &program_data, const std::wstring &config_dir,
                            const std::wstring &module_dir)
  {
    realcore::Options options = realcore_options(config_);
    options.program_data = program_data;
    options.config_dir = config_dir;
    options.source.tone_hz = kToneHz;
    options.source.tone_amplitude = kAmplitude;
    options.source.mixers = 1;
    ASSERT_EQ(start_core(options), "");
    const std::vector<std::string> modules = core_.loaded_modules();
    const std::string wanted = as_libobs_path(module_dir + L"bin\\64bit\\tidecall.dll");
    EXPECT_TRUE(std::any_of(modules.begin(), modules.end(), [&](const std::string &m) { return lower(m) == wanted; }))
        << "libobs did not load " << wanted << " but " << ::testing::PrintToString(modules);
    ASSERT_EQ(core_.tools_items(), std::vector<std::string>{"SHOUTcast 配信"});
  }

  // 配信開始 in `dialog`: the broadcast runs with the LAME beside the plug-in, a listener gets four
  // seconds of it (kept as `capture` for the decoder), and 配信停止 ends it.
  void broadcast(HWND dialog, const std::wstring &module_dir, const std::string &capture)
  {
    std::string status;
    ASSERT_TRUE(start_broadcast(dialog, status)) << status;
    EXPECT_EQ(status.substr(0, status.find_first_of("\r\n")), "配信中（MP3 / 192 kbps / トラック 1）");
    const std::vector<std::wstring> lame = loaded_modules_named(L"libmp3lame.dll");
    ASSERT_EQ(lame.size(), 1u);
    EXPECT_TRUE(same_path(lame[0], module_dir + L"bin\\64bit\\libmp3lame.dll")) << radio::to_utf8(lame[0]);

    StreamListener listener(mount.host, mount.port, mount.mount);
    ASSERT_TRUE(listener.capture(kCaptureBytes, 30s))
        << "got " << listener.body.size() << " bytes, head: " << listener.head;
    EXPECT_EQ(keep_capture(capture, listener.body, {kToneHz, kToneRmsDb}), "");
    click(dialog, radio::IDC_STOP);
    EXPECT_TRUE(wait_until([&] { return !is_enabled(dialog, radio::IDC_STOP); }, 10s));
  }

  ReleaseEnv env;
  IcecastMount mount;
};

TEST_F(RealCoreRelease, ZipFolderInTheProgramDataLayoutIsFoundByLibobsAndBroadcasts)
{
  const std::wstring program_data = env["ZIP_PROGRAMDATA"];
  const std::wstring module_dir = program_data + L"\\obs-studio\\plugins\\tidecall\\";
  ASSERT_NO_FATAL_FAILURE(start_with_plugin_in(program_data, config_.path(), module_dir));
  const std::vector<std::string> log = core_.log_lines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string &l) {
    return l.find("[tidecall] loaded") != std::string::npos;
  })) << "the plug-in's load message is not in libobs's log";

  // data\manifest.json, read the way OBS 32.2 reads it for its plug-in manager
  // (obs_module_load_metadata: obs_data_create_from_json_file, then one string or bool per key),
  // with libobs's own JSON reader.
  obs_data_t *manifest = obs_data_create_from_json_file(radio::to_utf8(module_dir + L"data\\manifest.json").c_str());
  ASSERT_NE(manifest, nullptr) << "libobs cannot read data\\manifest.json";
  EXPECT_STREQ(obs_data_get_string(manifest, "display_name"), "Tidecall");
  EXPECT_STREQ(obs_data_get_string(manifest, "id"), "tidecall");
  EXPECT_EQ(obs_data_get_string(manifest, "version"), env.text("RELEASE_VERSION"));
  EXPECT_NE(std::string(obs_data_get_string(manifest, "description")).find("SHOUTcast"), std::string::npos);
  obs_data_t *urls = obs_data_get_obj(manifest, "urls");
  EXPECT_NE(urls, nullptr);
  obs_data_release(urls);
  EXPECT_FALSE(obs_data_get_bool(manifest, "has_icon"));
  obs_data_release(manifest);

  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(fill_dialog(dialog, mount, 192, 1));
  broadcast(dialog, module_dir, "realcore-release-zip");
  close_dialog(dialog);
}

// libobs starts once per process here (a second start after a stop fails its video reset under
// Wine), as OBS does: each OBS session of the upgrade test below is a case of this program run in a
// process of its own, as OBS restarts.
std::string run_session(const std::string &case_name)
{
  wchar_t exe[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, exe, DWORD(std::size(exe)));
  const RunResult run =
      run_and_wait(L"\"" + std::wstring(exe) + L"\" --gtest_also_run_disabled_tests --gtest_brief=1 " +
                       L"--gtest_filter=RealCoreRelease.DISABLED_" + radio::to_wide(case_name),
                   120s);
  if (!run.ended)
    return run.error;
  return run.exit_code == 0 ? "" : case_name + " failed (exit code " + std::to_string(run.exit_code) + ")";
}

// Sessions of the upgrade test: OBS with the plug-in the installer put in %ProgramData%, and its
// module configuration where OBS keeps it (%APPDATA%\obs-studio\plugin_config).

// The older version saves its settings, password remembered.
TEST_F(RealCoreRelease, DISABLED_OlderVersionSavesItsSettings)
{
  ASSERT_NO_FATAL_FAILURE(start_with_plugin_in(L"", L"", env["PLUGINS_DIR"] + L"\\tidecall\\"));
  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(fill_dialog(dialog, mount, 192, 1));
  if (!is_checked(dialog, radio::IDC_REMEMBER))
    click(dialog, radio::IDC_REMEMBER);
  click(dialog, radio::IDC_SAVE);
  const std::vector<MessageBoxInfo> boxes = message_boxes(core_.ui_thread_id(), dialog);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(radio::to_utf8(boxes[0].text), "設定を保存しました。");
  answer(boxes[0]);
  close_dialog(dialog);
}

// The upgraded version shows those settings and broadcasts without the password typed again.
TEST_F(RealCoreRelease, DISABLED_UpgradedVersionShowsTheSettingsAndBroadcasts)
{
  const std::wstring module_dir = env["PLUGINS_DIR"] + L"\\tidecall\\";
  ASSERT_NO_FATAL_FAILURE(start_with_plugin_in(L"", L"", module_dir));
  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(radio::to_utf8(control_text(dialog, radio::IDC_HOST)), mount.host);
  EXPECT_EQ(radio::to_utf8(control_text(dialog, radio::IDC_PORT)), std::to_string(mount.port));
  broadcast(dialog, module_dir, "realcore-release-upgraded");
  close_dialog(dialog);
}

TEST_F(RealCoreRelease, InstallerUpgradeKeepsTheSettingsAndTheUpgradedPluginBroadcasts)
{
  const std::wstring plugins = env["PLUGINS_DIR"];
  const std::wstring module_dir = plugins + L"\\tidecall\\";
  remove_installed(plugins);
  std::error_code error;
  std::filesystem::remove_all(obs_module_config_dir(), error);
  const std::wstring settings_json = obs_module_config_dir() + L"\\settings.json";

  RunResult run = install(env["OLDER_INSTALLER"]);
  ASSERT_TRUE(run.ended) << run.error;
  ASSERT_EQ(run.exit_code, 0u);
  ASSERT_EQ(uninstall_value(L"DisplayVersion").text, env["OLDER_VERSION"]);
  ASSERT_EQ(run_session("OlderVersionSavesItsSettings"), "");
  std::string saved;
  ASSERT_TRUE(read_file(settings_json, saved)) << "nothing saved in OBS's module config folder";
  EXPECT_FALSE(file_exists(module_dir + L"settings.json"));

  // A file only the older version had.
  ASSERT_TRUE(write_file(module_dir + L"bin\\64bit\\older-only.txt", "x"));
  run = install(env["INSTALLER"]);
  ASSERT_TRUE(run.ended) << run.error;
  ASSERT_EQ(run.exit_code, 0u);
  EXPECT_EQ(uninstall_value(L"DisplayVersion").text, env["RELEASE_VERSION"]);
  EXPECT_FALSE(file_exists(module_dir + L"bin\\64bit\\older-only.txt"))
      << "a file of the older version outlived the upgrade";
  std::string after;
  ASSERT_TRUE(read_file(settings_json, after));
  EXPECT_TRUE(after == saved) << "the upgrade changed settings.json";

  EXPECT_EQ(run_session("UpgradedVersionShowsTheSettingsAndBroadcasts"), "");

  // Uninstalling leaves the user's settings alone.
  EXPECT_EQ(uninstall(module_dir), "");
  EXPECT_TRUE(file_exists(settings_json));
  std::filesystem::remove_all(obs_module_config_dir(), error);
}

} // namespace
} // namespace testing_support
