// SPDX-License-Identifier: GPL-2.0-or-later
#include "host_control.h"
#include "fake_peer.h"
#include "test_support.h"

#include "plugin/broadcaster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using testing_support::error_message;

// Drives a Broadcaster through start, stop and restart against a simulated host whose audio can be
// missing or refuse connections. SetUp builds a new object for each test, and start() passes the
// fixture's settings, so a test edits those first. The server port has no listener, so the stream
// thread runs without connecting, and tests write connection flags and counters themselves.
// Together they pin how start fails: a rejected record changes nothing, missing host audio ends
// the old broadcast but keeps the counters, and a refused mix leaves them reset.
class BroadcasterTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The host's audio switches outlive a test, and some tests turn audio off or make it refuse,
    // so they are restored before each one.
    host_audio_set_available(1);
    host_audio_set_refuse_connect(0);
    host_audio_set_source(HOST_AUDIO_SILENCE, 0, 0, nullptr);
    b = radio::make_broadcaster();
    settings.host = "127.0.0.1";
    settings.port = 1; // nothing listens there: the stream keeps retrying while it runs
    settings.password = "hackme";
    // Tracks count from 1 and mixes from 0, so 3 must show up as mix index 2, and 1 as 0.
    settings.track = 3;
  }
  void start() { b->start(settings, lame_path); }

  radio::BroadcasterPtr b;
  radio::Settings settings;
  std::wstring lame_path = testing_support::exe_dir() + L"libmp3lame.dll";
};

TEST_F(BroadcasterTest, FreshObjectIsIdleAndStopIsHarmless)
{
  // The object and the positions start cache lines; the ring's last sample, the two positions
  // and the stop flag each sit on a line of their own.
  const auto line = [](const void *p) { return reinterpret_cast<uintptr_t>(p) / 64; };
  // Dividing an address by 64 gives its line number: 130 and 190 both give 2, 192 gives 3. Fields
  // on different lines can be written by different threads without each write evicting the other's
  // cached copy.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get()) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&b->ring.write_pos) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&b->ring.read_pos) % 64, 0u);
  EXPECT_NE(line(&b->ring.samples[radio::kRingFloats - 1]), line(&b->ring.write_pos));
  EXPECT_NE(line(&b->ring.write_pos), line(&b->ring.read_pos));
  EXPECT_NE(line(&b->ring.read_pos), line(&b->stream.stop_requested));
  // The flag starts out set; start clears it and stop sets it again.
  EXPECT_TRUE(b->stream.stop_requested);
  EXPECT_FALSE(b->stream.running);
  EXPECT_EQ(b->status_text(), "停止中");
  b->stop();
  b->stop();
  EXPECT_EQ(b->status_text(), "停止中");
  EXPECT_FALSE(b->stream.running);
  EXPECT_EQ(b->metadata.status_text(), "OFF");
}

TEST_F(BroadcasterTest, StartConnectsTheChosenMixWithTheConversionItNeeds)
{
  start();
  EXPECT_TRUE(b->stream.running);
  EXPECT_FALSE(b->stream.stop_requested);
  EXPECT_TRUE(b->stream_thread.joinable());
  ASSERT_EQ(host_audio_connection_count(), 1u);
  uint32_t rate = 0;
  // Starting values that match none of the expected ones, so an output the host leaves unwritten
  // fails the checks.
  int format = -1, speakers = -1, clipping = -1;
  size_t mix = 99;
  ASSERT_EQ(host_audio_last_conversion(&rate, &format, &speakers, &clipping, &mix), 1);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(format, 4);   // 32-bit float, interleaved
  EXPECT_EQ(speakers, 2); // stereo
  EXPECT_EQ(clipping, 0);
  EXPECT_EQ(mix, 2u); // track 3

  b->stop();
  EXPECT_FALSE(b->stream.running);
  EXPECT_TRUE(b->stream.stop_requested);
  // No longer joinable means stop itself joined the thread, which has therefore ended by the time
  // stop returns.
  EXPECT_FALSE(b->stream_thread.joinable());
  EXPECT_EQ(host_audio_connection_count(), 0u);
  EXPECT_EQ(b->status_text(), "停止中");
}

