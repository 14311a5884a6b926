// SPDX-License-Identifier: GPL-2.0-or-later
// An Icecast source login against scripted peers: one row per kind of answer (the exact bytes the
// server got, the text, retry or stop, and that nothing of ours followed a refusal or leaked into
// a text), the fallback to the legacy request, and a prompt stop wherever the server stalls.

#include "icecast/icecast_http.h"
#include "icecast/icecast_request.h"
#include "icecast/icecast_source.h"
#include "icecast/icecast_texts.h"
#include "worded.h"
#include "icecast/source_refused.h"

#include "delayed_stop.h"
#include "fake_peer.h"
#include "peer_per_case.h"
#include "resource_watch.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::FakePeer;
using testing_support::PeerStep;
namespace peer = testing_support::peer;
namespace text = radio::icecast_text;

const std::string kPassword = "s3cret:pw";

radio::IcecastTarget target(int port)
{
  radio::IcecastTarget t;
  t.host = "127.0.0.1";
  t.port = port;
  t.mount = "/live";
  t.password = kPassword;
  t.station = "潮騒FM";
  t.url = "http://radio.example/";
  t.bitrate = 128;
  return t;
}

// The text of a refusal with `status`.
std::string http(int status, const char *text)
{
  return "HTTP " + std::to_string(status) + text;
}

struct Outcome {
  std::string message; // "" = logged in
  bool retry = false;
  bool legacy = false;
  double seconds = 0;
};

const std::string kAudio = "MP3-BYTES";

Outcome run_client(int port)
{
  Outcome outcome;
  std::atomic<bool> stop{false};
  radio::IcecastSourceConnection connection(stop);
  const auto start = std::chrono::steady_clock::now();
  try {
    connection.open(target(port));
    outcome.legacy = connection.used_legacy_request();
    connection.stream().send_all(kAudio.data(), kAudio.size());
  } catch (const radio::SourceRefused &e) {
    outcome.message = e.what();
    outcome.retry = e.retry;
  } catch (const std::runtime_error &e) {
    outcome.message = std::string("not a refusal: ") + e.what();
  }
  outcome.seconds = testing_support::seconds_since(start);
  return outcome;
}

struct Row {
  const char *name;
  std::vector<PeerStep> answer; // after the request's blank line
  std::string message;          // "" = logged in
  bool retry;
  bool slow = false; // waits out the 5 s answer budget
};

