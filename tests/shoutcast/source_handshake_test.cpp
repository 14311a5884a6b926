// SPDX-License-Identifier: GPL-2.0-or-later
// The legacy source login against scripted peers: every reply form, the exact bytes that
// reached the server, the 5 s reply budget, the 4096-byte limit and a stop.
#include "shoutcast/source_handshake.h"

#include "delayed_stop.h"
#include "fake_peer.h"
#include "peer_per_case.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::FakePeer;
using testing_support::PeerStep;
using testing_support::seconds_since;
namespace peer = testing_support::peer;

const char *const kNoReply = "認証応答がありません。接続方式・ポートを確認してください。";
const char *const kClosed = "認証時に接続が切れました。パスワード・Stream IDを確認してください。";
const char *const kRejected = "認証が拒否されました。配信パスワード・Stream IDを確認してください。";
const char *const kMalformed = "認証応答が不正です。";

radio::Settings station(int port)
{
  radio::Settings s;
  s.host = "127.0.0.1";
  s.port = 1;
  s.source_port = port;
  s.password = "hackme";
  s.sid = 3;
  s.station = "Tidecall テスト局";
  s.url = "http://radio.example/";
  s.bitrate = 256;
  return s;
}

const std::string kLogin = "hackme:#3\r\n";
const std::string kHeaders = "icy-name:Tidecall テスト局\r\n"
                             "icy-url:http://radio.example/\r\n"
                             "icy-genre:Various\r\n"
                             "icy-pub:0\r\n"
                             "icy-br:256\r\n"
                             "content-type:audio/mpeg\r\n"
                             "\r\n";

// A reply of exactly `total` bytes: OK2, one padded header line, and the empty line last.
std::string padded_reply(size_t total)
{
  const std::string head = "OK2\r\nx-pad:";
  const std::string tail = "\r\n\r\n";
  return head + std::string(total - head.size() - tail.size(), 'p') + tail;
}

TEST(LoginAndHeaders, ExactBytes)
{
  radio::Settings s;
  s.host = "radio.example";
  s.password = "hackme";
  s.sid = 3;
  EXPECT_EQ(radio::login_line(s), "hackme:#3\r\n");
  s.sid = 1;
  EXPECT_EQ(radio::login_line(s), "hackme:#1\r\n") << "the Stream ID is written also when it is 1";
  EXPECT_EQ(radio::stream_headers(s), "icy-name:VUV Orude\r\n"
                                      "icy-url:\r\n"
                                      "icy-genre:Various\r\n"
                                      "icy-pub:0\r\n"
                                      "icy-br:192\r\n"
                                      "content-type:audio/mpeg\r\n"
                                      "\r\n");
  EXPECT_EQ(radio::stream_headers(station(8001)), kHeaders) << "UTF-8 goes out unescaped";

  s.password = "pass:word";
  const char *const password_message = "配信パスワードが空、長すぎる、または使用できない文字を含みます（コロン不可）。";
  for (auto build : {radio::login_line, radio::stream_headers}) {
    EXPECT_EQ(testing_support::error_message([&] { build(s); }), password_message);
  }
}

struct ReplyCase {
  const char *name;
  std::vector<PeerStep> after_login; // what the server does once the login line is in
  const char *message;               // "" = logged in
  bool slow;                         // ends at the 5 s reply budget
  std::string unread;                // bytes after the reply that must stay in the socket
  bool long_reply = false;           // thousands of bytes, read one at a time
};

struct Outcome {
  std::string message;
  double seconds = 0;
  std::string unread;
};

Outcome run_client(int port)
{
  Outcome outcome;
  std::atomic<bool> stop{false};
  radio::TcpConnection connection(stop);
  const auto start = std::chrono::steady_clock::now();
  try {
    radio::connect_source(connection, station(port));
    source_handshake(connection, station(port));
  } catch (const std::runtime_error &e) {
    outcome.message = e.what();
  }
  outcome.seconds = seconds_since(start);
  if (outcome.message.empty() && connection.wait_ready(false, std::chrono::steady_clock::now() + 500ms)) {
    char buffer[256];
    int n = recv(connection.socket, buffer, sizeof buffer, 0);
    if (n > 0)
      outcome.unread.assign(buffer, size_t(n));
  }
  return outcome;
}

