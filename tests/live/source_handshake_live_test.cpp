// SPDX-License-Identifier: GPL-2.0-or-later
// Our source login against a real SHOUTcast-compatible server (Icecast 2 in compatible mode,
// started by the CTest fixture; see tests/fixtures/README.md).
#include "shoutcast/source_handshake.h"

#include "fake_peer.h"
#include "plain_http.h"
#include "test_support.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;

class IcecastHandshake : public ::testing::Test {
protected:
  void SetUp() override
  {
    env = testing_support::read_env_file("TIDECALL_ICECAST_ENV");
    ASSERT_FALSE(env["ICECAST_PORT"].empty()) << "no running Icecast: TIDECALL_ICECAST_ENV names no env file";
  }

  radio::Settings settings()
  {
    radio::Settings s;
    s.host = env["ICECAST_HOST"];
    s.port = std::stoi(env["ICECAST_PORT"]);
    s.source_port = 0; // the compatible port, port + 1
    s.password = env["ICECAST_PASSWORD"];
    s.sid = std::stoi(env["ICECAST_SID"]);
    s.station = "Tidecall テスト局";
    s.url = "http://radio.example/";
    s.bitrate = 256;
    return s;
  }

  // The whole answer to a plain GET of /status-json.xsl on the server's HTTP port.
  std::string status_json()
  {
    return testing_support::plain_http_get(env["ICECAST_HOST"], std::stoi(env["ICECAST_PORT"]), "/status-json.xsl");
  }

  testing_support::WinsockSession winsock;
  std::map<std::string, std::string> env;
  std::atomic<bool> stop{false};
};

TEST_F(IcecastHandshake, AcceptedAndAnnouncedInTheStatus)
{
  radio::TcpConnection connection(stop);
  radio::connect_source(connection, settings());
  ASSERT_NO_THROW(radio::source_handshake(connection, settings()));

  std::string status;
  const bool announced = testing_support::wait_until(
      [&] {
        status = status_json();
        return status.find("\"server_name\":\"Tidecall テスト局\"") != std::string::npos;
      },
      3000ms);
  EXPECT_TRUE(announced) << status;
  EXPECT_NE(status.find("\"bitrate\":256"), std::string::npos) << status;
  EXPECT_NE(status.find("\"genre\":\"Various\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"server_type\":\"audio/mpeg\""), std::string::npos) << status;
}

// The server compares the whole login line, so a wrong Stream ID fails like a wrong password:
// it closes without a word.
TEST_F(IcecastHandshake, WrongPasswordOrStreamIdIsRefused)
{
  struct Case {
    const char *name;
    std::string password;
    int sid;
  };
  for (const Case &c : {Case{"wrong password", "wrong", 1}, Case{"wrong Stream ID", env["ICECAST_PASSWORD"], 2}}) {
    SCOPED_TRACE(c.name);
    radio::Settings s = settings();
    s.password = c.password;
    s.sid = c.sid;
    radio::TcpConnection connection(stop);
    radio::connect_source(connection, s);
    const auto start = std::chrono::steady_clock::now();
    try {
      radio::source_handshake(connection, s);
      ADD_FAILURE() << "the server accepted a wrong login";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "認証時に接続が切れました。パスワード・Stream IDを確認してください。");
    }
    EXPECT_LT(testing_support::seconds_since(start), 2.0);
  }
}

} // namespace
