// SPDX-License-Identifier: GPL-2.0-or-later
// Titles end to end against a real SHOUTcast-compatible server (Icecast 2, CTest fixture; see
// tests/fixtures/README.md): a Broadcaster streams a sine to its own mount with metadata on, the
// test hands titles to the relay as the Now Playing receiver would, and a listener that asks for
// ICY metadata reads StreamTitle from the stream's metadata blocks. Then Icecast drops the source
// (admin killsource); after the automatic reconnect the title must be back without a new post.
// The longest title is cut to the server's request limit.
#include "plugin/broadcaster.h"
#include "settings/text_convert.h"

#include "fake_peer.h"
#include "icecast_mount.h"
#include "icy_listener.h"
#include "net/base64.h"
#include "plain_http.h"
#include "test_support.h"

#include <host_control.h>
#include <winsock2.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::IcyListener;
using testing_support::seconds_since;
using testing_support::wait_until;

const char *const kSent = "曲名送信済み（HTTP 200）";
// The fixture's last mount is this program's own; the others belong to the other live tests.
constexpr int kMountIndex = 6;

class MetadataLive : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(testing_support::read_icecast_mount(kMountIndex, icecast), "");
    icecast.connect(settings);
    mount = icecast.mount;
    settings.station = "Tidecall metadata live";
    settings.bitrate = 320; // the shortest metadata interval in time: 16,000 bytes = 0.4 s
    settings.metadata_enabled = true;
    // The test posts the titles itself; the relay's receiver finds nobody to ask.
    settings.now_playing_port = testing_support::closed_loopback_port();

    host_audio_set_source(HOST_AUDIO_SINE, 440.0, 0.3, nullptr);
    host_audio_set_block(1024);
    host_audio_set_speed(1.0);
  }

  void start_broadcast()
  {
    broadcaster->start(settings, testing_support::exe_dir() + L"libmp3lame.dll");
    ASSERT_TRUE(wait_until([&] { return broadcaster->stream.connections == 1 && broadcaster->stream.connected; }, 15s))
        << broadcaster->status_text();
  }

  // The mount's "title" in Icecast's status JSON; "" when the mount or its title is not listed.
  std::string json_title()
  {
    const std::string body =
        testing_support::http_body(testing_support::plain_http_get(settings.host, settings.port, "/status-json.xsl"));
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.contains("icestats") || !doc["icestats"].contains("source"))
      return std::string();
    nlohmann::json sources = doc["icestats"]["source"];
    if (!sources.is_array())
      sources = nlohmann::json::array({sources});
    for (const auto &source : sources) {
      const std::string url = source.value("listenurl", "");
      if (url.size() >= mount.size() && url.compare(url.size() - mount.size(), mount.size(), mount) == 0 &&
          source.contains("title") && source["title"].is_string())
        return source["title"].get<std::string>();
    }
    return std::string();
  }

  std::string send_status() const { return broadcaster->metadata.status_view().send_status; }

  // Title updates Icecast has served so far, from its access log (beside ICECAST_LOG).
  size_t updates_served()
  {
    std::string log_path = icecast.log;
    log_path = log_path.substr(0, log_path.rfind('/') + 1) + "access.log";
    std::string log;
    if (!testing_support::read_file(L"Z:" + radio::to_wide(log_path), log))
      return 0;
    size_t n = 0;
    for (size_t at = log.find("\"GET /admin.cgi"); at != std::string::npos; at = log.find("\"GET /admin.cgi", at + 1))
      ++n;
    return n;
  }

  testing_support::WinsockSession winsock;
  testing_support::IcecastMount icecast;
  std::string mount;
  radio::Settings settings;
  radio::BroadcasterPtr broadcaster = radio::make_broadcaster();
};

