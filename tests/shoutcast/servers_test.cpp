// SPDX-License-Identifier: GPL-2.0-or-later
// Several servers from one encoder, each on its own: the same frames to the servers of one
// bitrate, and a server's trouble (stall, close, refusal, rejection, silence, overflow) changes
// only that server while the others stream on.
#include "../audio/mp3_frames.h"
#include "case_name.h"
#include "growth_watch.h"
#include "shoutcast/source_handshake.h"
#include "stream_common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace stream_test {
namespace {

using testing_support::FakePeer;
using testing_support::PeerOptions;
using testing_support::PeerStep;
using testing_support::WinsockSession;

// Bytes of MP3 a second at 192 kbit/s.
constexpr double kBytesPerSecond192 = 24000.0;

radio::Settings main_settings(int source_port, int bitrate = 192)
{
  radio::Settings s = peer_settings(source_port, bitrate);
  s.port = testing_support::closed_loopback_port(); // the listener count asks nobody
  return s;
}

radio::ServerSettings other_server(int source_port, int bitrate, const std::string &password = "hackme")
{
  radio::ServerSettings s;
  s.host = "127.0.0.1";
  s.port = testing_support::closed_loopback_port();
  s.source_port = source_port;
  s.password = password;
  s.sid = 2;
  s.bitrate = bitrate;
  s.titles = false;
  return s;
}

std::vector<PeerStep> streaming_peer(std::chrono::milliseconds limit = 30s)
{
  return accepting_login() + std::vector<PeerStep>{peer::read_to_close(limit)};
}

PeerOptions small_receive_buffer()
{
  PeerOptions options;
  options.receive_buffer = 4096;
  return options;
}

std::string streaming(int bitrate)
{
  return "配信中（MP3 / " + std::to_string(bitrate) + " kbps / トラック 1）";
}

// The MP3 after the login and headers a server of `settings` got.
std::string mp3_of(const FakePeer &peer, const radio::Settings &settings)
{
  const std::string head =
      settings.password + ":#" + std::to_string(settings.sid) + "\r\n" + radio::stream_headers(settings);
  const std::string wire = peer.received();
  EXPECT_EQ(wire.substr(0, head.size()), head);
  return wire.size() >= head.size() ? wire.substr(head.size()) : std::string();
}

TEST(Servers, SameBitrateServersGetTheSameFramesFromACommonFrameBoundary)
{
  WinsockSession winsock;
  FakePeer main_peer(streaming_peer()), twin_peer(streaming_peer()), low_peer(streaming_peer());
  play_sine();
  radio::Settings settings = main_settings(main_peer.port(), 192);
  settings.servers = {other_server(twin_peer.port(), 192), other_server(low_peer.port(), 128, "low-pass")};
  Broadcast broadcast;
  broadcast.start(settings, real_lame(), scaled_timing(20));
  radio::Broadcaster &b = broadcast.b();
  ASSERT_EQ(b.others.size(), 2u);
  ASSERT_TRUE(testing_support::wait_until(
      [&] {
        return b.stream.bytes_sent > 48000 && b.others[0]->stream.bytes_sent > 48000 &&
               b.others[1]->stream.bytes_sent > 32000;
      },
      15s))
      << broadcast.status();
  EXPECT_EQ(b.status_text(), streaming(192));
  EXPECT_EQ(b.others[1]->stream.status_text(), streaming(128));
  broadcast.stop();
  // Read once the senders have ended: a frame sent between a read and the stop would count on one
  // side only.
  const uint64_t sent[3] = {b.stream.bytes_sent, b.others[0]->stream.bytes_sent, b.others[1]->stream.bytes_sent};
  for (FakePeer *p : {&main_peer, &twin_peer, &low_peer}) {
    p->join();
    EXPECT_EQ(p->failure(), "");
  }

  const std::string mp3[3] = {mp3_of(main_peer, settings), mp3_of(twin_peer, b.others[0]->settings),
                              mp3_of(low_peer, b.others[1]->settings)};
  const int bitrates[3] = {192, 192, 128};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mp3[i].size(), sent[i]);
    const mp3_check::StreamSummary s = mp3_check::scan(mp3[i], false);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.first_frame_at, 0u);
    EXPECT_EQ(s.trailing, 0u) << "whole frames only";
    EXPECT_EQ(s.bitrates, std::set<int>{bitrates[i]});
  }
  // One encoder at 192: the server that connected later got exactly the other's frames from one
  // of its frame boundaries on.
  const bool twin_later = mp3[0].find(mp3[1].substr(0, 4096)) != std::string::npos;
  const std::string &earlier = twin_later ? mp3[0] : mp3[1];
  const std::string &later = twin_later ? mp3[1] : mp3[0];
  const size_t at = earlier.find(later.substr(0, 4096));
  ASSERT_NE(at, std::string::npos) << "no common frames";
  const mp3_check::StreamSummary before = mp3_check::scan(earlier.substr(0, at), false);
  EXPECT_EQ(before.error, "");
  EXPECT_EQ(before.trailing, 0u) << "the common part starts on a frame boundary";
  const size_t overlap = std::min(earlier.size() - at, later.size());
  EXPECT_GT(overlap, 40000u);
  EXPECT_TRUE(earlier.compare(at, overlap, later, 0, overlap) == 0) << "the common part differs";
  EXPECT_EQ(b.ring.dropped_frames, 0u);
}

