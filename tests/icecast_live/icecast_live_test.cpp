// SPDX-License-Identifier: GPL-2.0-or-later
// Icecast 2.4.4 with no SHOUTcast-compatible socket (fixtures/icecast.sh --icecast-only --tls-pem),
// reached through the plug-in's Icecast source connection, plain and over Icecast's own TLS socket:
// the source streams by PUT and a listener's capture is left for the decoder check
// (check_icecast_capture.py); titles with Japanese and emoji read back byte-exact from the in-stream
// metadata and the status JSON; the listener count is our mount's while another mount has
// listeners of its own; the real server's refusals give their texts.

#include "icecast/icecast_http.h"
#include "icecast/icecast_source.h"
#include "icecast/icecast_status.h"
#include "icecast/icecast_texts.h"
#include "icecast/source_refused.h"
#include "nowplaying/json_value.h"
#include "settings/text_convert.h"

#include "fake_peer.h"
#include "icy_listener.h"
#include "plain_http.h"
#include "stream_listener.h"
#include "test_support.h"
#include "tone_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using testing_support::ToneSource;

// The test CA is trusted for the whole program (test_ca_support.cpp).
struct Fixture {
  std::map<std::string, std::string> icecast = testing_support::read_env_file("TIDECALL_ICECAST_KIND_ENV");
  std::map<std::string, std::string> peers = testing_support::read_env_file("TIDECALL_TLS_PEER_ENV");
};

radio::IcecastTarget target_of(const Fixture &f, bool tls, const std::string &mount)
{
  radio::IcecastTarget t;
  // The certificate names "localhost"; the plain socket is reached by its address.
  t.host = tls ? "localhost" : f.icecast.at("ICECAST_HOST");
  t.port = std::atoi(f.icecast.at(tls ? "ICECAST_TLS_PORT" : "ICECAST_PORT").c_str());
  t.mount = mount;
  t.user = "";
  // The fixture's source password is the whole legacy login line.
  t.password = f.icecast.at("ICECAST_PASSWORD") + ":#" + f.icecast.at("ICECAST_SID");
  t.station = "潮騒FM";
  t.url = "http://radio.example/";
  t.tls = tls;
  return t;
}

class IcecastLive : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override
  {
    ASSERT_FALSE(fixture.icecast.empty()) << "TIDECALL_ICECAST_KIND_ENV names no env file";
    ASSERT_FALSE(fixture.peers.empty()) << "TIDECALL_TLS_PEER_ENV names no env file";
  }

  testing_support::WinsockSession winsock;
  Fixture fixture;
};

TEST_P(IcecastLive, StreamsTitlesAndCountsOurMountOnly)
{
  const bool tls = GetParam();
  const std::string kind = tls ? "tls" : "plain";
  const radio::IcecastTarget ours = target_of(fixture, tls, "/kind-" + kind);
  const radio::IcecastTarget other = target_of(fixture, false, "/other-" + kind);
  const std::string host = fixture.icecast.at("ICECAST_HOST");
  const int http_port = std::atoi(fixture.icecast.at("ICECAST_PORT").c_str());

  std::unique_ptr<ToneSource> source;
  ASSERT_EQ(testing_support::error_message([&] { source = std::make_unique<ToneSource>(ours); }), "");
  // Another source under the same station name, with listeners of its own.
  std::unique_ptr<ToneSource> neighbour;
  ASSERT_EQ(testing_support::error_message([&] { neighbour = std::make_unique<ToneSource>(other); }), "");

  // The listener of our mount captures the tone (Icecast's burst starts it at the stream's start).
  testing_support::StreamListener listener(host, http_port, ours.mount);
  testing_support::IcyListener titles(host, http_port, ours.mount);
  testing_support::StreamListener neighbour_a(host, http_port, other.mount);
  testing_support::StreamListener neighbour_b(host, http_port, other.mount);
  testing_support::StreamListener neighbour_c(host, http_port, other.mount);
  const size_t wanted = 6 * 128000 / 8;
  ASSERT_TRUE(listener.capture(wanted, 20s)) << "got " << listener.body.size() << ", head " << listener.head;
  EXPECT_EQ(listener.head.substr(0, 12), "HTTP/1.0 200") << listener.head;
  EXPECT_EQ(source->failure(), "");
  const char *capture_dir = std::getenv("TIDECALL_ICECAST_CAPTURE_DIR");
  ASSERT_NE(capture_dir, nullptr);
  ASSERT_TRUE(testing_support::write_file(
      L"Z:" + radio::to_wide(capture_dir) + L"/" + radio::to_wide(kind) + L"-capture-128.mp3", listener.body));

  // Titles: over the same transport as the source, read back byte-exact both ways.
  std::atomic<bool> stop{false};
  const std::string title = "潮騒 - テスト 🎵 " + kind + " & more";
  const auto sent_at = std::chrono::steady_clock::now();
  ASSERT_EQ(testing_support::error_message([&] { radio::send_icecast_title(stop, ours, title); }), "");
  testing_support::IcyListener::Clock::time_point seen_at;
  EXPECT_TRUE(titles.wait_for(title, sent_at, 10s, seen_at)) << "in-stream titles never showed it";
  std::string in_status;
  EXPECT_TRUE(testing_support::wait_until(
      [&] { return (in_status = testing_support::icecast_status_title(host, http_port, ours.mount)) == title; }, 5s))
      << in_status;
  // The longest title (2048 bytes of kana, three times as long encoded): the server takes it, cut
  // to fit its 4 KB request limit and marked.
  std::string longest;
  while (longest.size() + 3 <= 2048)
    longest += "波";
  ASSERT_EQ(testing_support::error_message([&] { radio::send_icecast_title(stop, ours, longest); }), "");
  EXPECT_TRUE(testing_support::wait_until(
      [&] {
        in_status = testing_support::icecast_status_title(host, http_port, ours.mount);
        const std::string kept = in_status.substr(0, in_status.size() < 3 ? 0 : in_status.size() - 3);
        return in_status.size() > 1000 && longest.compare(0, kept.size(), kept) == 0 &&
               in_status.compare(kept.size(), std::string::npos, "…") == 0;
      },
      5s))
      << in_status.size() << " bytes: " << in_status.substr(0, 30);

  // Listeners: ours has two (the capture and the title reader), the neighbour three.
  std::optional<radio::ListenerFigures> figures;
  EXPECT_TRUE(testing_support::wait_until(
      [&] {
        figures = radio::fetch_icecast_figures(stop, ours);
        return figures && figures->current == 2;
      },
      5s))
      << (figures ? std::to_string(figures->current) : "none");
  std::optional<radio::ListenerFigures> theirs = radio::fetch_icecast_figures(stop, other);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->current, 3u);
  std::printf("[ %s ] sent %llu bytes, title after %.0f ms, listeners ours %u, neighbour %u\n", kind.c_str(),
              (unsigned long long)source->bytes_sent(),
              std::chrono::duration<double, std::milli>(seen_at - sent_at).count(), figures ? figures->current : 0,
              theirs->current);
}

