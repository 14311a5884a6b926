// SPDX-License-Identifier: GPL-2.0-or-later
// The TCP transport against scripted loopback peers: name lookup, the connection budget, stop
// handling and the bounded send.
#include "net/tcp_connection.h"

#include "case_name.h"
#include "delayed_stop.h"
#include "fake_peer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::DelayedStop;
using testing_support::FakePeer;
using testing_support::PeerOptions;
using testing_support::seconds_since;
namespace peer = testing_support::peer;

const char *const kStopped = "停止しました。";
const char *const kUnresolved = "サーバー名を解決できません。ホスト名・DNSを確認してください。";
const char *const kNoConnection = "接続できません。互換接続ポートとファイアウォールを確認してください。";
const char *const kSendStalled = "送信が停止しました。ネットワークまたはサーバーを確認してください。";

// The message connect raised, or "" when it connected.
std::string connect_message(radio::TcpConnection &connection, const std::string &host, int port)
{
  return testing_support::error_message([&] { connection.connect(host, port); });
}

std::string send_message(radio::TcpConnection &connection, const std::string &data)
{
  return testing_support::error_message([&] { connection.send_all(data.data(), data.size()); });
}

class TcpConnectionTest : public ::testing::Test {
protected:
  testing_support::WinsockSession winsock;
  std::atomic<bool> stop{false};
};

