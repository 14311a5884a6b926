// SPDX-License-Identifier: GPL-2.0-or-later
// The receiver thread against a real Socket.IO v4 server (the Now Playing stand-in from npm):
// subscription, the current track at once, track changes, a session kept up by pings,
// every way the application ends a session with the reconnect that follows, "streaming" mode,
// and a stop.
#include "nowplaying/now_playing_receiver.h"

#include "fake_peer.h"
#include "receiver_context.h"
#include "standin_control.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::ReceiverContext;
using testing_support::StandinControl;

const std::string kConnected = "接続済み・曲名待ち";
const std::string kClosed = "受信エラー: Now Playingとの接続が切れました。 / 再接続待ち";
const std::string kReload = "受信エラー: Now Playingの設定が変わりました。再接続します。 / 再接続待ち";

class Standin : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(control.ok()) << "no stand-in: TIDECALL_NOW_PLAYING_ENV names no env file"; }
  // Forgets earlier clients and counters; `options` as /reset takes it.
  void reset(const std::string &options) { control.send("/reset", options); }
  // How many Socket.IO sessions the stand-in has let through so far.
  int connections() const { return int(control.stats()["connections"].number_value()); }

  testing_support::WinsockSession winsock;
  StandinControl control;
};

TEST_F(Standin, SubscribesGetsCurrentTrackAndChanges)
{
  reset(R"({"config":{"themeSettings":{"trackUpdateDelay":1.5}},"track":{"artist":"歌手","title":"今の曲"}})");
  ReceiverContext context(control.settings());
  context.start();
  ASSERT_TRUE(context.wait_for_titles(1, 10s)) << "current track through getCurrentTrack";
  EXPECT_EQ(context.titles()[0].title, "歌手 - 今の曲");
  EXPECT_EQ(context.titles()[0].delay_ms, 1500);

  const radio::Json stats = control.stats();
  EXPECT_EQ(stats["receivers"].number_value(), 1) << "registered as a track receiver";
  const radio::Json events = stats["events"];
  ASSERT_EQ(events.array_items().size(), 2u);
  EXPECT_EQ(events[0]["event"].string_value(), "id");
  EXPECT_EQ(events[0]["args"][0].string_value(), "NowPlayingTrackReceivers");
  EXPECT_EQ(events[1]["event"].string_value(), "service-call");
  const radio::Json call = events[1]["args"][0];
  EXPECT_EQ(call["fn"].string_value(), "getCurrentTrack");
  EXPECT_EQ(call["from"].string_value(), "NowPlayingTrackReceivers");
  EXPECT_EQ(call["to"].string_value(), "NowPlayingHistory");
  EXPECT_TRUE(std::regex_match(call["responseId"].string_value(), std::regex("obs-[0-9a-f]{3,24}")));

  for (const char *title : {"Track 2", "トラック 3"}) {
    const size_t before = context.titles().size();
    const auto sent = std::chrono::steady_clock::now();
    control.send("/track", std::string(R"({"track":{"artist":"A","title":")") + title + "\"}}");
    ASSERT_TRUE(context.wait_for_titles(before + 1, 5s));
    const ReceiverContext::Title got = context.titles().back();
    EXPECT_EQ(got.title, std::string("A - ") + title);
    EXPECT_EQ(got.delay_ms, 1500) << "the delay is handed on, not waited here";
    const double latency = std::chrono::duration<double>(got.at - sent).count();
    std::printf("track change to receiver: %.0f ms\n", latency * 1000);
    EXPECT_LT(latency, 2.0);
  }
  EXPECT_EQ(context.status(), "受信中");
  EXPECT_EQ(connections(), 1);
}

// A session of 4 s, past the stable time (3 s here, 30 s in the plug-in) and twice the stand-in's
// ping time-out: pings answered, no reconnect. Two refused connections before it make the
// back-off 8 s; the stable session sets it back to 2 s.
TEST_F(Standin, LongSessionKeptUpByPings)
{
  reset(R"({"track":{"title":"T"}})");
  control.send("/refuse", R"({"count":2})");
  ReceiverContext context(control.settings(), 3);
  radio::ReceiverTiming timing;
  timing.stable_session = 3s;
  context.start(timing);
  ASSERT_TRUE(context.wait_for_status(kConnected, 20s, 3));
  ASSERT_TRUE(testing_support::wait_until([&] { return connections() == 1; }, 10s));
  const radio::Json before = control.stats();
  std::this_thread::sleep_for(4s);
  const radio::Json after = control.stats();
  EXPECT_EQ(after["handshakes"]["app"].number_value(), before["handshakes"]["app"].number_value())
      << "no new Engine.IO session during the 4 s";
  EXPECT_EQ(after["connections"].number_value(), 1);
  const double pongs = after["pongs"].number_value() - before["pongs"].number_value();
  std::printf("pongs in 4 s: %.0f (ping interval 300 ms)\n", pongs);
  EXPECT_GT(pongs, 6);
  EXPECT_EQ(context.waits().size(), 2u);

  control.send("/disconnect");
  ASSERT_TRUE(context.wait_for_waits(3, 10s));
  std::vector<int> waited;
  for (const ReceiverContext::Wait &w : context.waits())
    waited.push_back(w.ms);
  EXPECT_EQ(waited, (std::vector<int>{2000, 4000, 2000}));
  std::vector<std::string> errors;
  for (const std::string &s : context.statuses())
    if (s.compare(0, 6, "受信") == 0 && s != "受信中")
      errors.push_back(s);
  EXPECT_EQ(errors, (std::vector<std::string>{kClosed, kClosed, kClosed}));
}

