// SPDX-License-Identifier: GPL-2.0-or-later
// An Icecast server of a broadcast, through its sender, beside a SHOUTcast main server that streams
// on: each answer of a scripted Icecast gives its status text and its course (that server's sender
// ends, or it waits its back-off and connects again), no byte of audio follows a refusal, and
// neither the password nor the Basic credentials show in any text.
#include "icecast/icecast_request.h"
#include "icecast/icecast_texts.h"
#include "stream_common.h"

#include <gtest/gtest.h>

#include <memory>

namespace stream_test {
namespace {

using testing_support::FakePeer;
using testing_support::PeerStep;
using testing_support::WinsockSession;
namespace text = radio::icecast_text;

const std::string kPassword = "ice:s3cret";

// The text of a refusal with `status`; `key` words what follows the status.
std::string http(int status, const char *key)
{
  return "HTTP " + std::to_string(status) + radio::text(key);
}

struct AnswerRow {
  const char *name;
  std::string answer; // to the PUT, then the connection closes
  int status;         // 0: the text has no status before it
  const char *key;    // the locale key of the text
  bool stops;         // true: the server's sender ends; false: it connects again and streams
};

void PrintTo(const AnswerRow &row, std::ostream *os)
{
  *os << row.name;
}

class IcecastAnswer : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(IcecastAnswer, ThroughTheSender)
{
  const AnswerRow &row = GetParam();
  WinsockSession winsock;
  FakePeer main_peer(accepting_login() + std::vector<PeerStep>{peer::read_to_close(40s)});
  // The refusal; then, for a retry, a go-ahead on the next connection and the stream.
  FakePeer icecast(std::vector<PeerStep>{peer::accept(), peer::read_until("\r\n\r\n"), peer::send(row.answer),
                                         peer::close(), peer::accept(), peer::read_until("\r\n\r\n"),
                                         peer::send("HTTP/1.1 100 Continue\r\n\r\n"), peer::read_to_close(40s)});
  play_sine();
  radio::Settings settings = peer_settings(main_peer.port(), 128);
  settings.port = testing_support::closed_loopback_port();
  radio::ServerSettings server;
  server.kind = radio::ServerKind::icecast;
  server.host = "127.0.0.1";
  server.port = icecast.port();
  server.mount = "/live";
  server.password = kPassword;
  server.bitrate = 128;
  server.titles = false;
  settings.servers = {server};
  Broadcast broadcast;
  broadcast.start(settings, real_lame(), scaled_timing(500)); // back-off 2 s waits 1 s
  radio::Broadcaster &b = broadcast.b();
  radio::OtherServer &ice = *b.others[0];

  const std::string message = row.status ? http(row.status, row.key) : radio::text(row.key);
  const std::string expected = row.stops ? "エラー: " + message : retry(message, 2);
  std::string status;
  EXPECT_TRUE(testing_support::wait_until([&] { return (status = ice.stream.status_text()) == expected; }, 10s))
      << status;
  if (row.stops) {
    EXPECT_TRUE(testing_support::wait_until([&] { return ice.sender->ended(); }, 5s));
    std::this_thread::sleep_for(1500ms); // longer than the scaled back-off: no second attempt
    EXPECT_EQ(ice.stream.connect_attempts, 1u);
  } else {
    EXPECT_TRUE(testing_support::wait_until([&] { return ice.stream.bytes_sent > 16000; }, 10s))
        << ice.stream.status_text();
    EXPECT_EQ(ice.stream.connections, 1u);
  }
  // The main server streamed on, on its first connection.
  EXPECT_EQ(b.status_text(), "配信中（MP3 / 128 kbps / トラック 1）");
  EXPECT_EQ(b.stream.connect_attempts, 1u);
  broadcast.stop();
  icecast.join();

  // The first connection got the request and nothing after it.
  const std::string wire = icecast.received();
  const std::string put = radio::build_icecast_put(ice.settings.icecast_target());
  EXPECT_EQ(wire.substr(0, put.size()), put);
  if (row.stops) {
    EXPECT_EQ(wire.size(), put.size()) << "bytes after a refusal";
  }
  const std::string credentials = radio::icecast_authorization(ice.settings.icecast_target()).substr(6);
  for (const std::string &seen : {status, ice.sender->error()}) {
    EXPECT_EQ(seen.find(kPassword), std::string::npos);
    EXPECT_EQ(seen.find(credentials), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IcecastAnswer,
    ::testing::Values(
        AnswerRow{"Unauthorized", "HTTP/1.0 401 Authentication Required\r\n\r\nYou need to authenticate\r\n", 401,
                  text::kUnauthorized, true},
        AnswerRow{"BadRequest", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", 400, text::kBadRequest, true},
        AnswerRow{"UnsupportedType", "HTTP/1.1 415 Unsupported Media Type\r\nContent-Length: 0\r\n\r\n", 415,
                  text::kUnsupportedType, true},
        AnswerRow{"MountInUse", "HTTP/1.0 403 Forbidden\r\nContent-Length: 17\r\n\r\nMountpoint in use", 403,
                  text::kMountInUse, false},
        AnswerRow{"Conflict", "HTTP/1.1 409 Conflict\r\nContent-Length: 0\r\n\r\n", 409, text::kMountInUse, false},
        AnswerRow{"TooMany", "HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\n\r\n", 429,
                  text::kTooManyConnections, false},
        AnswerRow{"Full", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", 503, text::kServerFull,
                  false},
        AnswerRow{"Garbage", "ICY 200 OK\r\n\r\n", 0, text::kGarbage, false}),
    [](const ::testing::TestParamInfo<AnswerRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace stream_test
