// SPDX-License-Identifier: GPL-2.0-or-later
// The listener statistics thread against scripted HTTP peers on loopback: the exact request, the
// DNAS 2 and Icecast reply forms, the fall-back from one to the other, the faults (404 on both,
// garbage, a huge number, a stall) that leave no line, polling only while the source is connected,
// and a prompt stop in the middle of a stalled exchange. The reading of the reply bodies is
// covered case by case in tests/shoutcast/listener_stats_reply_test.cpp; here one body of each kind.
#include "tidecall_version.h"
#include "plugin/broadcaster.h"
#include "plugin/listener_stats.h"

#include "fake_peer.h"
#include "host_control.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using radio::ListenerFigures;
using radio::ListenerStats;
using testing_support::FakePeer;
using testing_support::PeerStep;
using testing_support::wait_until;
namespace peer = testing_support::peer;

const std::string kDnasBody = R"({"currentlisteners":3,"peaklisteners":5,"maxlisteners":100,"streamstatus":1})";
const std::string kIcecastBody =
    R"({"icestats":{"admin":"a","source":{"listeners":2,"listener_peak":4,"server_name":"夜の局"}}})";

std::string http_ok(const std::string &body)
{
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";

using peer::exchange;
using peer::exchanges;

std::string request(const std::string &path, int port)
{
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\nAccept-Encoding: identity\r\nUser-Agent: Tidecall/" TIDECALL_VERSION "\r\n\r\n";
}

class ListenerStatsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    settings.host = "127.0.0.1";
    settings.password = "stream-secret";
    settings.metadata_password = "admin-secret";
    settings.sid = 7;
    settings.station = "夜の局";
  }
  void start(int port, std::chrono::milliseconds interval = 10s)
  {
    settings.port = port;
    ListenerStats::Timing timing;
    timing.first_poll = 0ms;
    timing.interval = interval;
    timing.timeout_seconds = 2;
    stats.start(
        settings, [this] { return connection.load(); }, timing);
  }
  bool wait_polls(uint64_t n)
  {
    return wait_until([&] { return stats.polls() >= n; }, 10s);
  }

  testing_support::WinsockSession winsock;
  radio::Settings settings;
  std::atomic<uint64_t> connection{1};
  ListenerStats stats;
};

TEST_F(ListenerStatsTest, DnasStatsWithTheExactRequestAndNoPassword)
{
  FakePeer server(exchange(http_ok(kDnasBody)));
  start(server.port());
  ASSERT_TRUE(wait_polls(1));
  EXPECT_EQ(stats.figures(), (ListenerFigures{3, 5}));
  server.join();
  EXPECT_EQ(server.failure(), "");
  EXPECT_EQ(server.received(), request("/stats?sid=7&json=1", server.port()));
  EXPECT_EQ(server.received().find("secret"), std::string::npos);
}

TEST_F(ListenerStatsTest, IcecastAnswersWhereStatsIsNotFoundAndIsAskedFirstAfterwards)
{
  FakePeer server(exchanges({exchange(kNotFound), exchange(http_ok(kIcecastBody)), exchange(http_ok(kIcecastBody))}));
  start(server.port(), 300ms);
  ASSERT_TRUE(wait_polls(2));
  EXPECT_EQ(stats.figures(), (ListenerFigures{2, 4}));
  server.join();
  EXPECT_EQ(server.failure(), "");
  EXPECT_EQ(server.received(), request("/stats?sid=7&json=1", server.port()) +
                                   request("/status-json.xsl", server.port()) +
                                   request("/status-json.xsl", server.port()));
}

// Each fault follows a good poll: the line goes, and the thread goes on polling.
TEST_F(ListenerStatsTest, FaultsLeaveNoLine)
{
  const std::string huge = R"({"currentlisteners":99999999999999999999999,"peaklisteners":5,"streamstatus":1})";
  struct Row {
    const char *name;
    std::vector<PeerStep> fault;
  };
  const Row rows[] = {
      {"404 on both", exchanges({exchange(kNotFound), exchange(kNotFound)})},
      {"garbage", exchange("SHOUTcast says hello\r\n\r\n")},
      {"a huge number", exchanges({exchange(http_ok(huge)), exchange(kNotFound)})},
      {"stall", {peer::accept(), peer::read_until("\r\n\r\n"), peer::pause(3s), peer::close()}},
      {"closed without a reply", exchange("")},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    FakePeer server(exchanges({exchange(http_ok(kDnasBody)), row.fault, exchange(http_ok(kDnasBody))}));
    start(server.port(), 300ms);
    ASSERT_TRUE(wait_polls(1));
    EXPECT_EQ(stats.figures(), (ListenerFigures{3, 5}));
    ASSERT_TRUE(wait_polls(2));
    EXPECT_EQ(stats.figures(), std::nullopt);
    ASSERT_TRUE(wait_polls(3));
    EXPECT_EQ(stats.figures(), (ListenerFigures{3, 5})) << "polling goes on after the fault";
    stats.stop();
    server.join();
    EXPECT_EQ(server.failure(), "");
  }
}