// Every case runs at the same time against its own peer, so the two 5 s cases cost 5 s; the two
// long replies follow alone.
TEST(SourceHandshake, ReplyForms)
{
  const auto done = peer::read_to_close();
  const std::vector<ReplyCase> cases = {
      {"OK2 CR LF CR LF", {peer::send("OK2\r\n\r\n"), done}, "", false, ""},
      {"OK2 LF LF", {peer::send("OK2\n\n"), done}, "", false, ""},
      {"OK2 with a header line", {peer::send("OK2\r\nicy-caps:11\r\n\r\n"), done}, "", false, ""},
      {"OK2 trickled byte by byte", {peer::trickle("OK2\r\n\r\n", 20ms), done}, "", false, ""},
      {"bytes after the empty line stay unread", {peer::send("OK2\r\n\r\nEXTRA"), done}, "", false, "EXTRA"},
      {"empty line completed by byte 4096", {peer::send(padded_reply(4096)), done}, "", false, "", true},
      {"empty line only at byte 4097", {peer::send(padded_reply(4097)), done}, kMalformed, false, "", true},
      {"rejection text", {peer::send("Invalid password\r\n"), done}, kRejected, false, ""},
      {"rejection ends with LF alone", {peer::send("NO\n"), done}, kRejected, false, ""},
      {"OK2 and a space", {peer::send("OK2 \r\n\r\n"), done}, kRejected, false, ""},
      {"ok2 in lower case", {peer::send("ok2\r\n\r\n"), done}, kRejected, false, ""},
      {"OK2 with two CRs", {peer::send("OK2\r\r\n\r\n"), done}, kRejected, false, ""},
      {"empty first line LF", {peer::send("\nOK2\n\n"), done}, kRejected, false, ""},
      {"empty first line CR LF", {peer::send("\r\nOK2\r\n\r\n"), done}, kRejected, false, ""},
      {"close right after the login line", {peer::close()}, kClosed, false, ""},
      {"close after OK2 CR LF", {peer::send("OK2\r\n"), peer::close()}, kClosed, false, ""},
      {"silence", {done}, kNoReply, true, ""},
      {"OK2 CR LF and then silence", {peer::send("OK2\r\n"), done}, kNoReply, true, ""},
  };

  testing_support::WinsockSession winsock;
  const auto script = [](const ReplyCase &c) {
    std::vector<PeerStep> steps = {peer::accept(), peer::read_until("\r\n")};
    steps.insert(steps.end(), c.after_login.begin(), c.after_login.end());
    return steps;
  };
  std::vector<std::unique_ptr<FakePeer>> peers(cases.size());
  std::vector<Outcome> outcomes(cases.size());
  // Runs the cases at `indices` at once, each against its own peer.
  const auto run_together = [&](const std::vector<size_t> &indices) {
    std::vector<std::vector<PeerStep>> scripts;
    for (size_t i : indices)
      scripts.push_back(script(cases[i]));
    auto ran = testing_support::run_one_peer_per_case(
        scripts, [&](size_t k, int port) { outcomes[indices[k]] = run_client(port); });
    for (size_t k = 0; k < indices.size(); ++k)
      peers[indices[k]] = std::move(ran[k]);
  };
  std::vector<size_t> short_replies;
  for (size_t i = 0; i < cases.size(); ++i)
    if (!cases[i].long_reply)
      short_replies.push_back(i);
  run_together(short_replies);
  // The replies of thousands of bytes, read one byte at a time, run alone: on a loaded machine
  // they need every bit of the budget they can get. Under Wine each byte costs a select and a
  // recv, each a round trip to the Wine server, and a machine busy enough can spend the whole 5 s
  // budget on them; such a run (ended by the budget where the case wants another outcome) runs
  // again, up to three times in all. Any other outcome counts at once.
  for (size_t i = 0; i < cases.size(); ++i) {
    if (!cases[i].long_reply)
      continue;
    for (int attempt = 1;; ++attempt) {
      run_together({i});
      const bool budget_spent = outcomes[i].message == kNoReply && outcomes[i].seconds >= 4.9;
      if (!budget_spent || cases[i].message == std::string(kNoReply) || attempt == 3)
        break;
      peers[i]->join();
      std::printf("%s: the 5 s budget ran out after %.3f s on a busy machine; running it again\n", cases[i].name,
                  outcomes[i].seconds);
    }
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    const ReplyCase &c = cases[i];
    SCOPED_TRACE(c.name);
    peers[i]->join();
    EXPECT_EQ(outcomes[i].message, c.message);
    EXPECT_EQ(peers[i]->received(), c.message[0] ? kLogin : kLogin + kHeaders);
    EXPECT_EQ(outcomes[i].unread, c.unread);
    if (c.slow) {
      EXPECT_GE(outcomes[i].seconds, 4.5);
      EXPECT_LT(outcomes[i].seconds, 7.0);
    } else {
      // Not waiting for the 5 s budget. Reading 4096 bytes one at a time costs seconds under Wine
      // on a loaded machine, so those two only have to end before it.
      EXPECT_LT(outcomes[i].seconds, c.long_reply ? 4.9 : 2.5);
    }
    std::printf("%-40s %.3f s\n", c.name, outcomes[i].seconds);
  }
}

