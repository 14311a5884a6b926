// SPDX-License-Identifier: GPL-2.0-or-later
// Titles to several servers: each server with titles on gets the title from a sender of its own,
// with its own Stream ID and password, and again after its own reconnection only.
#include "plugin/metadata_relay.h"

#include "fake_peer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using testing_support::wait_until;
namespace peer = testing_support::peer;

const std::string kOk = "HTTP/1.0 200 OK\r\n\r\nMetadata update successful";

radio::Settings server_at(int port, int sid, const std::string &password)
{
  radio::Settings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.sid = sid;
  s.password = password;
  s.metadata_enabled = true;
  return s;
}

size_t count_of(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST(OtherTitles, EachServerGetsTheTitleAndAgainAfterItsOwnReconnection)
{
  testing_support::WinsockSession winsock;
  // The main server answers one update; the other server two (before and after its reconnection).
  testing_support::FakePeer main_admin(peer::exchange(kOk));
  testing_support::FakePeer other_admin(peer::exchanges({peer::exchange(kOk), peer::exchange(kOk)}));
  std::atomic<uint64_t> main_connection{1}, other_connection{1};

  radio::MetadataRelay relay;
  std::vector<radio::MetadataRelay::TitleTarget> others{
      {server_at(other_admin.port(), 2, "other-pass"), [&] { return other_connection.load(); }, {}}};
  relay.start(
      server_at(main_admin.port(), 1, "main-pass"), [&] { return main_connection.load(); }, std::move(others),
      [](radio::NowPlayingReceiverContext &context) {
        while (!context.wait_for_stop(1000)) {
        }
      });
  relay.post_title("潮騒 & 波", 0);

  const std::string song = "&song=%E6%BD%AE%E9%A8%92%20%26%20%E6%B3%A2";
  ASSERT_TRUE(wait_until([&] { return count_of(other_admin.received(), song) == 1; }, 5s)) << other_admin.received();
  ASSERT_TRUE(wait_until([&] { return count_of(main_admin.received(), song) == 1; }, 5s)) << main_admin.received();
  EXPECT_NE(main_admin.received().find("GET /admin.cgi?sid=1&mode=updinfo&pass=main-pass" + song), std::string::npos);
  EXPECT_NE(other_admin.received().find("GET /admin.cgi?sid=2&mode=updinfo&pass=other-pass" + song), std::string::npos);
  EXPECT_TRUE(wait_until([&] { return relay.other_send_status(0) == "曲名送信済み（HTTP 200）"; }, 2s));

  // Only the other server reconnects: only it gets the same title again.
  other_connection = 2;
  EXPECT_TRUE(wait_until([&] { return count_of(other_admin.received(), song) == 2; }, 5s)) << other_admin.received();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(count_of(main_admin.received(), song), 1u);
  relay.stop();
  main_admin.join();
  other_admin.join();
  EXPECT_EQ(main_admin.failure(), "");
  EXPECT_EQ(other_admin.failure(), "");
  EXPECT_EQ(relay.other_send_status(0), "") << "the other senders end with the relay";
}

} // namespace
