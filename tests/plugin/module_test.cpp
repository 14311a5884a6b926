// SPDX-License-Identifier: GPL-2.0-or-later
// The module as the host sees it: the real tidecall.dll loaded through the host loader, and the
// same lifecycle code in-process where a test must reach inside (a running broadcast).
#include "host_control.h"
#include "plugin_host.h"
#include "test_support.h"
#include "ui_driver.h"

#include "plugin/module_lifecycle.h"
#include "plugin/plugin_state.h"

#include "settings/settings_store.h"
#include "settings/text_convert.h"

#include <gtest/gtest.h>
#include <obs-frontend-api.h>
#include <obs-module.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

std::string log_line(size_t i, int *level)
{
  char text[1024] = {};
  *level = host_log_line(i, text, sizeof text);
  return text;
}

class ModuleTest : public ::testing::Test {
protected:
  void SetUp() override { testing_support::reset_host(config); }
  testing_support::TempDir config;
};

TEST_F(ModuleTest, LoadsAsTheHostExpects)
{
  host::PluginHost plugin;
  ASSERT_TRUE(plugin.load(testing_support::exe_dir() + L"tidecall.dll")) << plugin.error();
  EXPECT_EQ(plugin.ver(), 537001986u);
  EXPECT_EQ(plugin.name(), "Tidecall");
  EXPECT_EQ(plugin.description(), "Send an OBS audio mix to SHOUTcast DNAS 2 via legacy source protocol");
  EXPECT_EQ(plugin.author(), "Tidecall contributors");

  ASSERT_EQ(host_frontend_tools_item_count(), 1u);
  char name[256] = {};
  host_frontend_tools_item_name(0, name, sizeof name);
  EXPECT_STREQ(name, "SHOUTcast 配信");
  EXPECT_EQ(host_frontend_event_callback_count(), 1u);

  // The load, with the version, and where LAME came from.
  ASSERT_EQ(host_log_count(), 2u);
  int level = 0;
  EXPECT_EQ(log_line(0, &level).rfind("[tidecall] loaded (legacy source protocol, MP3), version ", 0), 0u);
  EXPECT_EQ(level, 300);
  EXPECT_EQ(log_line(1, &level).rfind("[tidecall] LAME loaded from ", 0), 0u) << log_line(1, &level);
  // The settings were looked up for the module pointer the host handed over.
  EXPECT_EQ(host_config_last_module(), host_module_object());

  // Events the module ignores, and the ones that stop a broadcast, are harmless when idle: they
  // open nothing, log nothing and register nothing.
  for (int event : {0, 1, 16, 17, 18, 33, 34, 35, 36, 99})
    host_frontend_fire_event(event);
  EXPECT_EQ(host_log_count(), 2u);
  EXPECT_EQ(host_frontend_tools_item_count(), 1u);
  EXPECT_EQ(host_frontend_event_callback_count(), 1u);
  EXPECT_EQ(host_audio_connection_count(), 0u);
  EXPECT_EQ(testing_support::thread_windows(GetCurrentThreadId()).size(), 0u);
  // The menu item opens the settings dialog modally: tests/ui drives it on the host's UI thread.

  plugin.unload();
  EXPECT_FALSE(plugin.loaded());
  // Nothing of the module is left for the host to call.
  EXPECT_EQ(host_frontend_event_callback_count(), 0u);
  EXPECT_EQ(host_frontend_save_callback_count(), 0u);
}

TEST_F(ModuleTest, ExportsExactlyTheModuleInterface)
{
  host::PluginHost plugin;
  ASSERT_TRUE(plugin.load(testing_support::exe_dir() + L"tidecall.dll")) << plugin.error();
  for (const char *name :
       {"obs_module_load", "obs_module_unload", "obs_module_set_pointer", "obs_module_ver", "obs_module_name",
        "obs_module_description", "obs_module_author", "obs_module_set_locale", "obs_module_free_locale"})
    EXPECT_NE(plugin.symbol(name), nullptr) << name;
  // Optional host entry points the module does not provide.
  for (const char *name : {"obs_module_post_load"})
    EXPECT_EQ(plugin.symbol(name), nullptr) << name;
}

