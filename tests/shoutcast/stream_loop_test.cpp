// SPDX-License-Identifier: GPL-2.0-or-later
// The streaming thread against scripted peers: what goes on the wire, what is counted and what
// the status says; failures before the loop; encoder failures.
#include "../audio/lame_stub_control.h"
#include "../audio/mp3_frames.h"
#include "case_name.h"
#include "shoutcast/source_handshake.h"
#include "stream_common.h"

#include <gtest/gtest.h>

namespace stream_test {
namespace {

using testing_support::FakePeer;
using testing_support::WinsockSession;

// One connection that ends by the stop: the peer gets the login, the headers and then exactly
// bytes_sent bytes of MP3 that start with an audio frame.
TEST(StreamLoop, SendsLoginHeadersThenExactlyTheCountedMp3)
{
  WinsockSession winsock;
  FakePeer peer(accepting_login() + std::vector<testing_support::PeerStep>{peer::read_to_close(20s)});
  play_sine();
  radio::Settings settings = peer_settings(peer.port(), 320);
  settings.track = 3;
  settings.station = "Tidecall テスト";
  Broadcast broadcast;
  StatusTrace trace(broadcast.b());
  broadcast.start(settings, real_lame(), scaled_timing(20));

  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.bytes_sent >= 60000; }, 10s))
      << broadcast.status();
  EXPECT_EQ(broadcast.status(), "配信中（MP3 / 320 kbps / トラック 3）");
  EXPECT_EQ(broadcast.b().stream.current_connection(), 1u);
  const double took = broadcast.stop();
  peer.join();
  EXPECT_EQ(peer.failure(), "");
  EXPECT_LT(took, 0.5);

  const std::string head = "hackme:#1\r\n" + radio::stream_headers(settings);
  const std::string wire = peer.received();
  ASSERT_GE(wire.size(), head.size());
  EXPECT_EQ(wire.substr(0, head.size()), head);
  const std::string mp3 = wire.substr(head.size());
  EXPECT_EQ(mp3.size(), broadcast.b().stream.bytes_sent.load());

  const mp3_check::StreamSummary s = mp3_check::scan(mp3, false);
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.first_frame_at, 0u);
  EXPECT_FALSE(s.vbr_header_frame);
  EXPECT_EQ(s.versions, std::set<int>{1});
  EXPECT_EQ(s.layers, std::set<int>{3});
  EXPECT_EQ(s.bitrates, std::set<int>{320});
  EXPECT_EQ(s.sample_rates, std::set<int>{44100});

  EXPECT_EQ(broadcast.b().stream.connect_attempts, 1u);
  EXPECT_EQ(broadcast.b().stream.connections, 1u);
  EXPECT_EQ(broadcast.b().ring.dropped_frames, 0u);
  EXPECT_FALSE(broadcast.b().stream.running);
  EXPECT_EQ(broadcast.status(), "停止中");
  ASSERT_TRUE(trace.wait_for("停止中", 1s, 1));
  // (The dialling status may pass too quickly for the trace; the back-off test checks it.)
  EXPECT_EQ(trace.texts(connecting(peer.port())),
            (std::vector<std::string>{"停止中", "配信中（MP3 / 320 kbps / トラック 3）", "停止中"}));
}

// Errors of the thread start end it at once, whatever `reconnect` says: nothing is dialled.
struct StartFailure {
  const char *name;
  std::wstring dll; // beside the test program
  std::string status;
};

void PrintTo(const StartFailure &c, std::ostream *os)
{
  *os << c.name;
}

class StreamStartFailure : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StreamStartFailure, EndsTheThreadWithoutRetrying)
{
  WinsockSession winsock;
  FakePeer peer({peer::accept(700ms)});
  Broadcast broadcast;
  broadcast.start(peer_settings(peer.port()), testing_support::exe_dir() + GetParam().dll, scaled_timing(10));
  ASSERT_TRUE(testing_support::wait_until([&] { return !broadcast.b().stream.running; }, 5s));
  EXPECT_EQ(broadcast.status(), GetParam().status);
  EXPECT_EQ(broadcast.b().stream.connect_attempts, 0u);
  EXPECT_FALSE(broadcast.b().stream.connected);
  peer.join();
  EXPECT_NE(peer.failure(), "") << "the peer was dialled";
}

