// SPDX-License-Identifier: GPL-2.0-or-later
// Reconnection: the back-off sequence and its texts, reconnect off, and the fall-back to 2 s
// after a connection that streamed long enough. Reconnect waits are scaled down through the
// test timing; the texts still name the product's seconds.
#include "case_name.h"
#include "shoutcast/source_handshake.h"
#include "stream_common.h"

#include <gtest/gtest.h>

namespace stream_test {
namespace {

using testing_support::FakePeer;
using testing_support::PeerOptions;
using testing_support::WinsockSession;

// A server nobody listens on: the status alternates between dialling and the connect error
// with 2, 4, 8, 16, 30, 30 s; every attempt counts, no connection does.
TEST(Reconnect, UnreachableServerBacksOffTwoFourEightSixteenThirtyThirty)
{
  constexpr int kMsPerSecond = 40;
  const int port = testing_support::closed_loopback_port();
  // Attempts that take 80 ms to begin keep each dialling status on screen long enough for the
  // trace to see every one.
  radio::StreamTiming timing = scaled_timing(kMsPerSecond);
  timing.before_connect = [] { Sleep(80); };
  radio::Settings settings = peer_settings(port);
  settings.port = port - 1;
  settings.source_port = 0; // dials port + 1
  Broadcast broadcast;
  StatusTrace trace(broadcast.b());
  broadcast.start(settings, real_lame(), timing);
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.connect_attempts >= 8; }, 20s))
      << broadcast.status();
  broadcast.end_thread();
  EXPECT_EQ(broadcast.b().stream.connections, 0u);
  EXPECT_EQ(broadcast.b().stream.bytes_sent, 0u);

  const std::vector<int> delays = {2, 4, 8, 16, 30, 30, 30};
  std::vector<std::string> expected = {"停止中"};
  for (int d : delays) {
    expected.push_back(connecting(port));
    expected.push_back(retry(kCannotConnect, d));
  }
  const auto entries = trace.entries();
  std::vector<std::string> seen;
  for (size_t i = 0; i < entries.size() && i < expected.size(); ++i)
    seen.push_back(entries[i].text);
  ASSERT_EQ(seen, expected);
  // Each wait lasts its delay: from a retry text to the next dialling text. The trace notices a
  // status up to a poll late, and a loaded machine can stretch its polls (a late look at the retry
  // text shortens the wait it measures): a quarter of the delay of room below, still far from the
  // neighbouring delays, which double.
  for (size_t k = 0; k + 1 < delays.size(); ++k) {
    const double waited = entries[3 + 2 * k].at - entries[2 + 2 * k].at;
    EXPECT_GE(waited, 0.75 * delays[k] * kMsPerSecond / 1000.0) << "wait " << k;
    EXPECT_LT(waited, delays[k] * kMsPerSecond / 1000.0 + 0.5) << "wait " << k;
  }
  EXPECT_GE(broadcast.b().stream.connect_attempts, 8u);
}

// The product's own waits, unscaled: the first reconnect comes about 2 s after the failure.
TEST(Reconnect, FirstWaitWithThePlainTimingIsTwoSeconds)
{
  const int port = testing_support::closed_loopback_port();
  Broadcast broadcast;
  StatusTrace trace(broadcast.b());
  broadcast.start(peer_settings(port), real_lame(), radio::StreamTiming{});
  ASSERT_TRUE(trace.wait_for(retry(kCannotConnect, 2), 10s)) << broadcast.status();
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.connect_attempts >= 2; }, 10s));
  const auto entries = trace.entries();
  double failed_at = -1;
  for (const auto &e : entries)
    if (e.text == retry(kCannotConnect, 2)) {
      failed_at = e.at;
      break;
    }
  const double waited = trace.elapsed() - failed_at;
  broadcast.end_thread();
  EXPECT_GE(waited, 1.95);
  EXPECT_LT(waited, 3.0);
}

// Over three connections, bytes_sent is the MP3 the peer received: everything on the wire less
// each connection's login and headers. The first two end with a stalled send, whose chunk the
// counter leaves out although part of it reached the wire; that part is under one chunk (at
// 128 kbps an encoder result is well below 2 KB) per stalled connection.
TEST(Reconnect, BytesSentSumsEveryConnection)
{
  WinsockSession winsock;
  const auto stalled = accepting_login() + std::vector<testing_support::PeerStep>{
                                               peer::read_bytes(8000), peer::pause(3500ms), peer::read_to_close()};
  PeerOptions options;
  options.receive_buffer = 4096;
  FakePeer peer(stalled + stalled + accepting_login() +
                    std::vector<testing_support::PeerStep>{peer::read_to_close(30s)},
                options);
  play_sine();
  radio::Settings settings = peer_settings(peer.port(), 128);
  // The listener statistics poll the main port: not the scripted server, whose next accepts are
  // the source's reconnections.
  settings.port = testing_support::closed_loopback_port();
  radio::StreamTiming timing = scaled_timing(20);
  small_send_buffer(timing);
  Broadcast broadcast;
  broadcast.start(settings, real_lame(), timing);
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.connections == 3; }, 30s))
      << broadcast.status();
  const uint64_t before_third = broadcast.b().stream.bytes_sent;
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.bytes_sent > before_third + 8000; }, 10s));
  broadcast.end_thread();
  peer.join();
  EXPECT_EQ(peer.failure(), "");
  const size_t head = radio::login_line(settings).size() + radio::stream_headers(settings).size();
  ASSERT_GT(peer.received().size(), 3 * head);
  const uint64_t mp3_on_wire = peer.received().size() - 3 * head;
  const uint64_t counted = broadcast.b().stream.bytes_sent;
  EXPECT_GE(mp3_on_wire, counted);
  EXPECT_LT(mp3_on_wire - counted, 2 * 2048u) << "on the wire " << mp3_on_wire << ", counted " << counted;
  EXPECT_EQ(broadcast.b().stream.connections, 3u);
}