// Refused, disconnected, closed, reloaded: each ends the session with its message and the next
// attempt follows after the next back-off step (waits recorded, not waited).
TEST_F(Standin, EveryEndOfSessionReconnects)
{
  reset(R"({"track":{"title":"T"}})");
  control.send("/refuse", R"({"count":1})");
  ReceiverContext context(control.settings(), 4);
  context.start();
  const struct {
    const char *path;
    std::string status;
  } ends[] = {{"/disconnect", kClosed}, {"/close", kClosed}, {"/reload", kReload}};
  int titles = 0;
  ASSERT_TRUE(context.wait_for_titles(++titles, 10s));
  for (const auto &end : ends) {
    SCOPED_TRACE(end.path);
    control.send(end.path);
    ASSERT_TRUE(context.wait_for_titles(++titles, 10s)) << "subscribed again after the reconnect";
  }
  std::vector<int> waited;
  for (const ReceiverContext::Wait &w : context.waits())
    waited.push_back(w.ms);
  EXPECT_EQ(waited, (std::vector<int>{2000, 4000, 8000, 16000}));
  std::vector<std::string> errors;
  for (const std::string &s : context.statuses())
    if (s.compare(0, 6, "受信") == 0 && s != "受信中")
      errors.push_back(s);
  EXPECT_EQ(errors, (std::vector<std::string>{kClosed, kClosed, kClosed, kReload}));
  EXPECT_EQ(connections(), 4);
}

// Real waits: the reconnects come 2 s and 4 s after the failures, and a stop in the next wait
// ends the thread at once.
TEST_F(Standin, BackoffTimingAndStop)
{
  reset("{}");
  control.send("/refuse", R"({"count":3})");
  ReceiverContext context(control.settings());
  context.start();
  ASSERT_TRUE(context.wait_for_waits(3, 20s));
  const radio::Json times = control.stats()["handshakeTimes"];
  ASSERT_EQ(times.array_items().size(), 3u);
  const double first_gap = (times[1].number_value() - times[0].number_value()) / 1000;
  const double second_gap = (times[2].number_value() - times[1].number_value()) / 1000;
  std::printf("reconnect gaps: %.2f s, %.2f s\n", first_gap, second_gap);
  EXPECT_GE(first_gap, 2.0);
  EXPECT_LT(first_gap, 3.5);
  EXPECT_GE(second_gap, 4.0);
  EXPECT_LT(second_gap, 5.5);

  std::this_thread::sleep_for(300ms); // inside the 8 s wait
  const double stop_seconds = context.stop();
  std::printf("stop during a back-off (real server): %.1f ms\n", stop_seconds * 1000);
  EXPECT_LT(stop_seconds, 0.5);
}

TEST_F(Standin, StopDuringPoll)
{
  reset("{}");
  ReceiverContext context(control.settings());
  context.start();
  ASSERT_TRUE(context.wait_for_status(kConnected, 10s));
  std::this_thread::sleep_for(1s);
  const double stop_seconds = context.stop();
  std::printf("stop during a poll (real server): %.1f ms\n", stop_seconds * 1000);
  EXPECT_LT(stop_seconds, 0.5);
  EXPECT_EQ(context.status(), kConnected) << "a stop writes no status";
}

TEST_F(Standin, StreamingModeUsesTheRemotePort)
{
  reset(R"({"mode":"streaming","track":{"artist":"A","title":"Remote"}})");
  ReceiverContext context(control.settings());
  context.start();
  ASSERT_TRUE(context.wait_for_titles(1, 10s));
  EXPECT_EQ(context.titles()[0].title, "A - Remote");
  const radio::Json stats = control.stats();
  EXPECT_EQ(stats["handshakes"]["app"].number_value(), 0);
  EXPECT_EQ(stats["handshakes"]["remote"].number_value(), 1);
}

} // namespace