// Icecast takes a title with the source's credentials only from the source's own address ("will
// not accept URL updates" from anywhere else): titles sent from the source connection's address
// are taken. (The source here sends from 127.0.0.2, as a source does whose PC has taken another
// address for new connections since it connected, as Windows' temporary IPv6 addresses do.)
TEST_P(IcecastLive, TitlesCountOnlyFromTheSourcesOwnAddress)
{
  const bool tls = GetParam();
  const radio::IcecastTarget ours = target_of(fixture, tls, std::string("/from-") + (tls ? "tls" : "plain"));
  const std::string host = fixture.icecast.at("ICECAST_HOST");
  const int http_port = std::atoi(fixture.icecast.at("ICECAST_PORT").c_str());
  radio::SocketAddress other_address;
  auto &v4 = reinterpret_cast<sockaddr_in &>(other_address.storage);
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(0x7F000002); // 127.0.0.2
  other_address.length = sizeof v4;
  std::unique_ptr<ToneSource> source;
  ASSERT_EQ(testing_support::error_message([&] { source = std::make_unique<ToneSource>(ours, other_address); }), "");
  ASSERT_TRUE(source->local_address());
  EXPECT_EQ(reinterpret_cast<const sockaddr_in &>(source->local_address()->storage).sin_addr.s_addr, htonl(0x7F000002));

  std::atomic<bool> stop{false};
  EXPECT_NE(testing_support::error_message([&] { radio::send_icecast_title(stop, ours, "from elsewhere"); }), "");
  ASSERT_EQ(testing_support::error_message(
                [&] { radio::send_icecast_title(stop, ours, "from the source", source->local_address()); }),
            "");
  std::string in_status;
  EXPECT_TRUE(testing_support::wait_until(
      [&] {
        return (in_status = testing_support::icecast_status_title(host, http_port, ours.mount)) == "from the source";
      },
      5s))
      << in_status;
  EXPECT_EQ(source->failure(), "");
}

INSTANTIATE_TEST_SUITE_P(Transport, IcecastLive, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "tls" : "plain"; });

// The real server's refusals: a wrong password stops, a mount still held retries.
TEST_P(IcecastLive, RealRefusals)
{
  const bool tls = GetParam();
  radio::IcecastTarget held = target_of(fixture, tls, tls ? "/held-tls" : "/held-plain");
  std::unique_ptr<ToneSource> holder;
  ASSERT_EQ(testing_support::error_message([&] { holder = std::make_unique<ToneSource>(held); }), "");

  std::atomic<bool> stop{false};
  const auto refusal = [&](const radio::IcecastTarget &t, bool &retry) {
    radio::IcecastSourceConnection connection(stop);
    try {
      connection.open(t);
    } catch (const radio::SourceRefused &e) {
      retry = e.retry;
      return std::string(e.what());
    } catch (const std::exception &e) {
      return std::string("not a refusal: ") + e.what();
    }
    return std::string();
  };
  bool retry = false;
  EXPECT_EQ(refusal(held, retry), "HTTP 403" + radio::text(radio::icecast_text::kMountInUse));
  EXPECT_TRUE(retry);

  radio::IcecastTarget wrong = held;
  wrong.mount = "/nobody";
  wrong.password = "wrong";
  EXPECT_EQ(refusal(wrong, retry), "HTTP 401" + radio::text(radio::icecast_text::kUnauthorized));
  EXPECT_FALSE(retry);
  EXPECT_EQ(holder->failure(), "");
}

} // namespace