INSTANTIATE_TEST_SUITE_P(
    Lame, StreamStartFailure,
    ::testing::Values(StartFailure{"MissingDll", L"no-such-folder\\libmp3lame.dll", "エラー: " + kCannotLoad},
                      StartFailure{"NoEncodeEntry", L"lame_stub_no_lame_encode_buffer_interleaved_ieee_float.dll",
                                   "エラー: " + kMissingApi}),
    testing_support::CaseName());

// After a gap with no server taking audio, the next connection starts with an encoder of its own:
// the audio left inside the last one (from the moment the server went) never opens it.
TEST(StreamLoop, AConnectionAfterAGapStartsWithAFreshEncoder)
{
  WinsockSession winsock;
  lame_stub::Control stub(L"lame_stub.dll");
  stub.emit_frames(true);
  using Steps = std::vector<testing_support::PeerStep>;
  FakePeer peer(accepting_login() + Steps{peer::read_bytes(2000), peer::close()} + accepting_login() +
                Steps{peer::read_bytes(2000), peer::read_to_close(10s)});
  play_sine();
  Broadcast broadcast;
  broadcast.start(peer_settings(peer.port(), 128), stub.path(), scaled_timing(50));
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.connections == 2; }, 10s))
      << broadcast.status();
  ASSERT_TRUE(testing_support::wait_until([&] { return peer.received().size() > 6000; }, 10s)) << broadcast.status();
  broadcast.stop();
  peer.join();
  EXPECT_EQ(peer.failure(), "");
  // The check at the start, the first connection's encoder, then the second's.
  EXPECT_EQ(stub.init_calls(), 3);
}

// An encoder that fails during streaming: the connection is dropped with the encoder's message.
class EncodeFailure : public ::testing::TestWithParam<bool> {};

TEST_P(EncodeFailure, DropsTheConnectionWithTheMessage)
{
  const bool reconnect = GetParam();
  WinsockSession winsock;
  lame_stub::Control stub(L"lame_stub.dll");
  stub.fail("lame_encode_buffer_interleaved_ieee_float");
  FakePeer peer(accepting_login() + std::vector<testing_support::PeerStep>{peer::read_to_close(10s)});
  play_sine();
  Broadcast broadcast;
  StatusTrace trace(broadcast.b());
  broadcast.start(peer_settings(peer.port(), 192, reconnect), stub.path(), scaled_timing(1000));
  const std::string expected = reconnect ? retry(kEncodeFailed, 2) : "エラー: " + kEncodeFailed;
  ASSERT_TRUE(trace.wait_for(expected, 5s)) << broadcast.status();
  peer.join(); // the client closed the connection
  EXPECT_EQ(peer.failure(), "");
  EXPECT_EQ(broadcast.b().stream.bytes_sent, 0u);
  EXPECT_EQ(broadcast.b().stream.connections, 1u);
  EXPECT_FALSE(broadcast.b().stream.connected);
  if (!reconnect) {
    EXPECT_TRUE(testing_support::wait_until([&] { return !broadcast.b().stream.running; }, 2s));
    EXPECT_EQ(broadcast.b().stream.connect_attempts, 1u);
  }
  // The encoder of the failed connection was closed: every lame_init has its lame_close.
  broadcast.stop();
  const std::string log = stub.log();
  auto count = [&](const std::string &what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("lame_init;"), count("lame_close;"));
  EXPECT_GE(count("lame_init;"), 2u); // the check at the start, then the connection's own
}

INSTANTIATE_TEST_SUITE_P(Reconnect, EncodeFailure, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "On" : "Off");
                         });

} // namespace
} // namespace stream_test
