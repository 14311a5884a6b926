// SPDX-License-Identifier: GPL-2.0-or-later
// A server that stops reading. Under 3 s the send completes, but its queue of encoded frames (2 s
// of audio) has overflowed meanwhile: the next pass drops the connection with the overflow message. Longer
// than 3 s, the send itself fails. The peer's receive buffer and the client's send buffer are
// made small so that a stopped reader blocks the sender within a fraction of a second.
#include "growth_watch.h"
#include "stream_common.h"

#include <gtest/gtest.h>

namespace stream_test {
namespace {

using testing_support::FakePeer;
using testing_support::PeerOptions;
using testing_support::WinsockSession;

PeerOptions small_receive_buffer()
{
  PeerOptions options;
  options.receive_buffer = 4096;
  return options;
}

TEST(Stall, ReaderPausedLongerThanTheRingButUnderThreeSecondsGivesTheOverflowMessage)
{
  WinsockSession winsock;
  // At twice real time the queue holds one second: a 2 s pause of the reader blocks the
  // sender for about 1.8 s (the buffers take the rest), well inside both limits.
  FakePeer peer(accepting_login() + std::vector<testing_support::PeerStep>{peer::read_bytes(20000), peer::pause(2000ms),
                                                                           peer::read_to_close()},
                small_receive_buffer());
  play_sine(2.0);
  radio::StreamTiming timing = scaled_timing(1000);
  small_send_buffer(timing);
  Broadcast broadcast;
  StatusTrace trace(broadcast.b());
  broadcast.start(peer_settings(peer.port(), 320), real_lame(), timing);

  ASSERT_TRUE(trace.wait_for(retry(kOverflow, 2), 10s)) << broadcast.status();
  peer.join(); // the client dropped the connection
  EXPECT_EQ(peer.failure(), "");
  host_log_clear();
  broadcast.stop();
  EXPECT_GT(broadcast.b().stream.dropped_frames, 0u) << "the frames that found the queue full";
  EXPECT_EQ(broadcast.b().ring.dropped_frames, 0u) << "the host's audio never waited for the server";
  EXPECT_EQ(
      trace.texts(connecting(peer.port())),
      (std::vector<std::string>{"停止中", "配信中（MP3 / 320 kbps / トラック 1）", retry(kOverflow, 2), "停止中"}));
  // OBS's log counts them at the stop, as the dialog does.
  const uint64_t dropped = broadcast.b().stream.dropped_frames;
  std::string stop_line;
  for (size_t i = 0; i < host_log_count(); ++i) {
    char line[1024] = {};
    host_log_line(i, line, sizeof line);
    if (std::string(line).rfind("[tidecall] stop: ", 0) == 0)
      stop_line = line;
  }
  EXPECT_NE(stop_line.find(", " + std::to_string(dropped) + " dropped audio frames"), std::string::npos) << stop_line;
}

TEST(Stall, ReaderStoppedForGoodFailsTheSendAfterThreeSeconds)
{
  WinsockSession winsock;
  FakePeer peer(accepting_login() +
                    std::vector<testing_support::PeerStep>{peer::read_bytes(20000), peer::pause(peer::kForever)},
                small_receive_buffer());
  play_sine();
  radio::StreamTiming timing = scaled_timing(1000);
  small_send_buffer(timing);
  Broadcast broadcast;
  StatusTrace trace(broadcast.b());
  testing_support::GrowthWatch watch(broadcast.b().stream.bytes_sent);
  broadcast.start(peer_settings(peer.port(), 320), real_lame(), timing);

  ASSERT_TRUE(testing_support::wait_until(
      [&] {
        watch.poll();
        return broadcast.status() == retry(kSendStalled, 2);
      },
      15s))
      << broadcast.status();
  // The send that failed began right after the last one that completed.
  const double blocked = testing_support::seconds_since(watch.last_change());
  EXPECT_GE(blocked, 2.9);
  EXPECT_LT(blocked, 4.0);
  broadcast.end_thread();
  EXPECT_GT(broadcast.b().stream.bytes_sent, 20000u);
  EXPECT_EQ(trace.texts(connecting(peer.port())),
            (std::vector<std::string>{"停止中", "配信中（MP3 / 320 kbps / トラック 1）", retry(kSendStalled, 2)}));
}

// After a stall the queue is full of audio from before the failure. The next connection starts
// with the audio of its own moment: in its first half second it sends what real time gives,
// not a burst of the two stale seconds on top.
TEST(Stall, NextConnectionSendsNoStaleAudio)
{
  WinsockSession winsock;
  FakePeer peer(
      accepting_login() +
          std::vector<testing_support::PeerStep>{peer::read_bytes(20000), peer::pause(4000ms), peer::close()} +
          accepting_login() + std::vector<testing_support::PeerStep>{peer::read_to_close(20s)},
      small_receive_buffer());
  play_sine();
  radio::StreamTiming timing = scaled_timing(50);
  small_send_buffer(timing);
  // The listener statistics poll the main port: not the scripted server, whose next accept is the
  // source's reconnection.
  radio::Settings settings = peer_settings(peer.port(), 192);
  settings.port = testing_support::closed_loopback_port();
  Broadcast broadcast;
  broadcast.start(settings, real_lame(), timing);

  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.status() == retry(kSendStalled, 2); }, 15s))
      << broadcast.status();
  const uint64_t before = broadcast.b().stream.bytes_sent;
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.connections == 2; }, 15s))
      << broadcast.status();
  const auto connected = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(500ms);
  const uint64_t sent = broadcast.b().stream.bytes_sent - before;
  const double window = testing_support::seconds_since(connected);
  broadcast.end_thread();
  peer.join();
  EXPECT_EQ(peer.failure(), "");
  // 192 kbps is 24,000 bytes a second; the stale queue would add 48,000 at once.
  EXPECT_GT(sent, 0u);
  EXPECT_LT(double(sent), window * 24000 + 16000) << "window " << window << " s";
}

} // namespace
} // namespace stream_test
