// SPDX-License-Identifier: GPL-2.0-or-later
// Working the way OBS users work, with the real tidecall.dll loaded on the stand-in host's UI
// thread: the two hotkeys (registered with their names, bindings kept across a restart of the
// host, a press starts and another stops), and following OBS's own stream. A scripted server
// shows the source coming and going; the stand-in's audio connection shows the broadcast's life.
#include "fake_peer.h"
#include "host_control.h"
#include "plugin_host.h"
#include "test_support.h"
#include "ui_driver.h"

#include "settings/settings_store.h"
#include "shoutcast/source_handshake.h"
#include "ui/dialog_controls.h"

#include <gtest/gtest.h>
#include <obs-frontend-api.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::FakePeer;
using testing_support::on_ui;
namespace peer = testing_support::peer;

const char *const kStartName = "tidecall.start";
const char *const kStopName = "tidecall.stop";

std::vector<std::string> log_lines()
{
  std::vector<std::string> lines;
  for (size_t i = 0; i < host_log_count(); ++i) {
    char text[1024] = {};
    host_log_line(i, text, sizeof text);
    lines.push_back(text);
  }
  return lines;
}

bool logged(const std::string &line)
{
  for (const std::string &l : log_lines())
    if (l == line)
      return true;
  return false;
}

std::string bound_key(const char *name)
{
  char key[128] = {};
  return host_hotkey_bound_key(name, key, sizeof key) ? key : "";
}

// A server that takes the source's login and then reads until the source hangs up.
std::vector<testing_support::PeerStep> source_session()
{
  return {peer::accept(), peer::read_until("\r\n"), peer::send("OK2\r\nicy-caps:11\r\n\r\n"),
          peer::read_until("\r\n\r\n"), peer::read_to_close(30s)};
}

class ObsWorkflowTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    testing_support::reset_host(config);
    host_audio_set_source(HOST_AUDIO_SINE, 1000.0, 0.5, nullptr);
    ASSERT_TRUE(host_ui_start());
  }
  void TearDown() override
  {
    unload();
    host_ui_stop();
  }

  // settings.json as the plug-in wrote it in an earlier session.
  void save(const radio::Settings &s) { radio::save_settings(host_module_object(), s); }
  radio::Settings settings_for(int source_port)
  {
    radio::Settings s;
    s.host = "127.0.0.1";
    s.source_port = source_port;
    s.password = "hackme";
    s.remember = true; // a start without the dialog needs the stored password
    s.bitrate = 128;
    return s;
  }
  bool load()
  {
    bool ok = false;
    on_ui([&] { ok = plugin.load(testing_support::exe_dir() + L"tidecall.dll"); });
    return ok;
  }
  void unload()
  {
    on_ui([&] { plugin.unload(); });
  }
  void fire(int event)
  {
    on_ui([event] { host_frontend_fire_event(event); });
  }
  // A key press as the host's hotkey thread delivers it, then the UI thread's turn.
  int press(const char *key)
  {
    const int fired = host_hotkey_inject(key);
    testing_support::ui_settle();
    return fired;
  }
  static bool broadcasting() { return host_audio_connection_count() == 1; }

  testing_support::TempDir config;
  host::PluginHost plugin;
};

TEST_F(ObsWorkflowTest, TwoHotkeysWhoseBindingsSurviveARestartOfTheHost)
{
  ASSERT_TRUE(load()) << plugin.error();
  ASSERT_EQ(host_hotkey_count(), 2u);
  std::vector<std::string> descriptions;
  for (size_t i = 0; i < 2; ++i) {
    char name[128] = {}, description[128] = {};
    ASSERT_TRUE(host_hotkey_info(i, name, sizeof name, description, sizeof description));
    descriptions.push_back(std::string(name) + " " + description);
  }
  EXPECT_EQ(descriptions,
            (std::vector<std::string>{"tidecall.start SHOUTcast 配信開始", "tidecall.stop SHOUTcast 配信停止"}));

  // The user binds keys in OBS's settings and quits OBS: the bindings go into settings.json.
  ASSERT_TRUE(host_hotkey_bind(kStartName, "OBS_KEY_F9"));
  ASSERT_TRUE(host_hotkey_bind(kStopName, "OBS_KEY_F10"));
  fire(OBS_FRONTEND_EVENT_EXIT);
  unload();
  EXPECT_EQ(host_hotkey_count(), 0u);
  std::string file;
  ASSERT_TRUE(testing_support::read_file(config.path() + L"\\settings.json", file));
  EXPECT_NE(file.find("\"hotkey_start\""), std::string::npos) << file;

  // The next session: the same keys, and the settings the file held before.
  ASSERT_TRUE(load()) << plugin.error();
  EXPECT_EQ(bound_key(kStartName), "OBS_KEY_F9");
  EXPECT_EQ(bound_key(kStopName), "OBS_KEY_F10");
  radio::Settings reread = radio::load_settings(host_module_object());
  EXPECT_EQ(reread, radio::Settings());
}