TEST(IcecastSource, EveryAnswer)
{
  const std::string put = radio::build_icecast_put(target(1)).substr(0, 20); // the request line is port-free
  const auto done = peer::read_to_close();
  const auto answer = [&](std::string bytes) { return std::vector<PeerStep>{peer::send(std::move(bytes)), done}; };
  const std::vector<Row> rows = {
      {"continue", answer("HTTP/1.1 100 Continue\r\nContent-Length: 0\r\n\r\n"), "", false},
      {"ok_without_continue", answer("HTTP/1.0 200 OK\r\n\r\n"), "", false},
      {"continue_trickled", {peer::trickle("HTTP/1.1 100 Continue\r\n\r\n", 5ms), done}, "", false},
      {"unauthorized",
       answer("HTTP/1.0 401 Authentication Required\r\nContent-Length: 24\r\n\r\nYou need to authenticate"),
       http(401, text::kUnauthorized), false},
      {"mount_in_use_244",
       {peer::send("HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\n\r\n<b>Mountpoint in use</b>"), peer::close()},
       http(403, text::kMountInUse),
       true},
      {"conflict", answer("HTTP/1.1 409 Conflict\r\nContent-Length: 0\r\n\r\n"), http(409, text::kMountInUse), true},
      {"bad_request", answer("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"), http(400, text::kBadRequest),
       false},
      {"unsupported_type", answer("HTTP/1.1 415 Unsupported Media Type\r\nContent-Length: 0\r\n\r\n"),
       http(415, text::kUnsupportedType), false},
      {"too_many", answer("HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\n\r\n"),
       http(429, text::kTooManyConnections), true},
      {"unavailable", answer("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"),
       http(503, text::kServerFull), true},
      {"other_status", answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), http(404, text::kOtherStatus),
       true},
      {"refusal_body_never_ends", answer("HTTP/1.0 403 Forbidden\r\n\r\nMountpoint"), http(403, text::kOtherStatus),
       true},
      {"garbage", answer("\x16\x03\x01 not http at all\r\n\r\n"), text::kGarbage, true},
      {"shoutcast_reply", answer("OK2\r\nicy-caps:11\r\n\r\n"), text::kGarbage, true},
      {"closed", {peer::close()}, text::kClosedWithoutAnswer, true},
      {"silent", {done}, text::kNoAnswer, true, true},
  };

  testing_support::WinsockSession winsock;
  {
    // One login first: Wine starts threads and handles of its own (the name lookup's thread pool)
    // on first use, and keeps them.
    FakePeer warm_up({peer::accept(), peer::read_until("\r\n\r\n"), peer::send("HTTP/1.0 200 OK\r\n\r\n"), done});
    run_client(warm_up.port());
  }
  const testing_support::ResourceWatch resources;
  std::vector<std::vector<PeerStep>> scripts;
  for (const Row &row : rows) {
    std::vector<PeerStep> steps = {peer::accept(), peer::read_until("\r\n\r\n")};
    steps.insert(steps.end(), row.answer.begin(), row.answer.end());
    scripts.push_back(steps);
  }
  std::vector<Outcome> outcomes(rows.size());
  auto peers =
      testing_support::run_one_peer_per_case(scripts, [&](size_t i, int port) { outcomes[i] = run_client(port); });

  for (size_t i = 0; i < rows.size(); ++i) {
    const Row &row = rows[i];
    SCOPED_TRACE(row.name);
    peers[i]->join();
    const Outcome &outcome = outcomes[i];
    EXPECT_EQ(outcome.message, testing_support::worded(row.message));
    if (!row.message.empty()) {
      EXPECT_EQ(outcome.retry, row.retry);
    }
    // The server got the PUT and, only after a go-ahead, the audio.
    const std::string request = radio::build_icecast_put(target(peers[i]->port()));
    EXPECT_EQ(peers[i]->received(), row.message.empty() ? request + kAudio : request);
    EXPECT_EQ(request.compare(0, put.size(), put), 0);
    // No text carries the password or the credentials.
    EXPECT_EQ(outcome.message.find(kPassword), std::string::npos);
    EXPECT_EQ(outcome.message.find(radio::icecast_authorization(target(1)).substr(6)), std::string::npos);
    if (row.slow) {
      EXPECT_GE(outcome.seconds, 4.5);
      EXPECT_LT(outcome.seconds, 7.0);
    } else {
      EXPECT_LT(outcome.seconds, 3.0);
    }
    std::printf("%-28s %.3f s\n", row.name, outcome.seconds);
  }
  // Every connection of every row is closed, every thread ended.
  peers.clear();
  EXPECT_EQ(resources.leaks(), "");
}

// A server that does not know PUT gets the legacy request on a new connection; one that refuses
// both gets no third try.
TEST(IcecastSource, FallsBackToSourceOnlyAfter405Or501)
{
  testing_support::WinsockSession winsock;
  const std::string not_allowed = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
  const std::string not_implemented = "HTTP/1.0 501 Not Implemented\r\nContent-Length: 0\r\n\r\n";
  const auto connection = [](const std::string &answer, bool then_audio) {
    std::vector<PeerStep> steps = {peer::accept(), peer::read_until("\r\n\r\n"), peer::send(answer)};
    steps.push_back(then_audio ? peer::read_bytes(kAudio.size()) : peer::read_to_close());
    steps.push_back(peer::close());
    return steps;
  };
  {
    SCOPED_TRACE("405, then SOURCE is taken");
    FakePeer server(peer::exchanges({connection(not_allowed, false), connection("HTTP/1.0 200 OK\r\n\r\n", true)}));
    const Outcome outcome = run_client(server.port());
    server.join();
    EXPECT_EQ(server.failure(), "");
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(outcome.legacy);
    const radio::IcecastTarget t = target(server.port());
    EXPECT_EQ(server.received(), radio::build_icecast_put(t) + radio::build_icecast_source(t) + kAudio);
  }
  {
    SCOPED_TRACE("501, then 405 to SOURCE too");
    FakePeer server(peer::exchanges({connection(not_implemented, false), connection(not_allowed, false)}));
    const Outcome outcome = run_client(server.port());
    server.join();
    EXPECT_EQ(outcome.message, testing_support::worded(http(405, text::kOtherStatus)));
    EXPECT_TRUE(outcome.retry);
    const radio::IcecastTarget t = target(server.port());
    EXPECT_EQ(server.received(), radio::build_icecast_put(t) + radio::build_icecast_source(t));
  }
}

