// SPDX-License-Identifier: GPL-2.0-or-later
// The relay's title hand-off, its waits and its start/stop. The sender finds no source connection
// (number 0), so it never sends anything here; the receiver waits on a Now Playing that never
// answers, so it posts nothing and leaves the status alone meanwhile.
#include "plugin/metadata_relay.h"

#include "fake_peer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::error_message;
using testing_support::seconds_since;
using testing_support::wait_until;
namespace peer = testing_support::peer;

const char *const kPreparing = "接続準備中";
const char *const kConnecting = "Now Playingに接続中";

class MetadataRelayTest : public ::testing::Test {
protected:
  // Starts the relay and lets its receiver reach a state in which it writes nothing for a few
  // seconds: its first request to a Now Playing that accepts and never answers (5 s time-out).
  void start()
  {
    settings.now_playing_host = "127.0.0.1";
    settings.now_playing_port = now_playing.port();
    relay.start(settings, [] { return uint64_t(0); });
    wait_until([&] { return relay.status_text() == kConnecting; }, 500ms);
  }

  testing_support::WinsockSession winsock;
  testing_support::FakePeer now_playing{{peer::accept(), peer::read_to_close(30s)}};
  radio::Settings settings;
  radio::MetadataRelay relay; // declared last: stopped before the peer goes away
};

TEST_F(MetadataRelayTest, StopWhenNeverStartedShowsOffAtOnce)
{
  const auto began = Clock::now();
  relay.stop();
  EXPECT_LT(seconds_since(began), 0.1);
  const auto view = relay.status_view();
  EXPECT_EQ(view.status, "OFF");
  EXPECT_EQ(view.pending_title, "");
  EXPECT_EQ(view.send_status, "");
  EXPECT_TRUE(relay.stop_requested());
}

TEST_F(MetadataRelayTest, SameTitleTwiceOnlyRefreshesTheStatus)
{
  start();
  relay.post_title("A", 60000);
  const radio::PendingTitle first = relay.pending_title();
  relay.set_status("Now Playingに接続中");
  relay.post_title("A", 0);
  const radio::PendingTitle second = relay.pending_title();
  EXPECT_EQ(relay.status_text(), "受信中");
  EXPECT_EQ(second.title, "A");
  EXPECT_EQ(second.seq, 1u);
  EXPECT_EQ(second.due, first.due); // not pushed back, nor brought forward
}

TEST_F(MetadataRelayTest, EachNewTitleCountsAndRenewsItsDueTime)
{
  start();
  const auto before = Clock::now();
  relay.post_title("A", 1000);
  const radio::PendingTitle a = relay.pending_title();
  relay.post_title("B", 5000);
  const radio::PendingTitle b = relay.pending_title();
  relay.post_title("A", 2000);
  const radio::PendingTitle a2 = relay.pending_title();
  EXPECT_EQ(a.seq, 1u);
  EXPECT_EQ(b.seq, 2u);
  EXPECT_EQ(a2.seq, 3u);
  EXPECT_EQ(a2.title, "A");
  EXPECT_GE(a.due, before + 1000ms);
  EXPECT_GE(b.due, before + 5000ms);
  EXPECT_LT(a2.due, b.due); // renewed from the third post, not kept from the second
  EXPECT_GE(a2.due, before + 2000ms);
  EXPECT_EQ(relay.status_view().pending_title, "A");
}

TEST_F(MetadataRelayTest, DelayZeroIsDueAtOnce)
{
  start();
  relay.post_title("now", 0);
  EXPECT_LE(relay.pending_title().due, Clock::now());
}

TEST_F(MetadataRelayTest, MalformedUtf8IsRefusedAndChangesNothing)
{
  start();
  relay.post_title("good", 0);
  relay.set_status("Now Playingに接続中");
  const radio::PendingTitle before = relay.pending_title();
  for (const std::string &bad : {std::string("\xC3"), std::string("a\xFF"), std::string("\xE3\x81")}) {
    EXPECT_EQ(error_message([&] { relay.post_title(bad, 0); }), "UTF-8文字列が不正です。");
  }
  const radio::PendingTitle after = relay.pending_title();
  EXPECT_EQ(after.title, "good");
  EXPECT_EQ(after.seq, before.seq);
  EXPECT_EQ(after.due, before.due);
  EXPECT_EQ(relay.status_text(), "Now Playingに接続中");
}

TEST_F(MetadataRelayTest, StartOnARunningRelayBeginsAfresh)
{
  start();
  relay.post_title("old", 0);
  relay.set_send_status("送信エラー: x / 5秒後に再試行");
  // A second start joins the old threads (a joinable std::thread overwritten would abort the
  // program) and clears the hand-off. Its receiver writes nothing, so what start itself shows
  // stays in view.
  relay.start(
      settings, [] { return uint64_t(0); }, [](radio::NowPlayingReceiverContext &) {});
  const auto view = relay.status_view();
  EXPECT_EQ(view.status, kPreparing);
  EXPECT_EQ(view.pending_title, "");
  EXPECT_EQ(view.send_status, "");
  EXPECT_EQ(relay.pending_title().seq, 0u);
  EXPECT_FALSE(relay.stop_requested());
  relay.stop();
  const auto stopped = relay.status_view();
  EXPECT_EQ(stopped.status, "OFF");
  EXPECT_EQ(stopped.pending_title, "");
  EXPECT_EQ(stopped.send_status, "");
}

TEST_F(MetadataRelayTest, TransportEndsWithTheRelaysStop)
{
  start();
  testing_support::FakePeer silent({peer::accept(), peer::read_until("\r\n\r\n"), peer::read_to_close(10s)});
  const radio::HttpTransport transport = relay.transport();
  std::string message;
  std::thread caller([&] {
    message = error_message([&] { transport({"127.0.0.1", silent.port()}, "GET", "/config", "", 30); });
  });
  ASSERT_TRUE(wait_until([&] { return !silent.received().empty(); }, 5s));
  const auto began = Clock::now();
  relay.stop();
  caller.join();
  EXPECT_LT(seconds_since(began), 0.5);
  EXPECT_NE(message, "");
  silent.join();
  EXPECT_EQ(silent.failure(), ""); // the connection was closed
}

TEST_F(MetadataRelayTest, WaitForStop)
{
  // Not started: the flag is set, so every wait returns true at once.
  EXPECT_TRUE(relay.wait_for_stop(0));
  EXPECT_TRUE(relay.wait_for_stop(-1));
  EXPECT_TRUE(relay.wait_for_stop(60000));

  start();
  for (int ms : {0, -5, -2147483647 - 1}) {
    const auto began = Clock::now();
    EXPECT_FALSE(relay.wait_for_stop(ms));
    EXPECT_LT(seconds_since(began), 0.5) << "no wait at all";
  }

  // A title posted during a wait does not end it; a stop does, at once.
  std::atomic<double> waited{-1};
  std::thread waiter([&] {
    const auto began = Clock::now();
    EXPECT_FALSE(relay.wait_for_stop(600));
    waited = seconds_since(began);
  });
  std::this_thread::sleep_for(100ms);
  relay.post_title("during the wait", 0);
  waiter.join();
  EXPECT_GE(waited.load(), 0.59);

  std::atomic<bool> stopped{false};
  std::thread long_waiter([&] { stopped = relay.wait_for_stop(2147483647); });
  std::this_thread::sleep_for(50ms);
  const auto began = Clock::now();
  relay.stop();
  long_waiter.join();
  EXPECT_TRUE(stopped);
  EXPECT_LT(seconds_since(began), 0.5);
}

} // namespace
