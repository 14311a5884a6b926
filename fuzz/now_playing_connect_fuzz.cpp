// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: radio::NowPlayingClient::connect with arbitrary replies to the configuration
// request and the Socket.IO handshake (configuration JSON, remote address and port from JSON,
// update delay, session id, poll time-out). Whatever the application answers, connect either
// fails with one of the known messages or leaves a session whose values are all in range, and
// it only ever speaks to the configured endpoint or a valid remote one.
//
// Input layout (FuzzedDataProvider): configuration status and body, handshake status, then the
// rest as the handshake body.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "net/percent_encoding.h"
#include "nowplaying/now_playing_client.h"
#include "nowplaying/now_playing_protocol.h"

namespace {

// These fixed texts are matched whole, so rewording one in the client makes this target abort
// until the list follows. Messages that carry an HTTP status are built in known_message instead.
const char *const kMessages[] = {
    "Now Playingの設定応答が不正です。", "Now PlayingのSocket.IO接続に失敗しました。",
    "MetadataのJSON応答が不正です。",    "Now Playingのポート番号が不正です。",
    "Now Playingの接続IDが不正です。",   "Now Playingの接続先が不正です。",
};

// Aborts rather than throws: checks in the transport callback run inside connect, where a thrown
// std::runtime_error could be taken for a failed connect.
void require(bool condition, const char *what)
{
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Both statuses are tried because the message alone does not tell which request failed.
bool known_message(const std::string &message, std::int32_t config_status, std::int32_t open_status)
{
  for (const char *known : kMessages)
    if (message == known)
      return true;
  for (std::int32_t status : {config_status, open_status})
    if (message == "HTTP " + std::to_string(status) + "：接続先・認証・サーバー設定を確認してください。")
      return true;
  return false;
}

// Seven of the eight drawn values give 200, so most inputs get past the status checks to the body
// parsing. Exhausted input draws 0 and then the lower bound, which makes the status 100.
std::int32_t status(FuzzedDataProvider &input)
{
  return input.ConsumeIntegralInRange<int>(0, 7) != 0 ? 200 : input.ConsumeIntegralInRange<std::int32_t>(100, 599);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  FuzzedDataProvider input(data, size);
  // The order of these reads fixes the input layout; changing it gives saved corpus inputs another
  // meaning.
  const std::int32_t config_status = status(input);
  const std::string config_body = input.ConsumeRandomLengthString(4096);
  const std::int32_t open_status = status(input);
  const std::string open_body = input.ConsumeRemainingBytesAsString();

  const radio::Endpoint configured{"127.0.0.1", 9000};
  int requests = 0;
  // Holds the configured endpoint until the second request replaces it with the one connect chose.
  radio::Endpoint remote = configured;
  // The callback captures client while it is still being constructed; that works because
  // session_id is read only on the third request, during connect.
  radio::NowPlayingClient client(
      [&](const radio::Endpoint &to, const std::string &method, const std::string &path, const std::string &body,
          int timeout) {
        require(timeout == radio::now_playing::kRequestTimeoutSeconds, "connect's requests time out after 5 s");
        // The switch sees the count before the increment: the requests arrive as 0, 1 and 2, and
        // the counter stands at 3 after a full connect.
        switch (requests++) {
        case 0:
          require(to.host == configured.host && to.port == configured.port, "the configuration comes from the setting");
          require(method == "GET" && path == radio::now_playing::kConfigPath && body.empty(), "GET /config");
          return radio::HttpReply{config_status, config_body};
        case 1:
          require(!to.host.empty() && to.port >= 1 && to.port <= 65535, "the session goes to a valid endpoint");
          require(method == "GET" && path == radio::now_playing::kHandshakePath && body.empty(), "the handshake");
          // The reference for the rest of the session: the POST and the endpoint kept after
          // connect are both compared with it.
          remote = to;
          return radio::HttpReply{open_status, open_body};
        case 2:
          require(to.host == remote.host && to.port == remote.port, "the session stays where it was opened");
          require(method == "POST" && body == "40", "the namespace connect follows the handshake");
          // Reads the id from the client itself, so connect has to store session_id before it
          // sends this POST.
          require(path == radio::now_playing::kSessionPathPrefix + radio::percent_encode(client.session_id),
                  "posts go to the session, its id encoded");
          return radio::HttpReply{200, "ok"};
        default:
          require(false, "connect makes three requests at most");
          // Not reached, since require aborts first; it only gives this branch a return value.
          return radio::HttpReply{};
        }
      },
      [](const std::string &, std::int32_t) { require(false, "connect delivers no title"); });

  // Only std::runtime_error is an accepted failure; another exception type leaves the target and
  // ends the run as a crash.
  try {
    client.connect(configured, "obs-c1");
  } catch (const std::runtime_error &e) {
    require(known_message(e.what(), config_status, open_status), "errors carry one of the client's messages");
    require(!client.subscribed, "a failed connect leaves no subscription");
    // The request count is not checked here, because a failure may come after any of the replies.
    return 0;
  }
  require(requests == 3, "a connect makes exactly three requests");
  require(client.endpoint.host == remote.host && client.endpoint.port == remote.port, "the session endpoint is kept");
  require(!client.session_id.empty() && client.session_id.size() <= radio::now_playing::kMaxSessionIdBytes,
          "a session id of 1 to 256 bytes");
  require(client.poll_timeout_s >= 10 && client.poll_timeout_s <= 120, "poll time-out 10 to 120 s");
  require(client.track_update_delay_ms >= 0 && client.track_update_delay_ms <= 300000, "update delay 0 to 300 s");
  require(!client.subscribed, "the subscription waits for the acknowledgement");
  return 0;
}