TEST_F(BroadcasterTest, InvalidSettingsLeaveARunningBroadcastRunning)
{
  start();
  radio::Settings bad = settings;
  bad.host.clear();
  bad.track = 5; // would show if the rejected record had been taken in
  // Validation has to come before the old broadcast is ended and before the new record is stored:
  // track 5 would otherwise give mix index 4 instead of 2.
  EXPECT_EQ(error_message([&] { b->start(bad, lame_path); }),
            "サーバーはURLではなくホスト名またはIPを指定してください。");
  EXPECT_TRUE(b->stream.running);
  EXPECT_EQ(host_audio_connection_count(), 1u);
  EXPECT_EQ(b->settings.track, 3);
  EXPECT_EQ(b->settings.host, "127.0.0.1");
  EXPECT_EQ(b->mix_index, 2u);
}

TEST_F(BroadcasterTest, HostWithoutAudioStopsThePreviousBroadcastAndKeepsCounters)
{
  start();
  b->stream.bytes_sent = 1234;
  host_audio_set_available(0);
  EXPECT_EQ(error_message([&] { start(); }), "OBSの音声が初期化されていません。");
  EXPECT_FALSE(b->stream.running);
  EXPECT_EQ(host_audio_connection_count(), 0u);
  // The counters are cleared only once host audio has been found, so this failure leaves the old
  // total readable.
  EXPECT_EQ(b->stream.bytes_sent, 1234u);
}

TEST_F(BroadcasterTest, RefusedMixResetsCountersAndLeavesNothingRunning)
{
  b->stream.bytes_sent = 10;
  b->ring.dropped_frames = 20;
  b->stream.connect_attempts = 30;
  b->stream.connections = 40;
  b->ring.overflow = true;
  host_audio_set_refuse_connect(1);
  EXPECT_EQ(error_message([&] { start(); }), "OBSの音声ミックスを取得できません。");
  EXPECT_FALSE(b->stream.running);
  EXPECT_EQ(b->audio, nullptr);
  EXPECT_FALSE(b->stream_thread.joinable());
  // The counters are unsigned and small, so the sum is zero only if each is; a leftover shows
  // which was missed, for example 20 for dropped_frames.
  EXPECT_EQ(b->stream.bytes_sent + b->ring.dropped_frames + b->stream.connect_attempts + b->stream.connections, 0u);
  EXPECT_FALSE(b->ring.overflow);
  EXPECT_EQ(b->settings.track, 3);
  b->stop(); // nothing to disconnect
}

TEST_F(BroadcasterTest, SecondStartReplacesTheFirstWithFreshCounters)
{
  start();
  b->stream.bytes_sent = 5;
  b->ring.dropped_frames = 6;
  b->stream.connections = 7;
  settings.track = 1;
  start();
  EXPECT_TRUE(b->stream.running);
  EXPECT_EQ(host_audio_connection_count(), 1u);
  EXPECT_EQ(b->mix_index, 0u);
  EXPECT_EQ(b->stream.bytes_sent, 0u);
  EXPECT_EQ(b->ring.dropped_frames, 0u);
  EXPECT_EQ(b->stream.connections, 0u);
}

TEST_F(BroadcasterTest, CountersSurviveStop)
{
  start();
  b->stream.bytes_sent = 4096;
  b->ring.dropped_frames = 512;
  b->stop();
  // Stopping keeps the totals for reading afterwards; a later start clears them.
  EXPECT_EQ(b->stream.bytes_sent, 4096u);
  EXPECT_EQ(b->ring.dropped_frames, 512u);
}

TEST_F(BroadcasterTest, CurrentConnectionFollowsConnectedAndConnections)
{
  EXPECT_EQ(b->stream.current_connection(), 0u);
  b->stream.connections = 1;
  b->stream.connected = true;
  // The number is connections while connected and 0 otherwise, so a reconnection reads 2 and
  // cannot be mistaken for the first.
  EXPECT_EQ(b->stream.current_connection(), 1u);
  b->stream.connected = false;
  EXPECT_EQ(b->stream.current_connection(), 0u);
  b->stream.connections = 2;
  b->stream.connected = true;
  EXPECT_EQ(b->stream.current_connection(), 2u);
  b->stop();
  // stop ends the connection state even on an object that was never started.
  EXPECT_EQ(b->stream.current_connection(), 0u);
}

