// SPDX-License-Identifier: GPL-2.0-or-later
// The receiver thread against a scripted application: statuses, back-off steps, a new client id
// per attempt, and how fast a stop ends the thread during a long poll and during a back-off.
#include "nowplaying/now_playing_receiver.h"

#include "receiver_context.h"
#include "scripted_app.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::AppRequest;
using testing_support::ReceiverContext;
using testing_support::ScriptedApp;

const std::string kConnecting = "Now Playingに接続中";
const std::string kConnected = "接続済み・曲名待ち";
const std::string kReceiving = "受信中";

std::string failed(const std::string &message)
{
  return "受信エラー: " + message + " / 再接続待ち";
}

radio::Settings settings_for(int port)
{
  radio::Settings s;
  s.metadata_enabled = true;
  s.now_playing_host = "127.0.0.1";
  s.now_playing_port = port;
  return s;
}

const std::string kOpen = R"(0{"sid":"S","pingInterval":25000,"pingTimeout":20000})";

TEST(NowPlayingReceiver, BackoffStepsAndStopDuringBackoff)
{
  ScriptedApp app([](const AppRequest &) { return ScriptedApp::reply(404, "missing"); });
  ReceiverContext context(settings_for(app.port()), 6);
  context.start();
  ASSERT_TRUE(context.wait_for_waits(7, 20s));
  std::vector<int> waited;
  for (const ReceiverContext::Wait &w : context.waits())
    waited.push_back(w.ms);
  EXPECT_EQ(waited, (std::vector<int>{2000, 4000, 8000, 16000, 30000, 30000, 30000}));

  const std::string error = failed("HTTP 404：接続先・認証・サーバー設定を確認してください。");
  const std::vector<std::string> statuses = context.statuses();
  ASSERT_EQ(statuses.size(), 14u);
  for (size_t i = 0; i < statuses.size(); i += 2) {
    EXPECT_EQ(statuses[i], kConnecting);
    EXPECT_EQ(statuses[i + 1], error);
  }
  EXPECT_EQ(app.requests().size(), 7u) << "one /config per attempt";

  std::this_thread::sleep_for(200ms); // well inside the real 30 s wait
  const double seconds = context.stop();
  std::printf("stop during a back-off: %.1f ms\n", seconds * 1000);
  EXPECT_LT(seconds, 0.5);
  EXPECT_EQ(context.statuses().size(), 14u) << "a stop writes no status";
}

// The back-off goes back to 2 s after a session in which a poll returned normally once the
// session had lasted longer than the stable time (300 ms here, 30 s in the plug-in); a session
// whose first poll takes that long and then fails leaves it alone.
TEST(NowPlayingReceiver, StableSessionResetsTheBackoff)
{
  std::mutex mutex;
  int attempts = 0, polls = 0;
  ScriptedApp app([&](const AppRequest &r) -> std::string {
    std::unique_lock<std::mutex> lock(mutex);
    if (r.path == "/config") {
      ++attempts;
      polls = 0;
      // Attempts 1 and 3 fail at once; 2 and 4 connect.
      return attempts % 2 ? ScriptedApp::reply(404, "missing") : ScriptedApp::reply(200, "{}");
    }
    if (r.path == "/socket.io/?EIO=4&transport=polling")
      return ScriptedApp::reply(200, kOpen);
    if (r.method == "POST")
      return ScriptedApp::reply(200, "ok");
    const int poll = ++polls;
    const int attempt = attempts;
    lock.unlock();
    if (attempt == 2) {
      // Quick polls for about 600 ms, then the application closes the session.
      std::this_thread::sleep_for(150ms);
      return ScriptedApp::reply(200, poll < 4 ? "6" : "1");
    }
    if (attempt == 4) {
      // One poll that lasts 600 ms and ends the session.
      std::this_thread::sleep_for(600ms);
      return ScriptedApp::reply(200, "1");
    }
    return ScriptedApp::kHold;
  });
  ReceiverContext context(settings_for(app.port()), 4);
  radio::ReceiverTiming timing;
  timing.stable_session = 300ms;
  context.start(timing);
  ASSERT_TRUE(context.wait_for_waits(4, 15s));
  context.stop();
  std::vector<int> waited;
  for (const ReceiverContext::Wait &w : context.waits())
    waited.push_back(w.ms);
  // A fifth attempt, beyond the script, may begin before the stop: only the first four count.
  ASSERT_GE(waited.size(), 4u);
  waited.resize(4);
  // 404: 2 s; stable session: 2 s again; 404: 4 s; long first poll, no reset: 8 s.
  EXPECT_EQ(waited, (std::vector<int>{2000, 2000, 4000, 8000}));
}

