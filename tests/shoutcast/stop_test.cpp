// SPDX-License-Identifier: GPL-2.0-or-later
// A stop ends the streaming thread promptly wherever it waits, and the thread writes no status
// on its way out (the Broadcaster's stop then shows "停止中").
#include "case_name.h"
#include "growth_watch.h"
#include "stream_common.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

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
    const std::string before = broadcast.status();
    const double took = broadcast.end_thread();
    EXPECT_LT(took, kPromptStop);
    EXPECT_EQ(broadcast.status(), before) << "the thread wrote a status on its way out";
    EXPECT_FALSE(broadcast.b().stream.running);
    EXPECT_FALSE(broadcast.b().stream.connected);
    broadcast.stop();
    EXPECT_EQ(broadcast.status(), "停止中");
    std::printf("[ stop     ] thread ended %.1f ms after the stop\n", took * 1000);
  }

  WinsockSession winsock;
  Broadcast broadcast;
};

// Where the streaming thread waits when the stop comes. `reach` starts the broadcast (against a
// peer of its own, when it needs one) and returns once the thread waits there; `after`, when
// set, checks what else the stop must have done.
struct StopCase {
  const char *name;
  std::function<void(Broadcast &, std::unique_ptr<FakePeer> &)> reach;
  std::function<void(Broadcast &, FakePeer *)> after;
};

void PrintTo(const StopCase &c, std::ostream *os)
{
  *os << c.name;
}

class StopWhere : public Stop, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopWhere, EndsTheThreadPromptlyAndSilently)
{
  std::unique_ptr<FakePeer> peer;
  GetParam().reach(broadcast, peer);
  if (HasFatalFailure())
    return;
  expect_prompt_silent_stop();
  if (GetParam().after)
    GetParam().after(broadcast, peer.get());
}

const StopCase kStopCases[] = {
    {"DuringAThirtySecondDelay",
     [](Broadcast &broadcast, std::unique_ptr<FakePeer> &) {
       radio::StreamTiming timing;
       timing.reconnect_wait_ms = [](int seconds) { return seconds == 30 ? 30000 : 5; };
       broadcast.start(peer_settings(testing_support::closed_loopback_port()), real_lame(), timing);
       ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.status() == retry(kCannotConnect, 30); }, 10s))
           << broadcast.status();
       std::this_thread::sleep_for(100ms);
     },
     [](Broadcast &broadcast, FakePeer *) { EXPECT_EQ(broadcast.b().stream.connect_attempts, 5u); }},
    {"WhileStreaming",
     [](Broadcast &broadcast, std::unique_ptr<FakePeer> &server) {
       server = std::make_unique<FakePeer>(accepting_login() +
                                           std::vector<testing_support::PeerStep>{peer::read_to_close(20s)});
       play_sine();
       broadcast.start(peer_settings(server->port()), real_lame(), scaled_timing(1000));
       ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.bytes_sent > 10000; }, 10s));
     },
     [](Broadcast &, FakePeer *server) {
       server->join();
       EXPECT_EQ(server->failure(), "") << "the connection was not closed";
     }},
    {"WhileTheSendIsBlocked",
     [](Broadcast &broadcast, std::unique_ptr<FakePeer> &server) {
       PeerOptions options;
       options.receive_buffer = 4096;
       server = std::make_unique<FakePeer>(
           accepting_login() +
               std::vector<testing_support::PeerStep>{peer::read_bytes(20000), peer::pause(peer::kForever)},
           options);
       play_sine();
       radio::StreamTiming timing = scaled_timing(1000);
       small_send_buffer(timing);
       broadcast.start(peer_settings(server->port(), 320), real_lame(), timing);
       ASSERT_TRUE(testing_support::wait_until([&] { return server->received().size() >= 20000; }, 10s));
       // bytes_sent stands still once the send blocks.
       testing_support::GrowthWatch sent(broadcast.b().stream.bytes_sent);
       ASSERT_TRUE(sent.wait_still(300ms, 5s));
     },
     nullptr},
    {"WhileWaitingForTheLoginReply",
     [](Broadcast &broadcast, std::unique_ptr<FakePeer> &server) {
       server = std::make_unique<FakePeer>(std::vector<testing_support::PeerStep>{
           peer::accept(), peer::read_until("\r\n"), peer::pause(peer::kForever)});
       broadcast.start(peer_settings(server->port()), real_lame(), scaled_timing(1000));
       ASSERT_TRUE(testing_support::wait_until([&] { return server->received() == "hackme:#1\r\n"; }, 10s));
       std::this_thread::sleep_for(200ms);
       ASSERT_EQ(broadcast.status(), connecting(server->port()));
     },
     nullptr},
    {"WhileConnecting",
     [](Broadcast &broadcast, std::unique_ptr<FakePeer> &server) {
       PeerOptions options;
       options.full_backlog = true; // the connection request is never answered
       server = std::make_unique<FakePeer>(std::vector<testing_support::PeerStep>{}, options);
       broadcast.start(peer_settings(server->port()), real_lame(), scaled_timing(1000));
       ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.connect_attempts == 1; }, 10s));
       std::this_thread::sleep_for(300ms);
       ASSERT_EQ(broadcast.status(), connecting(server->port()));
     },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Streaming, StopWhere, ::testing::ValuesIn(kStopCases), testing_support::CaseName());

} // namespace
} // namespace stream_test