TEST(Reconnect, OffEndsWithTheErrorAfterOneAttempt)
{
  Broadcast broadcast;
  broadcast.start(peer_settings(testing_support::closed_loopback_port(), 192, false), real_lame(), scaled_timing(20));
  ASSERT_TRUE(testing_support::wait_until([&] { return !broadcast.b().stream.running; }, 10s));
  EXPECT_EQ(broadcast.status(), "エラー: " + kCannotConnect);
  EXPECT_EQ(broadcast.b().stream.connect_attempts, 1u);
  EXPECT_EQ(broadcast.b().stream.connections, 0u);
  EXPECT_FALSE(broadcast.b().stream.connected);
}

// Two refused logins raise the delay to 8 s. A third connection that then streams for longer
// than the fall-back time makes the next wait 2 s; one that streams only briefly keeps 8 s.
struct FallbackCase {
  const char *name;
  size_t stream_bytes; // what the peer reads before it hangs up (320 kbps: 40 000 bytes a second)
  int next_delay;
};

void PrintTo(const FallbackCase &c, std::ostream *os)
{
  *os << c.name;
}

class Fallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(Fallback, DelayAfterADroppedConnection)
{
  WinsockSession winsock;
  const auto refuse = std::vector<testing_support::PeerStep>{
      peer::accept(), peer::read_until("\r\n"), peer::send("nope\r\n"), peer::read_to_close(), peer::close()};
  FakePeer peer(refuse + refuse + accepting_login() +
                std::vector<testing_support::PeerStep>{peer::read_bytes(GetParam().stream_bytes), peer::close()});
  play_sine();
  radio::StreamTiming timing = scaled_timing(40);
  timing.fallback_after = 1000ms;
  Broadcast broadcast;
  StatusTrace trace(broadcast.b());
  broadcast.start(peer_settings(peer.port(), 320), real_lame(), timing);

  const std::string streaming = "配信中（MP3 / 320 kbps / トラック 1）";
  ASSERT_TRUE(trace.wait_for(streaming, 10s)) << broadcast.status();
  ASSERT_TRUE(trace.wait_for(retry(kSendStalled, GetParam().next_delay), 10s)) << broadcast.status();
  broadcast.end_thread();
  peer.join();
  EXPECT_EQ(peer.failure(), "");

  // (Dialling statuses pass too quickly here to be seen every time; they are left out.)
  EXPECT_EQ(trace.texts(connecting(peer.port())),
            (std::vector<std::string>{"停止中", retry(kRejected, 2), retry(kRejected, 4), streaming,
                                      retry(kSendStalled, GetParam().next_delay)}));
  EXPECT_EQ(broadcast.b().stream.connections, 1u);
}

INSTANTIATE_TEST_SUITE_P(Streamed, Fallback,
                         ::testing::Values(FallbackCase{"LongerThanTheFallbackTime", 80000, 2},
                                           FallbackCase{"Briefly", 2000, 8}),
                         testing_support::CaseName());

// Silence belongs to the audio, not to the connection: a server that drops the source every
// second still lets the dead-air count grow past the length of any one connection.
TEST(Reconnect, TheSilenceCountGoesOnAcrossReconnects)
{
  WinsockSession winsock;
  std::vector<testing_support::PeerStep> script;
  for (int i = 0; i < 4; ++i)
    script = script + accepting_login() + std::vector<testing_support::PeerStep>{peer::pause(1000ms), peer::close()};
  FakePeer server(script + accepting_login() + std::vector<testing_support::PeerStep>{peer::read_to_close(30s)});
  host_audio_set_source(HOST_AUDIO_SILENCE, 0.0, 0.0, nullptr);
  host_audio_set_block(1024);
  host_audio_set_speed(1.0);
  radio::Settings settings = peer_settings(server.port(), 128);
  settings.port = testing_support::closed_loopback_port();
  Broadcast broadcast;
  broadcast.start(settings, real_lame(), scaled_timing(20));
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.connections >= 4; }, 30s))
      << broadcast.status();
  // Each connection lasted about a second; three of them have passed in silence.
  const uint64_t two_seconds = 2 * radio::LevelMeter::kSampleRate;
  EXPECT_TRUE(
      testing_support::wait_until([&] { return broadcast.b().stream.level.read().silent_frames > two_seconds; }, 3s))
      << broadcast.b().stream.level.read().silent_frames << " frames of silence";
  broadcast.stop();
  server.join();
}

} // namespace
} // namespace stream_test