TEST_F(MetadataLive, ListenersGetEachTitleAndGetItBackAfterASourceReconnect)
{
  start_broadcast();
  const size_t before = updates_served();
  IcyListener listener(settings.host, settings.port, mount);
  ASSERT_TRUE(wait_until([&] { return !listener.head().empty(); }, 5s));
  ASSERT_NE(listener.head().find("icy-metaint:16000"), std::string::npos) << listener.head();

  std::printf("[measure] title posted -> Icecast status / listener's StreamTitle (320 kbps, metaint 16000)\n");
  const std::string titles[] = {"Tidecall live title", "夜明けのスキャット／由紀さおり", "Rock & Roll #1 + 100% ?x=y"};
  for (const std::string &title : titles) {
    SCOPED_TRACE(title);
    const auto posted = Clock::now();
    broadcaster->metadata.post_title(title, 0);
    double json_s = -1;
    EXPECT_TRUE(wait_until([&] { return json_title() == title; }, 5s)) << json_title() << " / " << send_status();
    json_s = seconds_since(posted);
    Clock::time_point seen_at;
    ASSERT_TRUE(listener.wait_for(title, posted, 10s, seen_at)) << send_status();
    EXPECT_EQ(send_status(), kSent);
    std::printf("[measure]   %-40s status JSON after %.2f s, StreamTitle after %.2f s\n", title.c_str(), json_s,
                std::chrono::duration<double>(seen_at - posted).count());
  }

  // Icecast drops our source; the stream reconnects by itself (first delay 2 s), and the title
  // must reach the new source without a new post.
  const std::string last = titles[2];
  ASSERT_TRUE(wait_until([&] { return updates_served() == before + 3; }, 3s)) << updates_served() - before;
  const std::string kill = testing_support::plain_http_get(
      settings.host, settings.port, "/admin/killsource?mount=" + mount,
      "Authorization: Basic " + radio::base64_encode("admin:" + settings.password) + "\r\n");
  ASSERT_EQ(kill.substr(0, 12), "HTTP/1.0 200") << kill;
  const auto killed = Clock::now();
  ASSERT_TRUE(wait_until([&] { return broadcaster->stream.connections == 2 && broadcaster->stream.connected; }, 20s))
      << broadcaster->status_text();
  const auto reconnected = Clock::now();
  ASSERT_TRUE(wait_until([&] { return json_title() == last; }, 10s)) << json_title() << " / " << send_status();
  const double json_s = seconds_since(reconnected);
  IcyListener again(settings.host, settings.port, mount);
  Clock::time_point seen_at;
  ASSERT_TRUE(again.wait_for(last, reconnected, 10s, seen_at)) << send_status();
  EXPECT_EQ(send_status(), kSent);
  // The new source got the title from exactly one new update of ours, not from Icecast's memory.
  EXPECT_TRUE(wait_until([&] { return updates_served() == before + 4; }, 3s)) << updates_served() - before;
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(updates_served(), before + 4);
  std::printf("[measure]   after killsource: reconnected in %.2f s; %s in status JSON %.2f s and in a new "
              "listener's StreamTitle %.2f s after the reconnect\n",
              std::chrono::duration<double>(reconnected - killed).count(), last.c_str(), json_s,
              std::chrono::duration<double>(seen_at - reconnected).count());

  // The longest title (2048 bytes of kana, three times as long encoded): the server takes it, cut
  // to fit its 4 KB request limit and marked.
  std::string longest;
  while (longest.size() + 3 <= 2048)
    longest += "波";
  broadcaster->metadata.post_title(longest, 0);
  std::string shown;
  EXPECT_TRUE(wait_until(
      [&] {
        shown = json_title();
        const size_t kept = shown.size() < 3 ? 0 : shown.size() - 3;
        return kept > 1000 && longest.compare(0, kept, shown, 0, kept) == 0 && shown.compare(kept, 3, "…") == 0;
      },
      10s))
      << shown.size() << " bytes: " << shown.substr(0, 30) << " / " << send_status();
  EXPECT_TRUE(wait_until([&] { return send_status() == kSent; }, 5s)) << send_status();

  broadcaster->stop();
  EXPECT_EQ(broadcaster->metadata.status_text(), "OFF");
}

TEST_F(MetadataLive, WrongMetadataPasswordIsShownAndTheAudioGoesOn)
{
  settings.metadata_password = "not-the-admin-password";
  start_broadcast();
  IcyListener listener(settings.host, settings.port, mount);
  const auto posted = Clock::now();
  broadcaster->metadata.post_title("never shown", 0);
  ASSERT_TRUE(wait_until([&] { return !send_status().empty(); }, 10s));
  EXPECT_EQ(send_status(), "送信エラー: HTTP 401：接続先・認証・サーバー設定を確認してください。 / 5秒後に再試行");
  EXPECT_EQ(send_status().find(settings.metadata_password), std::string::npos);
  std::printf("[measure] wrong metadata password: 401 shown after %.2f s\n", seconds_since(posted));

  // The audio keeps flowing on the same source connection, and a listener keeps getting it.
  const uint64_t sent = broadcaster->stream.bytes_sent;
  const uint64_t heard = listener.audio_bytes();
  std::this_thread::sleep_for(2s);
  EXPECT_GT(broadcaster->stream.bytes_sent, sent + 40000);
  EXPECT_GT(listener.audio_bytes(), heard + 40000);
  EXPECT_TRUE(broadcaster->stream.connected);
  EXPECT_EQ(broadcaster->stream.connections, 1u);
  EXPECT_NE(json_title(), "never shown");
  broadcaster->stop();
}

} // namespace
