// The TCP transport against scripted loopback peers: name lookup, the connection budget, stop
// handling and the bounded send.
#include "net/tcp_connection.h"

#include "fake_peer.h"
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

// Sets a flag from another thread after a delay and remembers when; joined on destruction.
class DelayedStop {
public:
  DelayedStop(std::atomic<bool> &flag, std::chrono::milliseconds delay)
      : thread_([this, &flag, delay] {
          std::this_thread::sleep_for(delay);
          stopped_at_ = std::chrono::steady_clock::now();
          flag.store(true);
        })
  {
  }
  ~DelayedStop() { join(); }
  void join()
  {
    if (thread_.joinable())
      thread_.join();
  }
  // Seconds from the stop until now.
  double seconds_since_stop()
  {
    join();
    return seconds_since(stopped_at_);
  }

private:
  std::chrono::steady_clock::time_point stopped_at_;
  std::thread thread_;
};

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

// A label of 64 bytes is refused by the resolver before any query leaves the machine.
TEST_F(TcpConnectionTest, NameThatDoesNotResolve)
{
  radio::TcpConnection connection(stop);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(connect_message(connection, std::string(64, 'a') + ".test", 8001), kUnresolved);
  EXPECT_LT(seconds_since(start), 6.5);
  EXPECT_EQ(connection.socket, INVALID_SOCKET);

  EXPECT_EQ(connect_message(connection,
                            "bad\xff"
                            "host",
                            8001),
            "UTF-8文字列が不正です。");
}

TEST_F(TcpConnectionTest, RefusedEverywhereFailsWithoutWaitingOutTheBudget)
{
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "::1" : "127.0.0.1");
    radio::TcpConnection connection(stop);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connect_message(connection, ipv6 ? "::1" : "127.0.0.1", testing_support::closed_loopback_port(ipv6)),
              kNoConnection);
    const double took = seconds_since(start);
    EXPECT_LT(took, 1.0);
    EXPECT_EQ(connection.socket, INVALID_SOCKET);
    std::printf("refused after %.3f s\n", took);
  }
}

// A listener whose backlog is full never answers: the walk uses its whole 5 s.
TEST_F(TcpConnectionTest, UnansweredConnectUsesTheWholeBudget)
{
  PeerOptions options;
  options.full_backlog = true;
  FakePeer server({}, options);
  radio::TcpConnection connection(stop);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(connect_message(connection, "127.0.0.1", server.port()), kNoConnection);
  const double took = seconds_since(start);
  EXPECT_GE(took, 4.5);
  EXPECT_LT(took, 7.0);
  EXPECT_EQ(connection.socket, INVALID_SOCKET);
  std::printf("unanswered connect gave up after %.3f s\n", took);
}

TEST_F(TcpConnectionTest, StopDuringTheAddressWalk)
{
  PeerOptions options;
  options.full_backlog = true;
  FakePeer server({}, options);
  radio::TcpConnection connection(stop);
  DelayedStop stopper(stop, 300ms);
  EXPECT_EQ(connect_message(connection, "127.0.0.1", server.port()), kNoConnection);
  const double after_stop = stopper.seconds_since_stop();
  EXPECT_LT(after_stop, 0.6);
  EXPECT_EQ(connection.socket, INVALID_SOCKET);
  std::printf("walk ended %.3f s after the stop\n", after_stop);
}

// A stop seen once the lookup has ended wins over whatever the lookup gave, a failure included.
// (Under Wine every lookup here ends within milliseconds and a cancel does nothing, so a stop
// that arrives while a lookup hangs cannot be staged; the flag is set before connect.)
TEST_F(TcpConnectionTest, StopWinsOverTheLookupResult)
{
  FakePeer server({peer::accept(200ms)});
  for (const char *host : {"127.0.0.1", "localhost", "bad..name"}) {
    SCOPED_TRACE(host);
    stop = true;
    radio::TcpConnection connection(stop);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connect_message(connection, host, server.port()), kStopped);
    EXPECT_LT(seconds_since(start), 0.6);
    EXPECT_EQ(connection.socket, INVALID_SOCKET);
  }
  server.join();
  EXPECT_NE(server.failure(), "") << "nobody may have connected";
}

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
  FakePeer server({peer::accept(), peer::pause(300ms), peer::send("x"), peer::read_to_close()});
  radio::TcpConnection connection(stop);
  ASSERT_EQ(connect_message(connection, "127.0.0.1", server.port()), "");

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.wait_ready(false, start - 1s));
  EXPECT_FALSE(connection.wait_ready(false, start + 150ms)) << "nothing is sent for 300 ms";
  EXPECT_GE(seconds_since(start), 0.14);
  EXPECT_TRUE(connection.wait_ready(true, start + 1s));
  EXPECT_TRUE(connection.wait_ready(false, start + 5s));
  EXPECT_LT(seconds_since(start), 1.0);
  char byte = 0;
  EXPECT_EQ(recv(connection.socket, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'x');

  stop = true;
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection.wait_ready(true, start + 5s));
  EXPECT_LT(seconds_since(start), 0.1);
  connection.close();
  server.join();
  EXPECT_EQ(server.failure(), "");
}

} // namespace