// OBS saves its project at Settings -> OK and on other changes: the bindings go into
// settings.json then too, so an OBS that is killed before its exit keeps them.
TEST_F(ObsWorkflowTest, BindingsAreSavedWithOBSsOwnSaves)
{
  radio::Settings saved = settings_for(8001);
  saved.follow_obs_stream = true;
  save(saved);
  ASSERT_TRUE(load()) << plugin.error();
  ASSERT_TRUE(host_hotkey_bind(kStartName, "OBS_KEY_F9"));
  on_ui([] { host_frontend_save(); });
  // OBS dies: no exit event. The plug-in's module goes with the process (here: unloaded).
  unload();
  std::string file;
  ASSERT_TRUE(testing_support::read_file(config.path() + L"\\settings.json", file));
  EXPECT_NE(file.find("OBS_KEY_F9"), std::string::npos) << file;
  EXPECT_EQ(radio::load_settings(host_module_object()), saved);
}

TEST_F(ObsWorkflowTest, APressStartsWithTheSavedSettingsAndAnotherStops)
{
  FakePeer server(source_session());
  const radio::Settings saved = settings_for(server.port());
  save(saved);
  ASSERT_TRUE(load()) << plugin.error();
  ASSERT_TRUE(host_hotkey_bind(kStartName, "OBS_KEY_F9"));
  ASSERT_TRUE(host_hotkey_bind(kStopName, "OBS_KEY_F10"));

  EXPECT_EQ(press("OBS_KEY_F9"), 1);
  const std::string login = radio::login_line(saved);
  ASSERT_TRUE(testing_support::wait_until(
      [&] { return broadcasting() && server.received().size() > login.size() + 2000; }, 10s))
      << server.failure();
  EXPECT_EQ(server.received().compare(0, login.size(), login), 0);
  // A second press of the start key while broadcasting changes nothing.
  EXPECT_EQ(press("OBS_KEY_F9"), 1);
  EXPECT_TRUE(broadcasting());

  EXPECT_EQ(press("OBS_KEY_F10"), 1);
  EXPECT_FALSE(broadcasting());
  server.join(); // the source hung up: read_to_close has ended
  EXPECT_EQ(server.failure(), "");
  EXPECT_TRUE(logged("[tidecall] broadcast started (hotkey)"));
  EXPECT_TRUE(logged("[tidecall] broadcast stopped (hotkey)"));
}

// Invalid saved settings: the hotkey's start shows the reason in the dialog's status and the
// log, and no message box comes up on the host's UI thread.
TEST_F(ObsWorkflowTest, AStartByHotkeyReportsInTheStatusAndTheLogNeverInABox)
{
  radio::Settings saved; // no server given
  save(saved);
  ASSERT_TRUE(load()) << plugin.error();
  ASSERT_TRUE(host_hotkey_bind(kStartName, "OBS_KEY_F9"));
  EXPECT_EQ(press("OBS_KEY_F9"), 1);
  // The log in English, the status in the streamer's language.
  EXPECT_TRUE(logged("[tidecall] broadcast not started (hotkey): " + radio::log_text("Settings.HostIsUrl")))
      << ::testing::PrintToString(log_lines());
  EXPECT_TRUE(testing_support::message_boxes(host_ui_thread_id(), nullptr).empty());
  EXPECT_FALSE(broadcasting());

  ASSERT_TRUE(host_frontend_click_tools_item(0));
  HWND dialog = testing_support::wait_for_window_with_control(host_ui_thread_id(), radio::IDC_START, 10s);
  ASSERT_NE(dialog, nullptr);
  const std::wstring status = testing_support::control_text(dialog, radio::IDC_STATUS);
  const std::wstring expected = L"配信を開始できません: サーバーはURLではなくホスト名またはIPを指定してください。";
  EXPECT_EQ(status.compare(0, expected.size(), expected), 0);
  testing_support::click(dialog, IDCANCEL);
  ASSERT_TRUE(testing_support::wait_until([&] { return !IsWindow(dialog); }, 10s));
  testing_support::ui_settle();
}