// A stop while the server stalls ends the wait promptly, every time: the "100 Continue" held back,
// a TLS handshake never answered, a title update never answered. (The 150 ms goal for the 99th
// percentile is measured by bench/icecast_stop_bench; here every stop must come well within 0.5 s.)
TEST(IcecastSource, StopDuringAStallIsPrompt)
{
  struct Stall {
    const char *name;
    std::function<void(const std::atomic<bool> &, const radio::IcecastTarget &)> run;
    bool tls;
  };
  const auto open = [](const std::atomic<bool> &stop, const radio::IcecastTarget &t) {
    radio::IcecastSourceConnection connection(stop);
    connection.open(t);
  };
  const Stall stalls[] = {
      {"stalled 100 Continue", open, false},
      {"stalled TLS handshake", open, true},
      {"stalled title reply",
       [](const std::atomic<bool> &stop, const radio::IcecastTarget &t) { radio::send_icecast_title(stop, t, "x"); },
       false},
  };
  testing_support::WinsockSession winsock;
  for (const Stall &stall : stalls) {
    SCOPED_TRACE(stall.name);
    std::vector<double> latencies;
    for (int run = 0; run < 10; ++run) {
      FakePeer server({peer::accept(), peer::read_to_close(20s)});
      radio::IcecastTarget t = target(server.port());
      t.tls = stall.tls;
      std::atomic<bool> stop{false};
      std::string message;
      {
        testing_support::DelayedStop stopper(stop, 150ms);
        message = testing_support::error_message([&] { stall.run(stop, t); });
        latencies.push_back(stopper.seconds_since_stop());
      }
      EXPECT_EQ(message, radio::text(radio::kStoppedMessage));
      server.join();
      EXPECT_EQ(server.received().find(kPassword), std::string::npos);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("%s: stop took median %.1f ms, max %.1f ms over %zu runs\n", stall.name,
                1000 * latencies[latencies.size() / 2], 1000 * latencies.back(), latencies.size());
    EXPECT_LT(latencies.back(), 0.5);
  }
}

TEST(IcecastSource, BadTargetNeverConnects)
{
  testing_support::WinsockSession winsock;
  std::atomic<bool> stop{false};
  radio::IcecastSourceConnection connection(stop);
  radio::IcecastTarget t = target(testing_support::closed_loopback_port());
  t.mount = "live";
  EXPECT_EQ(testing_support::error_message([&] { connection.open(t); }),
            testing_support::worded(text::kMountWithoutSlash));
}

} // namespace

namespace {

// Nothing listens on the server's port: the source login, a title and a TLS title all say which
// port to check, the one the user entered (an Icecast server has no compatible port), in the
// streamer's words and in English for the log.
TEST(IcecastSource, NoServerOnThePortNamesTheServerPort)
{
  testing_support::WinsockSession winsock;
  std::atomic<bool> stop{false};
  const radio::IcecastTarget plain = target(testing_support::closed_loopback_port());
  radio::IcecastTarget tls = plain;
  tls.tls = true;
  const std::string expected = "接続できません。サーバーポートとファイアウォールを確認してください。";
  try {
    radio::IcecastSourceConnection connection(stop);
    connection.open(plain);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const std::exception &e) {
    EXPECT_EQ(std::string(e.what()), expected);
    EXPECT_EQ(radio::log_reason(e), "Cannot connect. Check the server port and the firewall.");
  }
  for (const radio::IcecastTarget &t : {plain, tls})
    EXPECT_EQ(testing_support::error_message([&] { radio::send_icecast_title(stop, t, "x"); }), expected);
}

} // namespace