TEST_F(BroadcasterTest, MetadataSwitchWhileIdleOnlyRecordsTheFlag)
{
  b->set_metadata_enabled(true);
  EXPECT_TRUE(b->settings.metadata_enabled);
  EXPECT_EQ(b->metadata.status_text(), "OFF");
}

TEST_F(BroadcasterTest, MetadataSwitchWhileRunningValidatesAndStartsTheRelay)
{
  start();
  // Written to the Broadcaster's own copy, because set_metadata_enabled takes its settings from
  // there and not from the fixture.
  b->settings.now_playing_port = 0;
  EXPECT_EQ(error_message([&] { b->set_metadata_enabled(true); }),
            "Now Playingのポート番号は1〜65535で指定してください。");
  EXPECT_EQ(b->metadata.status_text(), "OFF");
  b->settings.now_playing_port = testing_support::closed_loopback_port(); // nobody posts titles
  b->set_metadata_enabled(true);
  EXPECT_NE(b->metadata.status_text(), "OFF");
  EXPECT_FALSE(b->metadata.stop_requested());
  EXPECT_EQ(b->metadata.settings().host, "127.0.0.1");
  // The relay's sender sees the Broadcaster's source connection number.
  EXPECT_EQ(b->metadata.current_connection(), 0u);
  b->stream.connections = 2;
  b->stream.connected = true;
  EXPECT_EQ(b->metadata.current_connection(), 2u);
  b->stream.connected = false;
  EXPECT_EQ(b->metadata.current_connection(), 0u);
  b->set_metadata_enabled(false);
  EXPECT_EQ(b->metadata.status_text(), "OFF");
  EXPECT_TRUE(b->metadata.stop_requested());
  EXPECT_TRUE(b->stream.running);
}

TEST_F(BroadcasterTest, StartWithMetadataRunsTheRelayAndStopEndsIt)
{
  settings.metadata_enabled = true;
  settings.now_playing_port = testing_support::closed_loopback_port();
  start();
  EXPECT_FALSE(b->metadata.stop_requested());
  EXPECT_NE(b->metadata.status_text(), "OFF");
  // With no source connection the title is not sent and stays pending, so the empty pending_title
  // below is the work of stop.
  b->metadata.post_title("title", 0);
  b->stop();
  const auto view = b->metadata.status_view();
  EXPECT_TRUE(b->metadata.stop_requested());
  EXPECT_EQ(view.status, "OFF");
  EXPECT_EQ(view.pending_title, "");
  EXPECT_EQ(view.send_status, "");
}

TEST_F(BroadcasterTest, StopEndsTimedWaitsAtOnce)
{
  start();
  std::atomic<bool> entered{false};
  std::atomic<bool> stopped{false};
  double waited = 0;
  std::thread waiter([&] {
    const auto began = std::chrono::steady_clock::now();
    entered = true;
    stopped = b->stream.wait_for_stop(60000);
    waited = testing_support::seconds_since(began);
  });
  ASSERT_TRUE(testing_support::wait_until([&] { return entered.load(); }, std::chrono::seconds(5)));
  // Give the waiter time to block, so that it is the stop's wake-up that ends the wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto stopping = std::chrono::steady_clock::now();
  b->stop();
  // waited is a plain double written by the other thread, so it may be read only after this join.
  waiter.join();
  EXPECT_TRUE(stopped);
  EXPECT_GE(waited, 0.15) << "the waiter had not blocked yet";
  // Far below the 60 s wait, so the wait cannot have simply run out.
  EXPECT_LT(testing_support::seconds_since(stopping), 1.0);
  // A wait of 0 or less returns at once with the current flag.
  EXPECT_TRUE(b->stream.wait_for_stop(0));
  EXPECT_TRUE(b->stream.wait_for_stop(-5));
}

} // namespace