TEST(NowPlayingReceiver, StopDuringLongPoll)
{
  ScriptedApp app([](const AppRequest &r) -> std::string {
    if (r.path == "/config")
      return ScriptedApp::reply(200, "{}");
    if (r.path == "/socket.io/?EIO=4&transport=polling")
      return ScriptedApp::reply(200, kOpen);
    if (r.method == "POST")
      return ScriptedApp::reply(200, "ok");
    return ScriptedApp::kHold;
  });
  ReceiverContext context(settings_for(app.port()));
  context.start();
  ASSERT_TRUE(context.wait_for_status(kConnected, 10s));
  ASSERT_TRUE(testing_support::wait_until([&] { return app.requests().size() == 4; }, 10s));
  std::this_thread::sleep_for(300ms); // the poll is under way and its server says nothing
  const double seconds = context.stop();
  std::printf("stop during a long poll: %.1f ms\n", seconds * 1000);
  EXPECT_LT(seconds, 0.5);
  EXPECT_EQ(context.statuses(), (std::vector<std::string>{kConnecting, kConnected}));
  EXPECT_TRUE(context.waits().empty());
}

// One session subscribes, receives the current track (answer named by its client id) and a
// track change, then the application closes it; the next attempt uses a new client id.
TEST(NowPlayingReceiver, SessionTitlesAndReconnect)
{
  std::mutex mutex;
  int polls = 0;
  std::string asked_id;
  ScriptedApp app([&](const AppRequest &r) -> std::string {
    if (r.path == "/config")
      return ScriptedApp::reply(200, R"({"themeSettings":{"trackUpdateDelay":1.5}})");
    if (r.path == "/socket.io/?EIO=4&transport=polling")
      return ScriptedApp::reply(200, kOpen);
    std::lock_guard<std::mutex> lock(mutex);
    if (r.method == "POST") {
      std::smatch found;
      if (std::regex_search(r.body, found, std::regex("\"responseId\": \"([^\"]*)\"")))
        asked_id = found[1];
      return ScriptedApp::reply(200, "ok");
    }
    ++polls;
    if (polls == 1 || polls == 4)
      return ScriptedApp::reply(200, "40{\"sid\":\"x\"}");
    if (polls == 2)
      return ScriptedApp::reply(200, "42[\"" + asked_id +
                                         "\",{\"result\":{\"artist\":\"歌手\",\"title\":\"曲名\"}}]\x1e"
                                         "42[\"trackUpdate\",{\"args\":[{\"artist\":\"A\",\"title\":\"T\"}]}]");
    if (polls == 3)
      return ScriptedApp::reply(200, "2\x1e"
                                     "1");
    return ScriptedApp::kHold;
  });
  ReceiverContext context(settings_for(app.port()), 1);
  context.start();
  ASSERT_TRUE(testing_support::wait_until([&] { return app.requests().size() >= 16; }, 15s));
  context.stop();

  const std::vector<ReceiverContext::Title> titles = context.titles();
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].title, "歌手 - 曲名");
  EXPECT_EQ(titles[1].title, "A - T");
  EXPECT_EQ(titles[0].delay_ms, 1500);
  EXPECT_EQ(titles[1].delay_ms, 1500);
  EXPECT_EQ(context.statuses(),
            (std::vector<std::string>{kConnecting, kConnected, kReceiving, kReceiving,
                                      failed("Now Playingとの接続が切れました。"), kConnecting, kConnected}));

  std::vector<std::string> ids;
  for (const AppRequest &r : app.requests()) {
    std::smatch found;
    if (std::regex_search(r.body, found, std::regex("\"responseId\": \"([^\"]*)\"")))
      ids.push_back(found[1]);
  }
  ASSERT_EQ(ids.size(), 2u);
  for (const std::string &id : ids)
    EXPECT_TRUE(std::regex_match(id, std::regex("obs-[0-9a-f]{3,24}"))) << id;
  EXPECT_NE(ids[0], ids[1]) << "a new id for every attempt";
}

TEST(NowPlayingReceiver, UnusableEndpointWaitsWithoutDialling)
{
  radio::Settings s = settings_for(9000);
  s.now_playing_host = "bad host";
  ReceiverContext context(s, 1);
  context.start();
  ASSERT_TRUE(context.wait_for_waits(2, 10s));
  context.stop();
  EXPECT_EQ(context.statuses(), (std::vector<std::string>{kConnecting, failed("Now Playingの接続先が不正です。"),
                                                          kConnecting, failed("Now Playingの接続先が不正です。")}));
}

} // namespace