TEST_F(ListenerStatsTest, AsksOnlyWhileTheSourceIsConnectedAndForgetsFiguresOfAnEndedConnection)
{
  connection = 0;
  FakePeer server(exchanges({exchange(http_ok(kDnasBody)), exchange(http_ok(kDnasBody))}));
  start(server.port(), 60s);
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(stats.polls(), 0u);
  EXPECT_EQ(server.received(), "") << "no request while the source is not connected";

  connection = 1;
  ASSERT_TRUE(wait_polls(1));
  EXPECT_EQ(stats.figures(), (ListenerFigures{3, 5}));
  connection = 0;
  EXPECT_TRUE(wait_until([&] { return !stats.figures(); }, 2s));
  connection = 2; // a reconnection is asked at once, not after the interval
  ASSERT_TRUE(wait_polls(2));
  EXPECT_EQ(stats.figures(), (ListenerFigures{3, 5}));
  stats.stop();
  EXPECT_EQ(stats.figures(), std::nullopt);
  server.join();
  EXPECT_EQ(server.failure(), "");
}

// A broadcast whose server stalls the statistics request: the audio goes on meanwhile, and a stop
// in the middle of the stalled exchange ends as promptly as any other.
TEST(ListenerStatsBroadcast, StalledStatisticsNeitherTouchTheAudioNorDelayTheStop)
{
  testing_support::WinsockSession winsock;
  host_audio_set_available(1);
  host_audio_set_refuse_connect(0);
  host_audio_set_source(HOST_AUDIO_SINE, 440.0, 0.5, nullptr);
  host_audio_set_block(1024);
  host_audio_set_speed(1.0);
  FakePeer source(
      {peer::accept(), peer::read_until("\r\n"), peer::send("OK2\r\nicy-caps:11\r\n\r\n"), peer::read_to_close(60s)});
  FakePeer stats_server({peer::accept(), peer::read_until("\r\n\r\n"), peer::pause()});

  radio::Settings settings;
  settings.host = "127.0.0.1";
  settings.port = stats_server.port();
  settings.source_port = source.port();
  settings.password = "hackme";
  radio::BroadcasterPtr b = radio::make_broadcaster();
  ListenerStats::Timing timing;
  timing.first_poll = 0ms;
  timing.timeout_seconds = 30;
  b->start(settings, testing_support::exe_dir() + L"libmp3lame.dll", radio::StreamTiming{}, timing);
  ASSERT_TRUE(wait_until([&] { return b->stream.connected.load(); }, 10s)) << b->status_text();
  ASSERT_TRUE(wait_until([&] { return stats_server.received().find("\r\n\r\n") != std::string::npos; }, 10s));

  // Two seconds into the stall the audio still flows at its pace, and the level is measured.
  const uint64_t before = b->stream.bytes_sent;
  std::this_thread::sleep_for(2s);
  const uint64_t during = b->stream.bytes_sent - before;
  EXPECT_GT(during, uint64_t(2 * 192000 / 8 * 0.7)) << "bytes sent in 2 s of stall";
  EXPECT_EQ(b->ring.dropped_frames, 0u);
  ASSERT_TRUE(b->stream.level.read().peak);
  EXPECT_NEAR(radio::to_dbfs(*b->stream.level.read().peak), -6.02, 0.2);
  EXPECT_EQ(b->listeners.figures(), std::nullopt);

  const auto stop_began = std::chrono::steady_clock::now();
  b->stop();
  const double took = testing_support::seconds_since(stop_began);
  std::printf("[ stop     ] %.1f ms with a statistics request stalled\n", took * 1000);
  EXPECT_LT(took, 0.5);
  EXPECT_EQ(b->status_text(), "停止中");
  host_audio_set_source(HOST_AUDIO_SILENCE, 0, 0, nullptr);
}

} // namespace
