// SPDX-License-Identifier: GPL-2.0-or-later
// The listener count and a relay, against real Icecast 2 servers (CTest fixtures; see
// tests/fixtures/README.md): a Broadcaster streams a sine to the fixture's last mount; listeners
// come and go and the count the plug-in reads follows them. A second Icecast relays that mount
// with its own <relay>: a listener there gets our audio and our titles, and on the master the
// relay counts as one listener.
#include "plugin/broadcaster.h"
#include "settings/text_convert.h"
#include "ui/dialog_text.h"

#include "fake_peer.h"
#include "icecast_mount.h"
#include "icy_listener.h"
#include "test_support.h"

#include <host_control.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::IcyListener;
using testing_support::seconds_since;
using testing_support::wait_until;

// The fixture's last mount is this program's own.
constexpr int kMountIndex = 10;

class ListenersLive : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(testing_support::read_icecast_mount(kMountIndex, icecast), "");
    // The listener line is worded from the plug-in's Japanese locale file, as the host loads it.
    host_set_module_data_dir(radio::to_utf8(testing_support::exe_dir() + L"..\\data\\obs-plugins\\tidecall").c_str());
    testing_support::set_host_locale("ja-JP");
    icecast.connect(settings);
    settings.station = "Tidecall listeners live";
    host_audio_set_source(HOST_AUDIO_SINE, 440.0, 0.3, nullptr);
    host_audio_set_block(1024);
    host_audio_set_speed(1.0);
  }

  void start_broadcast()
  {
    broadcaster->start(settings, testing_support::exe_dir() + L"libmp3lame.dll");
    ASSERT_TRUE(wait_until([&] { return broadcaster->stream.connected.load(); }, 15s)) << broadcaster->status_text();
  }

  // The line the dialog shows under the status boxes.
  std::string listener_line() const { return radio::format_listener_line(broadcaster->listeners.figures()); }

  testing_support::WinsockSession winsock;
  testing_support::IcecastMount icecast;
  radio::Settings settings;
  radio::BroadcasterPtr broadcaster = radio::make_broadcaster();
};

// With the plug-in's own timing: the first poll 2 s after the source connects, then every 15 s.
TEST_F(ListenersLive, CountFollowsThreeListenersAndTwoLeaving)
{
  start_broadcast();
  std::vector<std::unique_ptr<IcyListener>> listeners;
  for (int i = 0; i < 3; ++i)
    listeners.push_back(std::make_unique<IcyListener>(settings.host, settings.port, icecast.mount));
  const auto joined = Clock::now();
  for (const auto &listener : listeners)
    ASSERT_TRUE(wait_until([&] { return !listener->head().empty(); }, 5s));
  EXPECT_TRUE(wait_until([&] { return listener_line() == "聴取者 3 人（最大 3 人）"; }, 20s)) << listener_line();
  std::printf("[measure] 3 listeners shown %.2f s after they joined\n", seconds_since(joined));

  listeners.resize(1);
  const auto left = Clock::now();
  EXPECT_TRUE(wait_until([&] { return listener_line() == "聴取者 1 人（最大 3 人）"; }, 20s)) << listener_line();
  std::printf("[measure] 1 listener shown %.2f s after two left\n", seconds_since(left));
  EXPECT_GT(listeners[0]->audio_bytes(), 0u);

  broadcaster->stop();
  EXPECT_EQ(listener_line(), "");
}

TEST_F(ListenersLive, RelayListenerGetsOurAudioAndTitles)
{
  const std::map<std::string, std::string> relay = testing_support::read_env_file("TIDECALL_ICECAST_RELAY_ENV");
  ASSERT_TRUE(relay.count("ICECAST_PORT") && relay.count("ICECAST_RELAY_MOUNT"))
      << "no relaying Icecast: TIDECALL_ICECAST_RELAY_ENV names no env file";
  const int relay_port = std::stoi(relay.at("ICECAST_PORT"));
  settings.metadata_enabled = true;
  // The test posts the titles itself; the relay's receiver finds nobody to ask.
  settings.now_playing_port = testing_support::closed_loopback_port();
  start_broadcast();

  // The relay is started on demand: the first listener on /relay makes it fetch our mount.
  IcyListener listener(settings.host, relay_port, relay.at("ICECAST_RELAY_MOUNT"));
  ASSERT_TRUE(wait_until([&] { return !listener.head().empty(); }, 10s));
  EXPECT_EQ(listener.head().substr(0, 12), "HTTP/1.0 200") << listener.head();
  EXPECT_NE(listener.head().find("icy-name:Tidecall listeners live"), std::string::npos) << listener.head();

  for (const std::string title : {"Relay title one", "中継の曲 / Relay two"}) {
    SCOPED_TRACE(title);
    const auto posted = Clock::now();
    broadcaster->metadata.post_title(title, 0);
    Clock::time_point seen_at;
    ASSERT_TRUE(listener.wait_for(title, posted, 15s, seen_at)) << broadcaster->metadata.status_view().send_status;
    std::printf("[measure] title on the relay %.2f s after the post\n",
                std::chrono::duration<double>(seen_at - posted).count());
  }
  const uint64_t heard = listener.audio_bytes();
  std::this_thread::sleep_for(2s);
  EXPECT_GT(listener.audio_bytes(), heard + 2 * 192000 / 8 / 2) << "the relay keeps carrying our audio";

  // The master sees the relay as its one listener, whoever listens behind it.
  EXPECT_TRUE(wait_until([&] { return listener_line() == "聴取者 1 人（最大 1 人）"; }, 20s)) << listener_line();
  broadcaster->stop();
}

} // namespace
