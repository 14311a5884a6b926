// SPDX-License-Identifier: GPL-2.0-or-later
// The metadata sender against scripted HTTP peers on loopback: the exact request bytes, the
// failed reply forms with the exact send_status, and the timing rules (200 ms passes, due time,
// source connection number, one send per title and connection, 5 s back-off, prompt stop).
#include "tidecall_version.h"
#include "plugin/metadata_relay.h"
#include "shoutcast/metadata_sender.h"

#include "fake_peer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::FakePeer;
using testing_support::PeerStep;
using testing_support::seconds_since;
using testing_support::wait_until;
namespace peer = testing_support::peer;

const char *const kSent = "曲名送信済み（HTTP 200）";
const char *const kNewerWaiting = "次の曲名を送信待ち";
const char *const kOk = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                        "<html><body><p>Metadata update successful</p></body></html>\r\n";
const char *const kForbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";

std::string failed(const std::string &message)
{
  return "送信エラー: " + message + " / 5秒後に再試行";
}

using peer::exchange;
using peer::exchanges;

size_t count_requests(const std::string &received)
{
  size_t n = 0;
  for (size_t at = received.find("GET /admin.cgi?"); at != std::string::npos;
       at = received.find("GET /admin.cgi?", at + 1))
    ++n;
  return n;
}

std::string expected_request(const std::string &path, int port)
{
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\nAccept-Encoding: identity\r\nUser-Agent: Tidecall/" TIDECALL_VERSION "\r\n\r\n";
}

class MetadataSenderTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    settings.host = "127.0.0.1";
    settings.password = "stream-secret";
    settings.sid = 1;
    // Nobody answers there: the relay's receiver posts no title of its own.
    settings.now_playing_port = testing_support::closed_loopback_port();
  }
  void start(const FakePeer &server)
  {
    settings.port = server.port();
    relay.start(settings, [this] { return connection.load(); });
  }
  std::string send_status() const { return relay.status_view().send_status; }
  bool wait_send_status(const std::string &text, std::chrono::milliseconds limit)
  {
    return wait_until([&] { return send_status() == text; }, limit);
  }

  testing_support::WinsockSession winsock;
  std::atomic<uint64_t> connection{1};
  radio::Settings settings;
  radio::MetadataRelay relay; // declared last: stopped before what its threads use goes away
};

// One update on the wire (the encodings are the pure table's): the exact request, the status
// line it leads to, and the whole status view after the relay's stop.
TEST_F(MetadataSenderTest, OneUpdateOnTheWireAndTheViewAfterStop)
{
  FakePeer server(exchange(kOk));
  settings.sid = 12;
  settings.metadata_password = "meta pass&x=1";
  start(server);
  relay.post_title("夜明け & B", 0);
  EXPECT_TRUE(wait_send_status(kSent, 5s)) << send_status();
  server.join();
  EXPECT_EQ(server.failure(), "");
  EXPECT_EQ(server.received(), expected_request("/admin.cgi?sid=12&mode=updinfo&pass=meta%20pass%26x%3D1"
                                                "&song=%E5%A4%9C%E6%98%8E%E3%81%91%20%26%20B",
                                                server.port()));
  relay.stop();
  const radio::MetadataRelay::StatusView view = relay.status_view();
  EXPECT_EQ(view.status, "OFF");
  EXPECT_EQ(view.pending_title, "");
  EXPECT_EQ(view.send_status, "") << "no sender line under \"Metadata: OFF\"";
}

