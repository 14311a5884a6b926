// A stop ends the streaming thread promptly wherever it waits, and the thread writes no status
// on its way out (the Broadcaster's stop then shows "停止中").
#include "stream_common.h"

#include <gtest/gtest.h>

#include <memory>

namespace stream_test {
namespace {

using testing_support::FakePeer;
using testing_support::PeerOptions;
using testing_support::WinsockSession;

constexpr double kPromptStop = 0.5; // seconds: the waits watch the stop at least every 100 ms

class Stop : public ::testing::Test {
protected:
  // Ends the thread, checks that it went quickly and silently, then runs the whole stop.
  void expect_prompt_silent_stop()
  {
    // The status has to be settled by now, which is why the tests first wait for a known state. An
    // ordinary change between this read and the join would look like one written on the way out.
    const std::string before = broadcast.status();
    // A full stop() would write "停止中" itself and hide what the thread left behind.
    const double took = broadcast.end_thread();
    EXPECT_LT(took, kPromptStop);
    EXPECT_EQ(broadcast.status(), before) << "the thread wrote a status on its way out";
    EXPECT_FALSE(broadcast.b().stream.running);
    EXPECT_FALSE(broadcast.b().stream.connected);
    broadcast.stop();
    EXPECT_EQ(broadcast.status(), "停止中");
    std::printf("[ stop     ] thread ended %.1f ms after the stop\n", took * 1000);
  }

  // Declared before broadcast and so destroyed after it, because broadcast's destructor may still
  // have to end a thread that uses sockets.
  WinsockSession winsock;
  Broadcast broadcast;
};

TEST_F(Stop, DuringAThirtySecondDelay)
{
  radio::StreamTiming timing;
  // Delays other than 30 seconds shrink to 5 ms, so the back-off gets there quickly. The last one
  // keeps its real length, so a wait that ignored the stop would far exceed kPromptStop.
  timing.reconnect_wait_ms = [](int seconds) { return seconds == 30 ? 30000 : 5; };
  broadcast.start(peer_settings(testing_support::closed_loopback_port()), real_lame(), timing);
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.status() == retry(kCannotConnect, 30); }, 10s))
      << broadcast.status();
  // The status can appear just before the wait begins, so this gives the thread time to enter it.
  std::this_thread::sleep_for(100ms);
  expect_prompt_silent_stop();
  // Four attempts with short delays, then the fifth with the long one; the stop did not cause
  // another dial.
  EXPECT_EQ(broadcast.b().stream.connect_attempts, 5u);
}

TEST_F(Stop, WhileStreaming)
{
  FakePeer peer(accepting_login() + std::vector<testing_support::PeerStep>{peer::read_to_close(20s)});
  play_sine();
  broadcast.start(peer_settings(peer.port()), real_lame(), scaled_timing(1000));
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.bytes_sent > 10000; }, 10s));
  expect_prompt_silent_stop();
  peer.join();
  // read_to_close reports a failure if its 20 s pass first, so an empty text shows that the
  // client's side ended.
  EXPECT_EQ(peer.failure(), "") << "the connection was not closed";
}

TEST_F(Stop, WhileTheSendIsBlocked)
{
  PeerOptions options;
  options.receive_buffer = 4096;
  FakePeer peer(accepting_login() +
                    std::vector<testing_support::PeerStep>{peer::read_bytes(20000), peer::pause(peer::kForever)},
                options);
  play_sine();
  radio::StreamTiming timing = scaled_timing(1000);
  // Has to precede start(), which receives a copy of the timing.
  small_send_buffer(timing);
  broadcast.start(peer_settings(peer.port(), 320), real_lame(), timing);
  ASSERT_TRUE(testing_support::wait_until([&] { return peer.received().size() >= 20000; }, 10s));
  // bytes_sent stands still once the send blocks.
  uint64_t last = 0;
  // Needs the same count in two successive rounds and again 300 ms later. At 320 kbps a running
  // stream would send about 12000 bytes in that time, so a pause between two sends is not mistaken
  // for the block.
  ASSERT_TRUE(testing_support::wait_until(
      [&] {
        const uint64_t now = broadcast.b().stream.bytes_sent;
        const bool still = now == last;
        last = now;
        std::this_thread::sleep_for(300ms);
        return still && now == broadcast.b().stream.bytes_sent;
      },
      5s));
  expect_prompt_silent_stop();
}

TEST_F(Stop, WhileWaitingForTheLoginReply)
{
  FakePeer peer({peer::accept(), peer::read_until("\r\n"), peer::pause(peer::kForever)});
  broadcast.start(peer_settings(peer.port()), real_lame(), scaled_timing(1000));
  // Equality, not a prefix: the client must hold back its headers until the reply arrives.
  ASSERT_TRUE(testing_support::wait_until([&] { return peer.received() == "hackme:#1\r\n"; }, 10s));
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(broadcast.status(), connecting(peer.port()));
  expect_prompt_silent_stop();
}

TEST_F(Stop, WhileConnecting)
{
  PeerOptions options;
  options.full_backlog = true; // the connection request is never answered
  // With an empty script the peer's thread returns at once, but the listener and its filler
  // connections stay open until the destructor, so the dial keeps hanging.
  FakePeer peer({}, options);
  broadcast.start(peer_settings(peer.port()), real_lame(), scaled_timing(1000));
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.connect_attempts == 1; }, 10s));
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(broadcast.status(), connecting(peer.port()));
  expect_prompt_silent_stop();
}

} // namespace
} // namespace stream_test
