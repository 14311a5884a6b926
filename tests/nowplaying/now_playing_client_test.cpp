// SPDX-License-Identifier: GPL-2.0-or-later
// NowPlayingClient over a scripted transport (no network): every request it makes, with its
// endpoint, path, body and time-out, for each configuration, handshake and packet form.
#include "nowplaying/now_playing_client.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Checks NowPlayingClient from its first configuration request to the end of a session, by
// comparing exact requests, posted packets, titles and error texts. ScriptedApp takes the place of
// the network: its transport logs each request and picks a reply by path and method, and polls
// take their payloads from a queue. connect() has to run first and makes the /config request, the
// handshake and one POST; after that, poll() or handle_payload() feeds packets to the client.
// Errors arrive as std::runtime_error, which error_of turns into text so that a table row can hold
// the expected message.
const std::string kSessionPath = "/socket.io/?EIO=4&transport=polling&sid=";
// The two ping values decide how long a poll may take: 25000 ms plus 20000 ms is 45 s, and the
// polls below are expected with a time-out of 50 s, five more.
const std::string kOpen = "0{\"sid\":\"S1\",\"upgrades\":[],\"pingInterval\":25000,\"pingTimeout\":20000}";
const std::string kSubscribe = "42[\"id\", \"NowPlayingTrackReceivers\"]";
// The responseId is written out as obs-c1, so this text matches only in a test that connects under
// that client id.
const std::string kAskTrack =
    "42[\"service-call\", {\"args\": [], \"fn\": \"getCurrentTrack\", \"from\": "
    "\"NowPlayingTrackReceivers\", \"responseId\": \"obs-c1\", \"to\": \"NowPlayingHistory\"}]";
const std::string kClosed = "Now Playingとの接続が切れました。";
const std::string kReload = "Now Playingの設定が変わりました。再接続します。";
const std::string kBadJson = "MetadataのJSON応答が不正です。";

// One request as the transport saw it, written as one line: "GET host:port path (timeout)"
// with " <body>" after it for a POST.
std::string line(const radio::Endpoint &e, const std::string &method, const std::string &path, const std::string &body,
                 int timeout)
{
  std::string text =
      method + " " + e.host + ":" + std::to_string(e.port) + " " + path + " (" + std::to_string(timeout) + ")";
  if (method == "POST")
    text += " " + body;
  return text;
}

// Answers /config and the handshake from its fields, every POST with 200 "ok", and each poll
// with the next queued payload.
struct ScriptedApp {
  // The defaults let connect() succeed: an empty configuration and a valid handshake. A test
  // overwrites just the replies it is about, before it calls connect().
  radio::HttpReply config{200, "{}"};
  radio::HttpReply open{200, kOpen};
  std::deque<std::string> polls;
  std::vector<std::string> requests;

  // The returned function holds a pointer to this object, not a copy. Changes to the replies and
  // the queue therefore reach a client already built, and the object must stay alive and in place
  // as long as that client may send.
  radio::HttpTransport transport()
  {
    return [this](const radio::Endpoint &e, const std::string &method, const std::string &path, const std::string &body,
                  int timeout) -> radio::HttpReply {
      // Logged before the reply is chosen, so a request answered with 404 counts too; the totals
      // in the Failures test depend on it.
      requests.push_back(line(e, method, path, body, timeout));
      if (path == "/config")
        return config;
      if (path == "/socket.io/?EIO=4&transport=polling")
        return open;
      if (method == "POST")
        return {200, "ok"};
      // Running out of payloads raises instead of returning an empty body, because an empty
      // payload is valid and would hide a poll too many.
      if (polls.empty())
        throw std::runtime_error("no more polls scripted");
      std::string payload = polls.front();
      polls.pop_front();
      return {200, payload};
    };
  }
};

// Keeps titles with their delays in order of delivery. The callback writes through this, so the
// object must be alive whenever a title is handed on.
struct Titles {
  std::vector<std::pair<std::string, int>> got;
  radio::TitleCallback callback()
  {
    return [this](const std::string &title, std::int32_t delay) { got.emplace_back(title, delay); };
  }
};

// An empty result means the action returned normally, which lets a table row use "" for success.
// Other exception types are not caught here and fail the test in GoogleTest.
std::string error_of(const std::function<void()> &action)
{
  try {
    action();
  } catch (const std::runtime_error &e) {
    return e.what();
  }
  return "";
}

const radio::Endpoint kConfigured{"127.0.0.1", 9000};