// Once OBS is exiting nothing starts a broadcast: neither the start key, still delivered while
// OBS shuts down, nor OBS's stream with following on. Threads started then would run on while the
// host frees the module's texts.
TEST_F(ObsWorkflowTest, NothingStartsOnceOBSIsExiting)
{
  radio::Settings saved = settings_for(testing_support::closed_loopback_port());
  saved.follow_obs_stream = true;
  save(saved);
  ASSERT_TRUE(load()) << plugin.error();
  ASSERT_TRUE(host_hotkey_bind(kStartName, "OBS_KEY_F9"));
  fire(OBS_FRONTEND_EVENT_EXIT);
  EXPECT_EQ(press("OBS_KEY_F9"), 1);
  fire(OBS_FRONTEND_EVENT_STREAMING_STARTED);
  EXPECT_FALSE(broadcasting());
  EXPECT_FALSE(logged("[tidecall] broadcast started (hotkey)")) << ::testing::PrintToString(log_lines());
  EXPECT_FALSE(logged("[tidecall] broadcast started (OBS stream)")) << ::testing::PrintToString(log_lines());
}

TEST_F(ObsWorkflowTest, FollowingOBSsStreamStartsAndStopsOnlyWhenAskedTo)
{
  for (bool follow : {true, false}) {
    SCOPED_TRACE(follow ? "follow on" : "follow off");
    testing_support::reset_host(config);
    host_audio_set_source(HOST_AUDIO_SINE, 1000.0, 0.5, nullptr);
    FakePeer server(source_session());
    radio::Settings saved = settings_for(server.port());
    saved.follow_obs_stream = follow;
    save(saved);
    ASSERT_TRUE(load()) << plugin.error();

    fire(OBS_FRONTEND_EVENT_STREAMING_STARTING);
    EXPECT_FALSE(broadcasting());
    fire(OBS_FRONTEND_EVENT_STREAMING_STARTED);
    EXPECT_EQ(broadcasting(), follow);
    if (follow) {
      ASSERT_TRUE(testing_support::wait_until([&] { return server.received().size() > 2000; }, 10s))
          << server.failure();
    }
    fire(OBS_FRONTEND_EVENT_STREAMING_STOPPING);
    EXPECT_EQ(broadcasting(), follow);
    fire(OBS_FRONTEND_EVENT_STREAMING_STOPPED);
    EXPECT_FALSE(broadcasting());
    EXPECT_EQ(logged("[tidecall] broadcast started (OBS stream)"), follow);
    EXPECT_EQ(logged("[tidecall] broadcast stopped (OBS stream)"), follow);
    unload();
    if (follow) {
      server.join();
      EXPECT_EQ(server.failure(), "");
    } else {
      EXPECT_TRUE(server.received().empty());
    }
  }
}

// OBS reports STREAMING_STOPPED for a start of its own stream that failed, with no STARTED before
// it: a broadcast started by hand (here by hotkey) goes on.
TEST_F(ObsWorkflowTest, AFailedOBSStreamStartLeavesAHandStartedBroadcastRunning)
{
  FakePeer server(source_session());
  radio::Settings saved = settings_for(server.port());
  saved.follow_obs_stream = true;
  save(saved);
  ASSERT_TRUE(load()) << plugin.error();
  ASSERT_TRUE(host_hotkey_bind(kStartName, "OBS_KEY_F9"));
  EXPECT_EQ(press("OBS_KEY_F9"), 1);
  ASSERT_TRUE(broadcasting());
  ASSERT_TRUE(logged("[tidecall] broadcast started (hotkey)"));

  fire(OBS_FRONTEND_EVENT_STREAMING_STARTING);
  fire(OBS_FRONTEND_EVENT_STREAMING_STOPPED);
  EXPECT_TRUE(broadcasting());
  EXPECT_FALSE(logged("[tidecall] broadcast stopped (OBS stream)")) << ::testing::PrintToString(log_lines());
  const size_t heard = server.received().size();
  EXPECT_TRUE(testing_support::wait_until([&] { return server.received().size() > heard + 2000; }, 10s));

  // OBS's next stream that does start, then stops, leaves it alone too: OBS did not start it.
  fire(OBS_FRONTEND_EVENT_STREAMING_STARTED);
  fire(OBS_FRONTEND_EVENT_STREAMING_STOPPED);
  EXPECT_TRUE(broadcasting());
  unload();
  EXPECT_FALSE(broadcasting());
  server.join();
  EXPECT_EQ(server.failure(), "");
}

} // namespace
