// SPDX-License-Identifier: GPL-2.0-or-later
// Titles end to end: the Now Playing stand-in (Socket.IO v4 from npm) → the receiver thread →
// the metadata relay → the title sender → Icecast (SHOUTcast-compatible, CTest fixture) → a
// listener that asks for ICY metadata and reads StreamTitle. A broadcast streams a sine to this
// program's own mount with metadata on and the stand-in as its Now Playing application.
#include "plugin/broadcaster.h"

#include "fake_peer.h"
#include "icecast_mount.h"
#include "icy_listener.h"
#include "plain_http.h"
#include "standin_control.h"
#include "test_support.h"

#include <host_control.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::IcyListener;
using testing_support::seconds_since;
using testing_support::wait_until;

// The fixture's eighth mount is this program's own; the others belong to the other live tests.
constexpr int kMountIndex = 8;

class NowPlayingLive : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(standin.ok()) << "no stand-in: TIDECALL_NOW_PLAYING_ENV names no env file";
    testing_support::IcecastMount icecast;
    ASSERT_EQ(testing_support::read_icecast_mount(kMountIndex, icecast), "");
    mount = icecast.mount;
    settings = standin.settings();
    icecast.connect(settings);
    settings.station = "Tidecall Now Playing live";
    settings.bitrate = 320; // the shortest metadata interval in time: 16,000 bytes = 0.4 s

    host_audio_set_source(HOST_AUDIO_SINE, 440.0, 0.3, nullptr);
    host_audio_set_block(1024);
    host_audio_set_speed(1.0);
  }

  // The mount's "title" in Icecast's status JSON; "" when the mount or its title is not listed.
  std::string json_title() const
  {
    radio::Json doc;
    try {
      doc = radio::parse_json(testing_support::http_body(
          testing_support::plain_http_get(settings.host, settings.port, "/status-json.xsl")));
    } catch (const std::runtime_error &) {
      return std::string();
    }
    const radio::Json sources = doc["icestats"]["source"];
    const radio::Json::array list = sources.is_array() ? sources.array_items() : radio::Json::array{sources};
    for (const radio::Json &source : list) {
      const std::string &url = source["listenurl"].string_value();
      if (url.size() >= mount.size() && url.compare(url.size() - mount.size(), mount.size(), mount) == 0)
        return source["title"].string_value();
    }
    return std::string();
  }

  testing_support::WinsockSession winsock;
  testing_support::StandinControl standin;
  std::string mount;
  radio::Settings settings;
  radio::BroadcasterPtr broadcaster = radio::make_broadcaster();
};

TEST_F(NowPlayingLive, TrackChangesReachListenersAfterTheApplicationsDelay)
{
  standin.send("/reset",
               R"({"config":{"themeSettings":{"trackUpdateDelay":1.5}},"track":{"artist":"Artist","title":"Title"}})");
  broadcaster->start(settings, testing_support::exe_dir() + L"libmp3lame.dll");
  ASSERT_TRUE(wait_until([&] { return broadcaster->stream.connected.load(); }, 15s)) << broadcaster->status_text();
  IcyListener listener(settings.host, settings.port, mount);
  ASSERT_TRUE(wait_until([&] { return !listener.head().empty(); }, 5s));
  ASSERT_NE(listener.head().find("icy-metaint:16000"), std::string::npos) << listener.head();

  // The current track, asked for at subscription, reaches the listeners.
  Clock::time_point seen_at;
  ASSERT_TRUE(listener.wait_for("Artist - Title", Clock::now() - 60s, 15s, seen_at))
      << broadcaster->metadata.status_text() << " / " << broadcaster->metadata.status_view().send_status;
  EXPECT_EQ(broadcaster->metadata.status_text(), "受信中");

  std::printf("[measure] track change at the application -> Icecast status / listener (trackUpdateDelay 1.5 s)\n");
  for (const std::string title : {"歌手 - 日本語の曲", "Band - Song ＃2"}) {
    SCOPED_TRACE(title);
    const size_t dash = title.find(" - ");
    const auto changed = Clock::now();
    standin.send("/track", "{\"track\":{\"artist\":\"" + title.substr(0, dash) + "\",\"title\":\"" +
                               title.substr(dash + 3) + "\"}}");
    // Not on the server before the delay has passed...
    double first_on_server = -1;
    while (seconds_since(changed) < 6.0) {
      if (json_title() == title) {
        first_on_server = seconds_since(changed);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_GE(first_on_server, 0) << "never on the server: " << json_title();
    EXPECT_GE(first_on_server, 1.5) << "on the server before the application's delay";
    // ...and then with the listeners.
    ASSERT_TRUE(listener.wait_for(title, changed, 10s, seen_at));
    const double heard = std::chrono::duration<double>(seen_at - changed).count();
    EXPECT_GE(heard, 1.5);
    std::printf("[measure]   %-28s status JSON after %.2f s, StreamTitle after %.2f s\n", title.c_str(),
                first_on_server, heard);
  }
  const radio::Json stats = standin.stats();
  EXPECT_EQ(stats["connections"].number_value(), 1) << "one Socket.IO session throughout";
  broadcaster->stop();
  EXPECT_EQ(broadcaster->metadata.status_text(), "OFF");
}

} // namespace
