// SPDX-License-Identifier: GPL-2.0-or-later
// The HTTP exchange against scripted loopback peers: the exact request bytes, every way a
// reply can end, the overall deadline, a stop, and an oversized reply. The exchange also bounds
// the bytes it holds unparsed (1,081,344), but the parser's own limits (32,768 bytes of header,
// 1,048,576 of body) always fire first, so no peer can reach that bound: an oversized reply is
// refused through the parser's limit, with the same message.
#include "tidecall_version.h"
#include "net/http_exchange.h"

#include "net/endpoint.h"

#include "delayed_stop.h"
#include "fake_peer.h"
#include "peer_per_case.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::FakePeer;
using testing_support::PeerOptions;
using testing_support::PeerStep;
using testing_support::seconds_since;
namespace peer = testing_support::peer;

const char *const kTimedOut = "HTTP応答がタイムアウトしました。";
const char *const kTooLarge = "HTTP応答が大きすぎます。";
const char *const kCutShort = "HTTP応答が途中で切れました。";

struct Result {
  std::string message; // "" when a reply came back
  radio::HttpReply reply;
  double seconds = 0;
};

Result exchange(const std::atomic<bool> &stop, const radio::Endpoint &endpoint, const std::string &method,
                const std::string &path, const std::string &body, int timeout_seconds)
{
  Result result;
  const auto start = std::chrono::steady_clock::now();
  try {
    result.reply = radio::http_exchange(stop, endpoint, method, path, body, timeout_seconds);
  } catch (const std::runtime_error &e) {
    result.message = e.what();
  }
  result.seconds = seconds_since(start);
  return result;
}

class HttpExchangeTest : public ::testing::Test {
protected:
  testing_support::WinsockSession winsock;
  std::atomic<bool> stop{false};
};