TEST_F(ModuleTest, FailedLoadRegistersNothing)
{
  // An address that lies in no module: the module cannot find its own handle.
  void *heap = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(heap, nullptr);
  EXPECT_FALSE(radio::load_module(heap));
  VirtualFree(heap, 0, MEM_RELEASE);
  EXPECT_EQ(radio::plugin_state().broadcaster, nullptr);
  EXPECT_EQ(host_frontend_tools_item_count(), 0u);
  EXPECT_EQ(host_frontend_event_callback_count(), 0u);
  EXPECT_EQ(host_log_count(), 0u);
}

// In-process: the same lifecycle code with this test program standing in for the module.
class LifecycleTest : public ModuleTest {
protected:
  void SetUp() override
  {
    ModuleTest::SetUp();
    radio::plugin_state().obs_module_pointer = host_module_object(); // as obs_module_set_pointer does
    ASSERT_TRUE(radio::load_module(reinterpret_cast<const void *>(&radio::load_module)));
    settings.host = "127.0.0.1";
    settings.port = 1; // nothing listens: the stream keeps retrying while it runs
    settings.password = "hackme";
  }
  void TearDown() override { radio::unload_module(); }

  radio::Broadcaster &broadcaster() { return *radio::plugin_state().broadcaster; }
  void start() { broadcaster().start(settings, radio::plugin_state().lame_path); }

  radio::Settings settings;
};

TEST_F(LifecycleTest, LoadFormsTheLamePathBesideTheModule)
{
  EXPECT_EQ(radio::plugin_state().lame_path, testing_support::exe_dir() + L"libmp3lame.dll");
  EXPECT_NE(radio::plugin_state().broadcaster, nullptr);
  EXPECT_EQ(radio::plugin_state().saved_settings, radio::Settings());
  EXPECT_EQ(radio::plugin_state().settings_load_error, "");
}

TEST_F(LifecycleTest, LoadReadsTheSettingsOfTheHostsModule)
{
  radio::unload_module();
  radio::Settings saved;
  saved.station = "設定ファイルの局";
  saved.port = 8123;
  radio::save_settings(host_module_object(), saved);
  ASSERT_TRUE(radio::load_module(reinterpret_cast<const void *>(&radio::load_module)));
  EXPECT_EQ(radio::plugin_state().settings_load_error, "");
  EXPECT_EQ(radio::plugin_state().saved_settings, saved);
  EXPECT_EQ(host_config_last_module(), host_module_object());
}

