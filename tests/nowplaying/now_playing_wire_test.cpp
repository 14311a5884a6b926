// SPDX-License-Identifier: GPL-2.0-or-later
// The client against a scripted application on loopback: one session's payloads with the exact
// packets that reached the wire, in order, and the exact request bytes.
#include "nowplaying/now_playing_client.h"

#include "net/http_exchange.h"
#include "scripted_app.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

using testing_support::AppRequest;
using testing_support::ScriptedApp;

// Runs radio::NowPlayingClient over real loopback HTTP against a scripted server and compares what
// it sent and handed on with exact strings. App answers on the server's thread: fixed replies for
// the configuration, the handshake and POSTs, and one queued payload for each poll. Each test
// connects, polls once per payload, then reads back the recorded requests. The first checks the
// order of the POST bodies, the titles and the closing error; the second checks the raw bytes of
// single requests.
const std::string kSession = "/socket.io/?EIO=4&transport=polling&sid=S%2B1";
const std::string kSubscribe = "42[\"id\", \"NowPlayingTrackReceivers\"]";
const std::string kAskTrack =
    "42[\"service-call\", {\"args\": [], \"fn\": \"getCurrentTrack\", \"from\": "
    "\"NowPlayingTrackReceivers\", \"responseId\": \"obs-c1\", \"to\": \"NowPlayingHistory\"}]";
const std::string kClosed = "Now Playingとの接続が切れました。";

// /config, the handshake (session id "S+1"), "ok" for every POST, and the queued payloads for
// the polls, in order.
class App {
public:
  explicit App(std::vector<std::string> payloads)
      : payloads_(payloads.begin(), payloads.end()), server_([this](const AppRequest &r) { return answer(r); })
  {
  }
  int port() const { return server_.port(); }
  std::vector<AppRequest> requests() const { return server_.requests(); }

private:
  // Runs on the server's thread. The order of the checks matters: whatever matches none of the
  // first three takes a payload from the queue, so a POST must be answered before that point or it
  // would use up a poll's payload.
  std::string answer(const AppRequest &r)
  {
    if (r.path == "/config")
      return ScriptedApp::reply(200, R"({"themeSettings":{"trackUpdateDelay":2}})");
    // The handshake is the request that has no sid yet. Its answer gives "S+1", and the plus sign
    // must come back as %2B in every later path, which is why kSession holds "S%2B1".
    if (r.path == "/socket.io/?EIO=4&transport=polling")
      return ScriptedApp::reply(200, R"(0{"sid":"S+1","pingInterval":25000,"pingTimeout":20000})");
    if (r.method == "POST")
      return ScriptedApp::reply(200, "ok");
    std::lock_guard<std::mutex> lock(mutex_);
    // One poll more than the script allows gets a 400 at once instead of waiting for a payload
    // that never comes.
    if (payloads_.empty())
      return ScriptedApp::reply(400, "no more payloads");
    const std::string payload = payloads_.front();
    payloads_.pop_front();
    return ScriptedApp::reply(200, payload);
  }

  std::mutex mutex_;
  std::deque<std::string> payloads_;
  // Declared last on purpose: its thread calls answer(), which uses mutex_ and payloads_. They are
  // built before the thread starts, and the thread is joined before they are destroyed.
  ScriptedApp server_;
};

// One session through the socket (every payload form has its row in the pure table): the
// subscription posted once, a ping answered, the answer to getCurrentTrack and a track change
// handed on, and the application's close raised.
TEST(NowPlayingWire, PayloadsOnTheWire)
{
  // Three polls, with \x1e between the packets of one payload. The literals are split after \x1e
  // because a hex escape takes every hex digit that follows, so "\x1e2probe" would be read as a
  // different character. The second payload repeats the "40" packet, which must not cause a second
  // subscription.
  App app({"40{\"sid\":\"x\"}\x1e"
           "2probe",
           "42[\"obs-c1\",{\"result\":{\"title\":\"T\"}}]\x1e"
           "40{\"sid\":\"x\"}\x1e"
           "42[\"trackUpdate\",{\"args\":[{\"artist\":\"歌手\",\"title\":\"曲\"}]}]",
           "1"});
  testing_support::WinsockSession winsock;
  std::atomic<bool> stop{false};
  std::vector<std::string> titles;
  radio::NowPlayingClient client([&stop](const radio::Endpoint &e, const std::string &m, const std::string &p,
                                         const std::string &b,
                                         int t) { return radio::http_exchange(stop, e, m, p, b, t); },
                                 [&titles](const std::string &title, std::int32_t delay) {
                                   // The configuration's trackUpdateDelay of 2 is in seconds and
                                   // arrives here as 2000 milliseconds.
                                   EXPECT_EQ(delay, 2000);
                                   titles.push_back(title);
                                 });
  client.connect(radio::Endpoint{"127.0.0.1", app.port()}, "obs-c1");
  client.poll();
  client.poll();
  // The third payload is the lone packet "1", the application's close.
  EXPECT_EQ(testing_support::error_message([&] { client.poll(); }), kClosed);
  EXPECT_EQ(titles, (std::vector<std::string>{"T", "歌手 - 曲"}));

  std::vector<std::string> posts;
  for (const AppRequest &r : app.requests()) {
    if (r.method == "POST") {
      EXPECT_EQ(r.path, kSession);
      posts.push_back(r.body);
    }
  }
  // "40" opens the session, the server's own "40" brings the two subscription posts, and only then
  // is "2probe", the later packet of the same payload, answered with "3probe".
  EXPECT_EQ(posts, (std::vector<std::string>{"40", kSubscribe, kAskTrack, "3probe"}));
}

TEST(NowPlayingWire, RequestBytes)
{
  App app({"2probe"});
  testing_support::WinsockSession winsock;
  std::atomic<bool> stop{false};
  radio::NowPlayingClient client([&stop](const radio::Endpoint &e, const std::string &m, const std::string &p,
                                         const std::string &b,
                                         int t) { return radio::http_exchange(stop, e, m, p, b, t); },
                                 [](const std::string &, std::int32_t) {});
  client.connect(radio::Endpoint{"127.0.0.1", app.port()}, "obs-c1");
  client.poll();
  const std::vector<AppRequest> requests = app.requests();
  // Configuration, handshake, the POST of "40", one poll and the pong. No "40" comes from the
  // server here, so nothing is subscribed. The assertion also guards the indexes used below.
  ASSERT_EQ(requests.size(), 5u);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(app.port()) + "\r\n";
  EXPECT_EQ(requests[0].raw.substr(0, requests[0].raw.find("\r\n") + 2), "GET /config HTTP/1.1\r\n");
  EXPECT_NE(requests[1].raw.find(host), std::string::npos) << "Socket.IO refuses requests without Host";
  EXPECT_EQ(requests[3].raw.substr(0, requests[3].raw.find("\r\n") + 2), "GET " + kSession + " HTTP/1.1\r\n");
  const std::string &pong = requests[4].raw;
  EXPECT_EQ(pong.substr(0, pong.find("\r\n") + 2), "POST " + kSession + " HTTP/1.1\r\n");
  EXPECT_NE(pong.find("\r\nContent-Length: 6\r\n"), std::string::npos);
  // The last ten bytes are the four of the blank line and the six of "3probe", so the body follows
  // the head directly and nothing trails it.
  EXPECT_EQ(pong.substr(pong.size() - 10), "\r\n\r\n3probe");
}

} // namespace