// The source connection dials source_port, or port + 1 when it is 0. Each peer must see the
// client's bytes, so the connection reached exactly that listener.
TEST(SourceConnection, DialsSourcePortOrPortPlusOne)
{
  testing_support::WinsockSession winsock;
  struct Case {
    const char *name;
    bool use_port_plus_one;
  };
  for (const Case c : {Case{"source_port 0 dials port + 1", true}, Case{"source_port dialled as given", false}}) {
    SCOPED_TRACE(c.name);
    FakePeer server({peer::accept(), peer::read_to_close()});
    radio::Settings settings = station(server.port());
    settings.port = 9;
    if (c.use_port_plus_one) {
      settings.port = server.port() - 1;
      settings.source_port = 0;
    }
    {
      std::atomic<bool> stop{false};
      radio::TcpConnection connection(stop);
      ASSERT_EQ(testing_support::error_message([&] { radio::connect_source(connection, settings); }), "");
      ASSERT_EQ(testing_support::error_message([&] { connection.send_all(c.name, std::strlen(c.name)); }), "");
    }
    server.join();
    EXPECT_EQ(server.failure(), "");
    EXPECT_EQ(server.received(), c.name);
  }
}

TEST(SourceHandshake, Stop)
{
  testing_support::WinsockSession winsock;
  {
    SCOPED_TRACE("stop while waiting for the reply");
    FakePeer server({peer::accept(), peer::read_to_close()});
    std::atomic<bool> stop{false};
    radio::TcpConnection connection(stop);
    radio::connect_source(connection, station(server.port()));
    testing_support::DelayedStop stopper(stop, 350ms);
    const std::string message =
        testing_support::error_message([&] { source_handshake(connection, station(server.port())); });
    const double after_stop = stopper.seconds_since_stop();
    EXPECT_EQ(message, kNoReply);
    EXPECT_LT(after_stop, 0.6);
    std::printf("handshake ended %.3f s after the stop\n", after_stop);
    connection.close();
    server.join();
    EXPECT_EQ(server.received(), kLogin);
  }
  {
    SCOPED_TRACE("stop before the login line");
    FakePeer server({peer::accept(), peer::read_to_close()});
    std::atomic<bool> stop{false};
    radio::TcpConnection connection(stop);
    radio::connect_source(connection, station(server.port()));
    stop = true;
    EXPECT_EQ(testing_support::error_message([&] { source_handshake(connection, station(server.port())); }),
              "停止しました。");
    connection.close();
    server.join();
    EXPECT_EQ(server.received(), "");
  }
}

} // namespace