// The request bytes as the peer saw them, for both families and both methods. The Host field
// brackets an IPv6 literal and always carries the port.
TEST_F(HttpExchangeTest, ExactRequestBytes)
{
  struct Case {
    const char *name;
    bool ipv6;
    std::string method, path, body;
    std::string expected_head; // the request up to the port in Host
    std::string expected_tail; // everything after the port
  };
  const std::string common =
      "\r\nConnection: close\r\nAccept-Encoding: identity\r\nUser-Agent: Tidecall/" TIDECALL_VERSION "\r\n";
  const Case cases[] = {
      {"GET over IPv4", false, "GET", "/admin.cgi?sid=1&mode=updinfo&pass=hackme&song=a%20b", "",
       "GET /admin.cgi?sid=1&mode=updinfo&pass=hackme&song=a%20b HTTP/1.1\r\nHost: 127.0.0.1:", common + "\r\n"},
      {"POST over IPv6", true, "POST", "/socket.io/?EIO=4&transport=polling&sid=x", "40",
       "POST /socket.io/?EIO=4&transport=polling&sid=x HTTP/1.1\r\nHost: [::1]:",
       common + "Content-Type: text/plain;charset=UTF-8\r\nContent-Length: 2\r\n\r\n40"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PeerOptions options;
    options.ipv6 = c.ipv6;
    FakePeer server({peer::accept(), peer::read_until("\r\n\r\n"), peer::read_bytes(c.body.size()),
                     peer::send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"), peer::read_to_close()},
                    options);
    const radio::Endpoint endpoint = radio::make_endpoint(c.ipv6 ? "[::1]" : "127.0.0.1", server.port());
    const Result r = exchange(stop, endpoint, c.method, c.path, c.body, 5);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.reply.status, 200);
    EXPECT_EQ(r.reply.body, "hello");
    server.join();
    EXPECT_EQ(server.failure(), "");
    EXPECT_EQ(server.received(), c.expected_head + std::to_string(server.port()) + c.expected_tail);
  }
}

// Every case runs at the same time against its own peer. The deadline cases use a 1 s time-out;
// the others a 10 s one, which they must not need (a loaded machine may take over a second to carry
// the huge body).
TEST_F(HttpExchangeTest, ReplyForms)
{
  struct Case {
    const char *name;
    std::vector<PeerStep> reply;
    const char *message; // "" = a reply
    int status;
    std::string body;
    bool at_deadline; // ends at the 1 s time-out
  };
  const auto done = peer::read_to_close();
  const std::string huge(2 << 20, 'x');
  const std::vector<Case> cases = {
      {"body ended by close",
       {peer::send("HTTP/1.0 200 OK\r\n\r\nMetadata update successful"), peer::close()},
       "",
       200,
       "Metadata update successful",
       false},
      {"Content-Length body, peer stays",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), done},
       "",
       200,
       "ok",
       false},
      {"chunked body, peer stays",
       {peer::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n3\r\n!!!\r\n0\r\n\r\n"), done},
       "",
       200,
       "ok!!!",
       false},
      {"404 returned as such",
       {peer::send("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"), done},
       "",
       404,
       "nope",
       false},
      {"Content-Length body cut short",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf"), peer::close()},
       kCutShort,
       0,
       "",
       false},
      {"chunked body cut short",
       {peer::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"), peer::close()},
       kCutShort,
       0,
       "",
       false},
      {"close inside the header block", {peer::send("HTTP/1.1 200 OK\r\n"), peer::close()}, kCutShort, 0, "", false},
      {"close without a byte", {peer::close()}, kCutShort, 0, "", false},
      {"parser error passes through", {peer::send("HTTP/2 200\r\n\r\n"), done}, "HTTP応答が不正です。", 0, "", false},
      {"huge body without a length (the parser's body limit)",
       {peer::send("HTTP/1.1 200 OK\r\n\r\n" + huge), done},
       kTooLarge,
       0,
       "",
       false},
      {"part and then silence",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\npart"), done},
       kTimedOut,
       0,
       "",
       true},
      {"trickle past the deadline",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"), peer::trickle(std::string(100, 't'), 50ms)},
       kTimedOut,
       0,
       "",
       true},
  };

  std::vector<std::vector<PeerStep>> scripts;
  for (const Case &c : cases) {
    scripts.push_back({peer::accept(), peer::read_until("\r\n\r\n")});
    scripts.back().insert(scripts.back().end(), c.reply.begin(), c.reply.end());
  }
  std::vector<Result> results(cases.size());
  const auto peers = testing_support::run_one_peer_per_case(scripts, [&](size_t i, int port) {
    results[i] = exchange(stop, radio::make_endpoint("127.0.0.1", port), "GET", "/", "", cases[i].at_deadline ? 1 : 10);
  });

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    const Result &r = results[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.message, c.message);
    if (!c.message[0]) {
      EXPECT_EQ(r.reply.status, c.status);
      EXPECT_EQ(r.reply.body, c.body);
    }
    if (c.at_deadline) {
      EXPECT_GE(r.seconds, 0.95);
      EXPECT_LT(r.seconds, 2.0);
    } else {
      EXPECT_LT(r.seconds, 5.0) << "must end on its own, not at the 10 s time-out";
    }
    std::printf("%-36s %.3f s\n", c.name, r.seconds);
  }
}

TEST_F(HttpExchangeTest, StopWhileWaitingForTheReply)
{
  FakePeer server({peer::accept(), peer::read_until("\r\n\r\n"), peer::read_to_close()});
  testing_support::DelayedStop stopper(stop, 350ms);
  const Result r = exchange(stop, radio::make_endpoint("127.0.0.1", server.port()), "GET", "/", "", 10);
  const double after_stop = stopper.seconds_since_stop();
  EXPECT_EQ(r.message, kTimedOut) << "a stop during the wait ends it like the deadline";
  EXPECT_LT(after_stop, 0.6);
  std::printf("exchange ended %.3f s after the stop\n", after_stop);
  server.join();
  EXPECT_EQ(server.failure(), "") << "the connection must be closed";

  // Already stopped: the connection is never made.
  const Result again = exchange(stop, radio::make_endpoint("127.0.0.1", server.port()), "GET", "/", "", 10);
  EXPECT_EQ(again.message, "停止しました。");
}

TEST_F(HttpExchangeTest, ConnectFailurePassesThrough)
{
  const Result r =
      exchange(stop, radio::make_endpoint("127.0.0.1", testing_support::closed_loopback_port()), "GET", "/", "", 5);
  EXPECT_EQ(r.message, "接続できません。互換接続ポートとファイアウォールを確認してください。");
  EXPECT_LT(r.seconds, 1.0);
}

} // namespace