// One server frozen (its reader stops, its TCP window closes), another dropped and back later:
// the main server's stream has no hole and keeps its byte rate, and each troubled server recovers
// on its own.
TEST(Servers, AFrozenAndAClosedServerLeaveTheThirdUntouched)
{
  WinsockSession winsock;
  FakePeer main_peer(streaming_peer(40s));
  FakePeer frozen_peer(accepting_login() +
                           std::vector<PeerStep>{peer::read_bytes(20000), peer::pause(5000ms), peer::read_to_close()} +
                           streaming_peer(),
                       small_receive_buffer());
  FakePeer closing_peer(accepting_login() + std::vector<PeerStep>{peer::read_bytes(30000), peer::close()} +
                        streaming_peer());
  play_sine();
  radio::StreamTiming timing = scaled_timing(500); // back-off 2 s waits 1 s
  small_send_buffer(timing);
  radio::Settings settings = main_settings(main_peer.port(), 192);
  settings.servers = {other_server(frozen_peer.port(), 192), other_server(closing_peer.port(), 192)};
  Broadcast broadcast;
  broadcast.start(settings, real_lame(), timing);
  radio::Broadcaster &b = broadcast.b();
  radio::OtherServer &frozen = *b.others[0];
  radio::OtherServer &closing = *b.others[1];

  ASSERT_TRUE(testing_support::wait_until([&] { return b.stream.bytes_sent > 24000; }, 10s)) << broadcast.status();
  // Measured from here: bytes the main server took against the audio the host delivered.
  testing_support::GrowthWatch watch(b.stream.bytes_sent);
  const uint64_t bytes0 = b.stream.bytes_sent;
  const uint64_t floats0 = b.ring.write_pos;
  double longest_still = 0;
  bool frozen_failed = false;
  std::chrono::steady_clock::time_point closing_failed{}, closing_back{};
  const auto until = std::chrono::steady_clock::now() + 12s;
  while (std::chrono::steady_clock::now() < until) {
    longest_still = std::max(longest_still, watch.poll());
    const std::string frozen_status = frozen.stream.status_text();
    frozen_failed = frozen_failed || frozen_status == retry(kSendStalled, 2) || frozen_status == retry(kOverflow, 2);
    const auto now = std::chrono::steady_clock::now();
    if (closing_failed == decltype(closing_failed){} && closing.sender->phase() == radio::ServerSender::Phase::waiting)
      closing_failed = now;
    if (closing_back == decltype(closing_back){} && closing.stream.connections == 2)
      closing_back = now;
    std::this_thread::sleep_for(5ms);
  }
  const uint64_t bytes = b.stream.bytes_sent - bytes0;
  const double audio_seconds = double(b.ring.write_pos - floats0) / 2 / 44100;

  EXPECT_TRUE(frozen_failed) << frozen.stream.status_text();
  ASSERT_NE(closing_failed, decltype(closing_failed){}) << "the closed server's sender never waited to reconnect";
  ASSERT_NE(closing_back, decltype(closing_back){}) << closing.stream.status_text();
  // Its back-off (2 s, scaled to 1 s here) plus at most one second.
  EXPECT_LT(std::chrono::duration<double>(closing_back - closing_failed).count(), 2.0);
  EXPECT_EQ(closing.stream.connections, 2u) << closing.stream.status_text();
  EXPECT_EQ(frozen.stream.connections, 2u) << "recovered once it read again: " << frozen.stream.status_text();
  // The main server: one connection, nothing dropped, the full constant bit rate.
  EXPECT_EQ(b.stream.connections, 1u);
  EXPECT_EQ(b.status_text(), streaming(192));
  EXPECT_EQ(b.stream.dropped_frames, 0u);
  EXPECT_EQ(b.ring.dropped_frames, 0u);
  EXPECT_GE(double(bytes), 0.99 * kBytesPerSecond192 * audio_seconds)
      << bytes << " bytes for " << audio_seconds << " s of audio";
  RecordProperty("main_longest_still_ms", int(longest_still * 1000));
  std::printf("main server: %llu bytes for %.2f s of audio (%.2f %% of CBR), longest still %.0f ms\n",
              static_cast<unsigned long long>(bytes), audio_seconds,
              100.0 * double(bytes) / (kBytesPerSecond192 * audio_seconds), longest_still * 1000);
  EXPECT_LT(longest_still, 0.5) << "the main server waited for another";

  broadcast.stop();
  main_peer.join();
  EXPECT_EQ(main_peer.failure(), "");
  const mp3_check::StreamSummary s = mp3_check::scan(mp3_of(main_peer, settings), false);
  EXPECT_EQ(s.error, "") << "a hole in the main server's frames";
}