TEST(NowPlayingConnect, RequestsAndFields)
{
  ScriptedApp app;
  // appType is not "streaming", so nowPlayingRemote must be ignored: if it were used, the
  // handshake would go to port 1 instead of 9000.
  app.config.body = R"({"themeSettings":{"trackUpdateDelay":1.5},"appType":"desktop","nowPlayingRemote":{"port":1}})";
  // This sid has characters with a meaning of their own in a URL. The client keeps it raw in
  // session_id but sends it percent-encoded: the space as %20, + as %2B and / as %2F.
  app.open.body = "0{\"sid\":\"a b+/\",\"pingInterval\":3500,\"pingTimeout\":2000}";
  Titles titles;
  radio::NowPlayingClient client(app.transport(), titles.callback());
  client.connect(kConfigured, "obs-c1");
  EXPECT_EQ(app.requests, (std::vector<std::string>{
                              "GET 127.0.0.1:9000 /config (5)",
                              "GET 127.0.0.1:9000 /socket.io/?EIO=4&transport=polling (5)",
                              "POST 127.0.0.1:9000 " + kSessionPath + "a%20b%2B%2F (5) 40",
                          }));
  EXPECT_EQ(client.session_id, "a b+/");
  EXPECT_EQ(client.client_id, "obs-c1");
  EXPECT_EQ(client.track_update_delay_ms, 1500);
  EXPECT_EQ(client.poll_timeout_s, 10);
  // connect() only posts "40"; subscribing waits until the application's own "40" comes in through
  // a poll.
  EXPECT_FALSE(client.subscribed);
}

// Only /config goes to the configured endpoint. The handshake, POSTs and polls follow the address
// and port in nowPlayingRemote, where the text "09100" reads as 9100.
TEST(NowPlayingConnect, StreamingModeMovesTheSession)
{
  ScriptedApp app;
  app.config.body = R"({"appType":"streaming","nowPlayingRemote":{"port":"09100","address":"localhost"}})";
  radio::NowPlayingClient client(app.transport(), Titles().callback());
  client.connect(kConfigured, "obs-c1");
  // It can be queued this late because connect() does not poll. The pong it causes must use the
  // moved endpoint as well.
  app.polls.push_back("2");
  client.poll();
  EXPECT_EQ(app.requests, (std::vector<std::string>{
                              "GET 127.0.0.1:9000 /config (5)",
                              "GET localhost:9100 /socket.io/?EIO=4&transport=polling (5)",
                              "POST localhost:9100 " + kSessionPath + "S1 (5) 40",
                              "GET localhost:9100 " + kSessionPath + "S1 (50)",
                              "POST localhost:9100 " + kSessionPath + "S1 (5) 3",
                          }));
}