// IP literals of both families and a name go through the same lookup. The open socket is
// non-blocking (recv without data would block) and has SO_KEEPALIVE switched on.
TEST_F(TcpConnectionTest, ConnectsToLiteralsAndNamesNonBlockingWithKeepalive)
{
  struct Case {
    const char *host;
    bool ipv6;
  };
  for (const Case c : {Case{"127.0.0.1", false}, Case{"::1", true}, Case{"localhost", false}}) {
    SCOPED_TRACE(c.host);
    PeerOptions options;
    options.ipv6 = c.ipv6;
    FakePeer server({peer::accept(), peer::read_to_close()}, options);
    radio::TcpConnection connection(stop);
    ASSERT_EQ(connect_message(connection, c.host, server.port()), "");
    ASSERT_NE(connection.socket, INVALID_SOCKET);

    sockaddr_storage address{};
    int length = sizeof address;
    ASSERT_EQ(getpeername(connection.socket, reinterpret_cast<sockaddr *>(&address), &length), 0);
    EXPECT_EQ(address.ss_family, c.ipv6 ? AF_INET6 : AF_INET);

    char byte;
    EXPECT_EQ(recv(connection.socket, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    int keepalive = 0;
    length = sizeof keepalive;
    ASSERT_EQ(getsockopt(connection.socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char *>(&keepalive), &length),
              0);
    EXPECT_NE(keepalive, 0);

    connection.close();
    EXPECT_EQ(connection.socket, INVALID_SOCKET);
    server.join();
    EXPECT_EQ(server.failure(), "");
  }
}

// Every way a connect fails, one row each: what it dials, what listens there, whether a stop
// comes, the message, and how long the failure may take (counted from the stop when a stop comes
// during the call, else from the call).
enum class Listener {
  none,         // nobody: a fixed port the lookup never gets to use
  refusing,     // a closed loopback port of the row's family: refused at once
  full_backlog, // a listener whose backlog is full: the connect is never answered
  accepting,    // a listener that would accept (and must stay unreached)
};
enum class StopAt { never, before_the_call, after_300ms };

struct ConnectFailure {
  const char *name;
  std::string host;
  Listener listener;
  StopAt stop;
  const char *message;
  double at_least; // seconds
  double under;    // seconds
};

void PrintTo(const ConnectFailure &c, std::ostream *os)
{
  *os << c.name;
}

class ConnectFailureTest : public TcpConnectionTest, public ::testing::WithParamInterface<ConnectFailure> {};

TEST_P(ConnectFailureTest, FailsWithItsMessageInTime)
{
  const ConnectFailure &c = GetParam();
  std::unique_ptr<FakePeer> server;
  int port = 8001;
  if (c.listener == Listener::refusing) {
    port = testing_support::closed_loopback_port(c.host == "::1");
  } else if (c.listener == Listener::full_backlog) {
    PeerOptions options;
    options.full_backlog = true;
    server = std::make_unique<FakePeer>(std::vector<testing_support::PeerStep>{}, options);
    port = server->port();
  } else if (c.listener == Listener::accepting) {
    server = std::make_unique<FakePeer>(std::vector<testing_support::PeerStep>{peer::accept(200ms)});
    port = server->port();
  }
  if (c.stop == StopAt::before_the_call)
    stop = true;
  std::unique_ptr<DelayedStop> stopper;
  if (c.stop == StopAt::after_300ms)
    stopper = std::make_unique<DelayedStop>(stop, 300ms);

  radio::TcpConnection connection(stop);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(connect_message(connection, c.host, port), c.message);
  const double took = stopper ? stopper->seconds_since_stop() : seconds_since(start);
  EXPECT_GE(took, c.at_least);
  EXPECT_LT(took, c.under);
  EXPECT_EQ(connection.socket, INVALID_SOCKET);
  std::printf("%s: failed after %.3f s\n", c.name, took);
  if (c.listener == Listener::accepting) {
    server->join();
    EXPECT_NE(server->failure(), "") << "nobody may have connected";
  }
}

// (Under Wine every lookup here ends within milliseconds and a cancel does nothing, so a stop
// that arrives while a lookup hangs cannot be staged: the stop rows that test the lookup set the
// flag before connect, and a stop seen once the lookup has ended wins over whatever it gave, a
// failure included.)
const ConnectFailure kConnectFailures[] = {
    // A label of 64 bytes is refused by the resolver before any query leaves the machine.
    {"NameThatDoesNotResolve", std::string(64, 'a') + ".test", Listener::none, StopAt::never, kUnresolved, 0, 6.5},
    {"NameThatIsNotUtf8",
     "bad\xff"
     "host",
     Listener::none, StopAt::never, "UTF-8文字列が不正です。", 0, 6.5},
    // Refused everywhere fails without waiting out the budget.
    {"RefusedOnIpv4", "127.0.0.1", Listener::refusing, StopAt::never, kNoConnection, 0, 1.0},
    {"RefusedOnIpv6", "::1", Listener::refusing, StopAt::never, kNoConnection, 0, 1.0},
    // Unanswered, the walk uses its whole 5 s.
    {"UnansweredUsesTheWholeBudget", "127.0.0.1", Listener::full_backlog, StopAt::never, kNoConnection, 4.5, 7.0},
    {"StopDuringTheAddressWalk", "127.0.0.1", Listener::full_backlog, StopAt::after_300ms, kNoConnection, 0, 0.6},
    {"StopWinsOverALiteral", "127.0.0.1", Listener::accepting, StopAt::before_the_call, kStopped, 0, 0.6},
    {"StopWinsOverAName", "localhost", Listener::accepting, StopAt::before_the_call, kStopped, 0, 0.6},
    {"StopWinsOverALookupFailure", "bad..name", Listener::accepting, StopAt::before_the_call, kStopped, 0, 0.6},
};

INSTANTIATE_TEST_SUITE_P(Connect, ConnectFailureTest, ::testing::ValuesIn(kConnectFailures),
                         testing_support::CaseName());

TEST_F(TcpConnectionTest, SendAllWithNothingToSendOrAStop)
{
  FakePeer server({peer::accept(), peer::read_to_close()});
  radio::TcpConnection connection(stop);
  ASSERT_EQ(connect_message(connection, "127.0.0.1", server.port()), "");
  stop = true;
  EXPECT_NO_THROW(connection.send_all(nullptr, 0));
  EXPECT_EQ(send_message(connection, "never sent"), kStopped);
  EXPECT_NE(connection.socket, INVALID_SOCKET) << "a failed send leaves the socket to its owner";
  connection.close();
  server.join();
  EXPECT_EQ(server.failure(), "");
  EXPECT_EQ(server.received(), "");
}

// Small buffers on both ends: a peer that stops reading backs the sender up at once.
class StalledPeerTest : public TcpConnectionTest {
protected:
  void SetUp() override
  {
    PeerOptions options;
    options.receive_buffer = 4096;
    server = std::make_unique<FakePeer>(std::vector<testing_support::PeerStep>{peer::accept(), peer::pause()}, options);
    ASSERT_EQ(connect_message(connection, "127.0.0.1", server->port()), "");
    int size = 4096;
    setsockopt(connection.socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&size), sizeof size);
  }
  std::unique_ptr<FakePeer> server;
  radio::TcpConnection connection{stop};
  const std::string payload = std::string(8 << 20, 'x');
};

TEST_F(StalledPeerTest, SendGivesUpAfterThreeSeconds)
{
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(send_message(connection, payload), kSendStalled);
  const double took = seconds_since(start);
  EXPECT_GE(took, 2.9);
  EXPECT_LT(took, 4.5);
  std::printf("stalled send gave up after %.3f s\n", took);
}

// The 3 s count from the start of the call, however many bytes go out meanwhile: a peer that
// keeps taking a little every half second does not extend them.
TEST_F(TcpConnectionTest, SendBudgetIsNotRenewedByProgress)
{
  PeerOptions options;
  options.receive_buffer = 4096;
  FakePeer sipper({peer::accept(), peer::sip(4096, 500ms, 10s), peer::close()}, options);
  radio::TcpConnection connection(stop);
  ASSERT_EQ(connect_message(connection, "127.0.0.1", sipper.port()), "");
  int size = 4096;
  setsockopt(connection.socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&size), sizeof size);
  const std::string payload(8 << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(send_message(connection, payload), kSendStalled);
  const double took = seconds_since(start);
  EXPECT_GE(took, 2.9);
  EXPECT_LT(took, 4.5);
  connection.close();
  sipper.join();
  EXPECT_EQ(sipper.failure(), "");
  EXPECT_GT(sipper.received().size(), 0u) << "the peer took nothing: this is the stalled case, not a slow one";
}

TEST_F(StalledPeerTest, StopDuringASend)
{
  DelayedStop stopper(stop, 300ms);
  EXPECT_EQ(send_message(connection, payload), kSendStalled);
  const double after_stop = stopper.seconds_since_stop();
  EXPECT_LT(after_stop, 0.6);
  std::printf("send ended %.3f s after the stop\n", after_stop);
}

TEST_F(TcpConnectionTest, WaitReadyReportsDataDeadlineAndStop)
{
  // The peer's pause runs from its accept, before `start`: long enough that a stalled test thread
  // still waits its 150 ms before the byte comes.
  FakePeer server({peer::accept(), peer::pause(1000ms), peer::send("x"), peer::read_to_close()});
  radio::TcpConnection connection(stop);
  ASSERT_EQ(connect_message(connection, "127.0.0.1", server.port()), "");

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.wait_ready(false, start - 1s));
  EXPECT_FALSE(connection.wait_ready(false, start + 150ms)) << "nothing is sent for 1 s";
  EXPECT_GE(seconds_since(start), 0.14);
  EXPECT_TRUE(connection.wait_ready(true, start + 1s));
  EXPECT_TRUE(connection.wait_ready(false, start + 5s));
  EXPECT_LT(seconds_since(start), 3.0);
  char byte = 0;
  EXPECT_EQ(recv(connection.socket, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'x');

  stop = true;
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.wait_ready(true, start + 5s));
  EXPECT_LT(seconds_since(start), 0.5) << "a stop ends the wait at once, not at its 5 s";
  connection.close();
  server.join();
  EXPECT_EQ(server.failure(), "");
}

} // namespace