// The faults of one server, each applied to one of three: only that server shows it; the other
// two stay on their first connection and keep sending.
struct FaultRow {
  const char *name;
  std::function<std::unique_ptr<FakePeer>()> peer; // null: a port nobody listens on
  std::string status;                              // what the faulty server shows
};

void PrintTo(const FaultRow &row, std::ostream *os)
{
  *os << row.name;
}

class ServerFault : public ::testing::TestWithParam<FaultRow> {};

TEST_P(ServerFault, ChangesOnlyThatServer)
{
  const FaultRow &row = GetParam();
  WinsockSession winsock;
  FakePeer main_peer(streaming_peer(40s)), third_peer(streaming_peer(40s));
  std::unique_ptr<FakePeer> faulty = row.peer ? row.peer() : nullptr;
  play_sine(2.0);
  radio::StreamTiming timing = scaled_timing(1000);
  small_send_buffer(timing);
  radio::Settings settings = main_settings(main_peer.port(), 320);
  settings.servers = {other_server(faulty ? faulty->port() : testing_support::closed_loopback_port(), 320),
                      other_server(third_peer.port(), 320)};
  Broadcast broadcast;
  broadcast.start(settings, real_lame(), timing);
  radio::Broadcaster &b = broadcast.b();
  radio::OtherServer &bad = *b.others[0];
  radio::OtherServer &third = *b.others[1];

  ASSERT_TRUE(testing_support::wait_until([&] { return bad.stream.status_text() == row.status; }, 15s))
      << bad.stream.status_text();
  for (radio::StreamState *healthy : {&b.stream, &third.stream}) {
    const uint64_t before = healthy->bytes_sent;
    EXPECT_TRUE(testing_support::wait_until([&] { return healthy->bytes_sent > before + 20000; }, 5s));
    EXPECT_EQ(healthy->status_text(), streaming(320));
    EXPECT_EQ(healthy->connections, 1u);
    EXPECT_EQ(healthy->connect_attempts, 1u);
    EXPECT_EQ(healthy->dropped_frames, 0u);
  }
  broadcast.stop();
}

INSTANTIATE_TEST_SUITE_P(
    OneOfThree, ServerFault,
    ::testing::Values(FaultRow{"Refused", nullptr, retry(kCannotConnect, 2)},
                      FaultRow{"WrongPassword",
                               [] {
                                 return std::make_unique<FakePeer>(
                                     std::vector<PeerStep>{peer::accept(), peer::read_until("\r\n"),
                                                           peer::send("Invalid password\r\n"), peer::close()});
                               },
                               retry(kRejected, 2)},
                      FaultRow{"Timeout",
                               [] {
                                 return std::make_unique<FakePeer>(std::vector<PeerStep>{
                                     peer::accept(), peer::read_until("\r\n"), peer::pause(10000ms)});
                               },
                               retry("認証応答がありません。接続方式・ポートを確認してください。", 2)},
                      FaultRow{"Overflow",
                               [] {
                                 // At twice real time the queue holds one second: a 2 s pause of the reader
                                 // fills it while the send is still within its 3 s.
                                 return std::make_unique<FakePeer>(accepting_login() +
                                                                       std::vector<PeerStep>{peer::read_bytes(20000),
                                                                                             peer::pause(2000ms),
                                                                                             peer::read_to_close()},
                                                                   small_receive_buffer());
                               },
                               retry(kOverflow, 2)}),
    testing_support::CaseName());

} // namespace
} // namespace stream_test