// The reply forms through the network: one refusal in the body, one status other than 200, a
// close without a reply and a silence (the pure table judges every body and status).
TEST_F(MetadataSenderTest, FailedRepliesGiveTheirStatus)
{
  struct Case {
    const char *name;
    std::string reply; // empty: the peer closes without a reply
    bool silent;       // the peer neither answers nor closes
    std::string status;
  };
  const Case cases[] = {
      {"200 Invalid Password", "HTTP/1.0 200 OK\r\n\r\n<html>Invalid Password</html>", false,
       failed("SHOUTcastが更新を拒否しました。更新用パスワード・SIDを確認してください。")},
      {"401", "HTTP/1.0 401 Authentication Required\r\n\r\nYou need to authenticate", false,
       failed("HTTP 401：接続先・認証・サーバー設定を確認してください。")},
      {"close without a reply", "", false, failed("HTTP応答が途中で切れました。")},
      {"silence", "", true, failed("HTTP応答がタイムアウトしました。")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakePeer server(c.silent ? std::vector<PeerStep>{peer::accept(), peer::read_until("\r\n\r\n"), peer::pause(10s)}
                             : exchange(c.reply));
    start(server);
    const auto began = Clock::now();
    relay.post_title("T", 0);
    EXPECT_TRUE(wait_until([&] { return !send_status().empty(); }, 8s));
    EXPECT_EQ(send_status(), c.status);
    EXPECT_EQ(send_status().find(settings.password), std::string::npos);
    if (c.silent) {
      EXPECT_GE(seconds_since(began), 4.9);
      EXPECT_LT(seconds_since(began), 7.0);
    }
    EXPECT_EQ(count_requests(server.received()), 1u);
    relay.stop();
  }
}

TEST_F(MetadataSenderTest, NotSentBeforeItsDueTime)
{
  FakePeer server(exchange(kOk));
  start(server);
  const auto posted = Clock::now();
  relay.post_title("later", 3000);
  std::this_thread::sleep_for(2700ms);
  EXPECT_EQ(server.received(), "") << "sent after " << seconds_since(posted) << " s";
  ASSERT_TRUE(wait_until([&] { return !server.received().empty(); }, 3s));
  EXPECT_GE(seconds_since(posted), 3.0);
  EXPECT_TRUE(wait_send_status(kSent, 3s)) << send_status();
}

TEST_F(MetadataSenderTest, FollowsTheSourceConnectionNumber)
{
  FakePeer server(exchanges({exchange(kOk), exchange(kOk), {peer::accept(peer::kForever)}}));
  connection = 0;
  start(server);
  relay.post_title("song", 0);
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(server.received(), "") << "sent while the source was not connected";
  EXPECT_EQ(send_status(), "");

  // As soon as the source connects, the title goes out.
  const auto connected = Clock::now();
  connection = 1;
  ASSERT_TRUE(wait_send_status(kSent, 3s)) << send_status();
  EXPECT_LT(seconds_since(connected), 1.5);

  // Same title, same connection: never again, even when posted again.
  relay.post_title("song", 0);
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(count_requests(server.received()), 1u);

  // The source reconnected: the unchanged title is sent again without a new post.
  connection = 0;
  std::this_thread::sleep_for(300ms);
  connection = 2;
  ASSERT_TRUE(wait_until([&] { return count_requests(server.received()) == 2; }, 3s));
  const std::string one = expected_request("/admin.cgi?sid=1&mode=updinfo&pass=stream-secret&song=song", server.port());
  EXPECT_EQ(server.received(), one + one);
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(count_requests(server.received()), 2u);
}

TEST_F(MetadataSenderTest, NewerTitleDuringASendIsAnnouncedAndSentNext)
{
  FakePeer server(
      exchanges({{peer::accept(), peer::read_until("\r\n\r\n"), peer::pause(700ms), peer::send(kOk), peer::close()},
                 exchange(kOk)}));
  start(server);
  relay.post_title("first", 0);
  ASSERT_TRUE(wait_until([&] { return count_requests(server.received()) == 1; }, 3s));
  relay.post_title("second", 0);
  ASSERT_TRUE(wait_until([&] { return !send_status().empty(); }, 3s));
  EXPECT_EQ(send_status(), kNewerWaiting);
  ASSERT_TRUE(wait_until([&] { return count_requests(server.received()) == 2; }, 3s));
  EXPECT_NE(server.received().find("&song=second HTTP/1.1\r\n"), std::string::npos) << server.received();
  EXPECT_TRUE(wait_send_status(kSent, 3s)) << send_status();
}

TEST_F(MetadataSenderTest, AfterAFailureNothingIsTriedFor5Seconds)
{
  FakePeer server(exchanges({exchange(kForbidden), exchange(kOk)}));
  start(server);
  relay.post_title("first", 0);
  ASSERT_TRUE(wait_until([&] { return !send_status().empty(); }, 3s));
  const auto failed_at = Clock::now();
  EXPECT_EQ(send_status(), failed("HTTP 403：接続先・認証・サーバー設定を確認してください。"));
  relay.post_title("second", 0); // a new title does not cut the back-off short
  ASSERT_TRUE(wait_until([&] { return count_requests(server.received()) == 2; }, 8s));
  const double gap = seconds_since(failed_at);
  EXPECT_GE(gap, 4.7);
  EXPECT_LT(gap, 6.5);
  EXPECT_NE(server.received().find("&song=second HTTP/1.1\r\n"), std::string::npos) << server.received();
  EXPECT_TRUE(wait_send_status(kSent, 3s)) << send_status();
  std::printf("[measure] retry after a failure: %.2f s\n", gap);
}

// A context of our own, so that the thread's own writes to send_status can be seen after a stop
// (the relay's stop clears the line).
class RecordingContext final : public radio::MetadataSenderContext {
public:
  const std::atomic<bool> &stop_requested() const override { return stop; }
  const radio::Settings &settings() const override { return target; }
  radio::PendingTitle pending_title() const override { return {title, {}, title.empty() ? 0u : 1u}; }
  uint64_t current_connection() const override { return 1; }
  void set_send_status(const std::string &text) override
  {
    std::lock_guard<std::mutex> lock(mutex);
    statuses.push_back(text);
  }
  void set_send_status_unless_newer(uint64_t, const std::string &text, const std::string &) override
  {
    set_send_status(text);
  }
  bool wait_for_stop(int ms) override
  {
    {
      std::lock_guard<std::mutex> lock(mutex);
      waits.push_back(ms);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!stop && Clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    return stop;
  }

  std::atomic<bool> stop{false};
  std::string title = "title"; // set before the thread starts
  radio::Settings target;
  mutable std::mutex mutex;
  std::vector<std::string> statuses;
  std::vector<int> waits; // the milliseconds of every wait the thread asked for
};

// No title yet: nothing goes to the server and the sender's line stays empty, while the thread
// passes every 200 ms.
TEST_F(MetadataSenderTest, NoTitleYetSendsNothingAndPassesEvery200Ms)
{
  FakePeer server({peer::accept(peer::kForever), peer::read_to_close(10s)});
  RecordingContext context;
  context.title = "";
  context.target = settings;
  context.target.port = server.port();
  std::thread sender([&] { radio::run_metadata_sender(context); });
  std::this_thread::sleep_for(700ms);
  context.stop = true;
  sender.join();
  EXPECT_EQ(server.received(), "");
  std::lock_guard<std::mutex> lock(context.mutex);
  EXPECT_TRUE(context.statuses.empty()) << context.statuses.front();
  ASSERT_FALSE(context.waits.empty());
  for (int ms : context.waits)
    ASSERT_EQ(ms, 200) << "each pass waits 200 ms (" << context.waits.size() << " waits)";
}

TEST_F(MetadataSenderTest, StopDuringAnExchangeEndsPromptlyAndSilently)
{
  // The bare thread: stop flag set while the server keeps silent after the request.
  {
    FakePeer server({peer::accept(), peer::read_until("\r\n\r\n"), peer::read_to_close(10s)});
    RecordingContext context;
    context.target = settings;
    context.target.port = server.port();
    std::thread sender([&] { radio::run_metadata_sender(context); });
    ASSERT_TRUE(wait_until([&] { return count_requests(server.received()) == 1; }, 5s));
    std::this_thread::sleep_for(200ms); // well inside the exchange's wait for the reply
    const auto stop_at = Clock::now();
    context.stop = true;
    sender.join();
    const double took = seconds_since(stop_at);
    EXPECT_LT(took, 0.5); // one 100 ms wait slice, with room for a loaded machine
    server.join();
    EXPECT_EQ(server.failure(), ""); // the connection was closed, not left open
    std::lock_guard<std::mutex> lock(context.mutex);
    EXPECT_TRUE(context.statuses.empty()) << context.statuses.front();
    std::printf("[measure] sender thread ends %.0f ms after the stop flag (silent server)\n", took * 1000);
  }
  // Through the relay, as the Broadcaster stops it.
  {
    FakePeer server({peer::accept(), peer::read_until("\r\n\r\n"), peer::read_to_close(10s)});
    start(server);
    relay.post_title("title", 0);
    ASSERT_TRUE(wait_until([&] { return count_requests(server.received()) == 1; }, 5s));
    std::this_thread::sleep_for(200ms);
    const auto stop_at = Clock::now();
    relay.stop();
    const double took = seconds_since(stop_at);
    EXPECT_LT(took, 0.5); // one 100 ms wait slice, with room for a loaded machine
    EXPECT_EQ(relay.status_view().send_status, "");
    std::printf("[measure] relay stop returns %.0f ms after it was called (silent server)\n", took * 1000);
  }
}

} // namespace