TEST(NowPlayingConnect, Failures)
{
  const std::string kBadConfig = "Now Playingの設定応答が不正です。";
  const std::string kBadPort = "Now Playingのポート番号が不正です。";
  const std::string kBadHost = "Now Playingの接続先が不正です。";
  const std::string kOpenFailed = "Now PlayingのSocket.IO接続に失敗しました。";
  const std::string kBadSid = "Now Playingの接続IDが不正です。";
  const std::string kHttp404 = "HTTP 404：接続先・認証・サーバー設定を確認してください。";
  // The request count shows how far connect() got: 1 ends at the configuration, 2 at the
  // handshake, and 3 includes the "40" packet, so it succeeded. What follows the leading "0" of a
  // handshake is parsed as JSON, so "0" alone is bad JSON, while "0{}" parses and fails for its
  // missing sid.
  const struct {
    const char *name;
    radio::HttpReply config;
    radio::HttpReply open;
    std::string error;
    size_t requests; // how many went out
  } cases[] = {
      {"config 404", {404, "{}"}, {200, kOpen}, kHttp404, 1},
      {"config not JSON", {200, "<html>"}, {200, kOpen}, kBadJson, 1},
      {"config an array", {200, "[]"}, {200, kOpen}, kBadConfig, 1},
      {"config a string", {200, "\"x\""}, {200, kOpen}, kBadConfig, 1},
      {"streaming without remote", {200, R"({"appType":"streaming"})"}, {200, kOpen}, kBadPort, 1},
      {"streaming, port checked before address",
       {200, R"({"appType":"streaming","nowPlayingRemote":{"port":0,"address":"bad host"}})"},
       {200, kOpen},
       kBadPort,
       1},
      {"streaming without address",
       {200, R"({"appType":"streaming","nowPlayingRemote":{"port":9100}})"},
       {200, kOpen},
       kBadHost,
       1},
      {"other case of streaming ignored", {200, R"({"appType":"Streaming"})"}, {200, kOpen}, "", 3},
      {"handshake 404", {200, "{}"}, {404, kOpen}, kHttp404, 2},
      {"handshake empty", {200, "{}"}, {200, ""}, kOpenFailed, 2},
      {"handshake starts with 4", {200, "{}"}, {200, "40{\"sid\":\"x\"}"}, kOpenFailed, 2},
      {"handshake 0 alone", {200, "{}"}, {200, "0"}, kBadJson, 2},
      {"handshake without sid", {200, "{}"}, {200, "0{}"}, kBadSid, 2},
      {"handshake empty sid", {200, "{}"}, {200, "0{\"sid\":\"\"}"}, kBadSid, 2},
      {"handshake 257-byte sid", {200, "{}"}, {200, "0{\"sid\":\"" + std::string(257, 'x') + "\"}"}, kBadSid, 2},
      {"handshake 256-byte sid", {200, "{}"}, {200, "0{\"sid\":\"" + std::string(256, 'x') + "\"}"}, "", 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedApp app;
    app.config = c.config;
    app.open = c.open;
    radio::NowPlayingClient client(app.transport(), Titles().callback());
    EXPECT_EQ(error_of([&] { client.connect(kConfigured, "obs-c1"); }), c.error);
    EXPECT_EQ(app.requests.size(), c.requests);
  }
}

// Packet forms: each payload, the packets the client posted in answer (in order), the titles it
// handed on and the error that ended the session.
TEST(NowPlayingPayload, PacketForms)
{
  const std::string ack = "40{\"sid\":\"x\"}";
  // The literals are broken after \x1e because a hex escape takes in all hex digits that follow:
  // "\x1e2" would be one escape, not a separator and a ping.
  const struct {
    const char *name;
    std::vector<std::string> payloads;
    // A pong repeats what follows the "2" of its ping, so "2probe" gives "3probe". The first "40"
    // of a session brings both subscription packets, a later one none.
    std::vector<std::string> posts;
    std::vector<std::pair<std::string, int>> titles;
    std::string error;
  } cases[] = {
      {"ping", {"2"}, {"3"}, {}, ""},
      {"probe ping", {"2probe"}, {"3probe"}, {}, ""},
      {"noop then ping",
       {"6\x1e"
        "2"},
       {"3"},
       {},
       ""},
      {"connect ack subscribes", {ack}, {kSubscribe, kAskTrack}, {}, ""},
      {"second connect ack posts nothing", {ack, "2", "40"}, {kSubscribe, kAskTrack, "3"}, {}, ""},
      {"ping shares a body with an event",
       {"2\x1e"
        "42[\"trackUpdate\",{\"args\":[{\"artist\":\"A\",\"title\":\"T\"}]}]"},
       {"3"},
       {{"A - T", 1500}},
       ""},
      {"track update",
       {"42[\"trackUpdate\",{\"args\":[{\"artist\":\"A\",\"title\":\"T\"}]}]"},
       {},
       {{"A - T", 1500}},
       ""},
      {"Japanese track",
       {"42[\"trackUpdate\",{\"args\":[{\"artist\":\"歌手\",\"title\":\"曲\"}]}]"},
       {},
       {{"歌手 - 曲", 1500}},
       ""},
      {"answer to getCurrentTrack", {"42[\"obs-c1\",{\"result\":{\"title\":\"T\"}}]"}, {}, {{"T", 1500}}, ""},
      {"answer under another id ignored", {"42[\"obs-c2\",{\"result\":{\"title\":\"T\"}}]"}, {}, {}, ""},
      {"track without title dropped", {"42[\"trackUpdate\",{\"args\":[{\"artist\":\"A\"}]}]"}, {}, {}, ""},
      {"track update without args ignored",
       {"42[\"trackUpdate\",{}]", "42[\"trackUpdate\",{\"args\":[]}]"},
       {},
       {},
       ""},
      {"one-element reload ignored", {"42[\"reload\"]"}, {}, {}, ""},
      {"reload",
       {"42[\"reload\", {}]\x1e"
        "2"},
       {},
       {},
       kReload},
      {"other events ignored",
       {"42[\"other\",{}]\x1e"
        "42{\"a\":1}\x1e"
        "42\"x\"\x1e"
        "42[1,2]"},
       {},
       {},
       ""},
      {"bad event JSON",
       {"42[\"trackUpdate\",\x1e"
        "2"},
       {},
       {},
       kBadJson},
      {"empty event JSON", {"42"}, {}, {}, kBadJson},
      {"engine close", {"1"}, {}, {}, kClosed},
      {"socket disconnect", {"41"}, {}, {}, kClosed},
      {"connect error", {"44{\"message\":\"no\"}"}, {}, {}, kClosed},
      {"packets after an error not read",
       {"2a\x1e"
        "41\x1e"
        "2b"},
       {"3a"},
       {},
       kClosed},
      {"ignored forms",
       {"4\x1e"
        "43[1]\x1e"
        "3\x1e"
        "6\x1e"
        "5\x1e"
        "45\x1e"
        "x\x1e\x1e"},
       {},
       {},
       ""},
      {"empty payload", {""}, {}, {}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedApp app;
    // 1.5 s is where the 1500 in the expected titles comes from.
    app.config.body = R"({"themeSettings":{"trackUpdateDelay":1.5}})";
    Titles titles;
    radio::NowPlayingClient client(app.transport(), titles.callback());
    client.connect(kConfigured, "obs-c1");
    // Drops the requests made by connect(), whose "40" would otherwise appear among the posts.
    app.requests.clear();
    app.polls.assign(c.payloads.begin(), c.payloads.end());
    std::string error;
    // Each payload takes one poll, and the first error ends the row because the session is over.
    // Within a payload the same holds: of 2a, 41 and 2b, the client answers the first, raises on
    // the second and leaves the third unread.
    for (size_t i = 0; i < c.payloads.size() && error.empty(); ++i)
      error = error_of([&] { client.poll(); });
    EXPECT_EQ(error, c.error);
    std::vector<std::string> posts;
    for (const std::string &request : app.requests) {
      // A POST with another endpoint, path or time-out does not match this head, falls into the
      // else branch and fails there, so no stray request goes unnoticed.
      const std::string head = "POST 127.0.0.1:9000 " + kSessionPath + "S1 (5) ";
      if (request.compare(0, head.size(), head) == 0)
        posts.push_back(request.substr(head.size()));
      else
        EXPECT_EQ(request, "GET 127.0.0.1:9000 " + kSessionPath + "S1 (50)");
    }
    EXPECT_EQ(posts, c.posts);
    EXPECT_EQ(titles.got, c.titles);
  }
}

TEST(NowPlayingPayload, TitleErrorsEndTheSession)
{
  ScriptedApp app;
  radio::NowPlayingClient client(
      app.transport(), [](const std::string &, std::int32_t) { throw std::runtime_error("UTF-8文字列が不正です。"); });
  client.connect(kConfigured, "obs-c1");
  // The payload is handed over directly, without a poll, so no GET is logged and the total checked
  // at the end stays at the three requests of connect().
  EXPECT_EQ(error_of([&] {
              client.handle_payload("42[\"trackUpdate\",{\"args\":[{\"title\":\"T\"}]}]\x1e"
                                    "2");
            }),
            "UTF-8文字列が不正です。");
  // The doubled backslash leaves \t for the JSON parser, which makes it a real tab. Getting this
  // message and not the callback's shows that the title is refused before the callback runs.
  EXPECT_EQ(error_of([&] { client.handle_payload("42[\"obs-c1\",{\"result\":{\"title\":\"a\\tb\"}}]"); }),
            "曲名が長すぎるか、使用できない文字を含みます。");
  EXPECT_EQ(app.requests.size(), 3u) << "no pong after the failing event";
}

TEST(NowPlayingPayload, FailedPostEndsTheSession)
{
  ScriptedApp app;
  radio::HttpTransport scripted = app.transport();
  // Off during connect(), whose own POST has to succeed; once it is on, the pong to "2" is the
  // first POST refused.
  bool refuse = false;
  radio::NowPlayingClient client(
      [&](const radio::Endpoint &e, const std::string &m, const std::string &p, const std::string &b, int t) {
        // The reply carries a JSON message, yet the expected error names only the status code.
        if (refuse && m == "POST")
          return radio::HttpReply{400, "{\"code\":1,\"message\":\"Session ID unknown\"}"};
        return scripted(e, m, p, b, t);
      },
      Titles().callback());
  client.connect(kConfigured, "obs-c1");
  refuse = true;
  EXPECT_EQ(error_of([&] { client.handle_payload("2"); }), "HTTP 400：接続先・認証・サーバー設定を確認してください。");
}

} // namespace