// A stored password that no longer decrypts (a Windows password reset, a profile moved to
// another machine) costs that password only, whichever it is: the stream password, the title
// password or another server's. The rest of the file loads, the hotkey bindings too, and the
// reason is kept for the dialog and written to OBS's log.
TEST_F(LifecycleTest, AnUndecryptablePasswordCostsOnlyThatPassword)
{
  // The stored form of a password in the file's text, changed near its end: it no longer
  // decrypts. `after` names a key the password comes after ("servers": another server's), and
  // `skip` how many of its kind to pass over first.
  const auto tamper = [](std::string &text, const char *after, const char *key, int skip) {
    size_t at = after ? text.find(after) : 0;
    ASSERT_NE(at, std::string::npos) << after;
    for (int i = 0; i <= skip; ++i) {
      at = text.find(key, at + 1);
      ASSERT_NE(at, std::string::npos) << key;
    }
    const size_t end = text.find('"', text.find('"', at + std::strlen(key)) + 1);
    text[end - 3] = text[end - 3] == '0' ? '1' : '0';
  };
  struct Row {
    const char *name;
    std::function<void(std::string &)> change;
    std::function<void(radio::Settings &)> lost;
  };
  const Row rows[] = {
      {"stream password", [&](std::string &t) { tamper(t, nullptr, "\"password_dpapi\"", 0); },
       [](radio::Settings &s) { s.password.clear(); }},
      {"title password", [&](std::string &t) { tamper(t, nullptr, "\"metadata_password_dpapi\"", 0); },
       [](radio::Settings &s) { s.metadata_password.clear(); }},
      {"other server's password", [&](std::string &t) { tamper(t, "\"servers\"", "\"password_dpapi\"", 1); },
       [](radio::Settings &s) { s.servers[1].password.clear(); }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    radio::unload_module();
    radio::Settings saved;
    saved.station = "設定ファイルの局";
    saved.port = 8123;
    saved.follow_obs_stream = true;
    saved.archive_enabled = true;
    saved.remember = true;
    saved.password = "hackme";
    saved.metadata_password = "meta";
    radio::ServerSettings other;
    other.host = "other.example";
    other.password = "other-pass";
    saved.servers = {other, other};
    saved.servers[1].password = "second-pass";
    radio::save_settings(host_module_object(), saved);
    char *raw = obs_module_get_config_path(host_module_object(), "settings.json");
    const std::wstring file = radio::to_wide(raw);
    bfree(raw);
    std::string text;
    ASSERT_TRUE(testing_support::read_file(file, text));
    row.change(text);
    ASSERT_TRUE(testing_support::write_file(file, text));
    host_log_clear();

    ASSERT_TRUE(radio::load_module(reinterpret_cast<const void *>(&radio::load_module)));
    radio::Settings expected = saved;
    row.lost(expected);
    EXPECT_EQ(radio::plugin_state().saved_settings, expected);
    EXPECT_TRUE(radio::plugin_state().settings_file_ok) << "the file's settings were not taken";
    const std::string reason = "保存パスワードを復号できません。同じWindowsユーザーで再入力してください。";
    EXPECT_NE(radio::plugin_state().settings_load_error.find(reason), std::string::npos)
        << radio::plugin_state().settings_load_error;
    bool logged = false;
    for (size_t i = 0; i < host_log_count(); ++i) {
      int level = 0;
      logged = logged || log_line(i, &level).find(radio::log_text("Settings.DecryptFailed")) != std::string::npos;
    }
    EXPECT_TRUE(logged);
  }
}

TEST_F(LifecycleTest, EventsWhileIdleChangeNothing)
{
  for (int event : {0, 1, 16, 17, 18, 33, 34, 35, 36, 99})
    host_frontend_fire_event(event);
  ASSERT_NE(radio::plugin_state().broadcaster, nullptr);
  EXPECT_FALSE(broadcaster().stream.running);
  EXPECT_EQ(broadcaster().status_text(), "停止中");
  EXPECT_EQ(host_audio_connection_count(), 0u);
  EXPECT_EQ(radio::plugin_state().dialog_window, nullptr);
  EXPECT_EQ(testing_support::thread_windows(GetCurrentThreadId()).size(), 0u);
}

TEST_F(LifecycleTest, ExitProfileAndSceneCollectionEventsStopTheBroadcast)
{
  for (int event :
       {OBS_FRONTEND_EVENT_EXIT, OBS_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING, OBS_FRONTEND_EVENT_PROFILE_CHANGING}) {
    start();
    ASSERT_TRUE(broadcaster().stream.running);
    ASSERT_EQ(host_audio_connection_count(), 1u);
    host_frontend_fire_event(event);
    EXPECT_FALSE(broadcaster().stream.running) << "event " << event;
    EXPECT_EQ(host_audio_connection_count(), 0u) << "event " << event;
    EXPECT_FALSE(broadcaster().stream_thread.joinable()) << "event " << event;
    EXPECT_EQ(broadcaster().status_text(), "停止中") << "event " << event;
  }
}

TEST_F(LifecycleTest, OtherEventsChangeNothingWhileBroadcasting)
{
  start();
  for (int event : {0, 1, 2, 8, 16, 18, 26, 33, 36, 40})
    host_frontend_fire_event(event);
  EXPECT_TRUE(broadcaster().stream.running);
  EXPECT_EQ(host_audio_connection_count(), 1u);
}

TEST_F(LifecycleTest, UnloadStopsARunningBroadcast)
{
  start();
  ASSERT_EQ(host_audio_connection_count(), 1u);
  radio::unload_module();
  EXPECT_EQ(radio::plugin_state().broadcaster, nullptr);
  EXPECT_EQ(host_audio_connection_count(), 0u);
  // The menu item does nothing once the Broadcaster is gone: it returns at once, opening no
  // window (a dialog it opened would be modal and keep it from returning).
  std::atomic<bool> returned{false};
  std::atomic<DWORD> menu_thread{0};
  std::thread menu([&] {
    menu_thread = GetCurrentThreadId();
    radio::on_tools_menu(nullptr);
    returned = true;
  });
  const bool in_time = testing_support::wait_until([&] { return returned.load(); }, std::chrono::seconds(5));
  if (!in_time)
    for (HWND w : testing_support::thread_windows(menu_thread))
      PostMessageW(w, WM_CLOSE, 0, 0);
  menu.join();
  EXPECT_TRUE(in_time);
  EXPECT_EQ(radio::plugin_state().dialog_window, nullptr);
}

} // namespace
