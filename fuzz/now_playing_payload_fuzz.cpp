// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: feeds arbitrary poll payloads to radio::NowPlayingClient::handle_payload
// (splitting at 0x1E, packet dispatch, event JSON, title extraction) and checks what must hold
// whatever the application sends.
//
// Input layout: byte 0 bit 0 says whether the client has already answered the connect
// acknowledgement; the rest is the payload.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "nowplaying/now_playing_client.h"
#include "nowplaying/now_playing_protocol.h"

namespace {

const char *const kMessages[] = {
    "Now Playingとの接続が切れました。",
    "Now Playingの設定が変わりました。再接続します。",
    "MetadataのJSON応答が不正です。",
    "曲名が長すぎるか、使用できない文字を含みます。",
};

void require(bool condition, const char *what)
{
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Bytes are compared as unsigned so that UTF-8 text passes: 0xE3 in a signed char is -29 and would
// count as below 0x20. The empty check comes first because front() and back() need at least one
// character.
bool clean_title(const std::string &title)
{
  if (title.empty() || title.size() > 2048)
    return false;
  for (char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      return false;
  }
  return title.front() != ' ' && title.back() != ' ';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  // Without this, data[0] would be read past the end and size - 1 would wrap around to a huge
  // length.
  if (size == 0)
    return 0;
  // The other seven bits of the byte have no effect.
  const bool subscribed = (data[0] & 1) != 0;
  const std::string payload(reinterpret_cast<const char *>(data + 1), size - 1);

  std::size_t posts = 0;
  std::size_t titles = 0;
  radio::NowPlayingClient client(
      [&](const radio::Endpoint &, const std::string &method, const std::string &path, const std::string &body,
          int timeout) {
        require(method == "POST", "only posts between polls");
        require(path == "/socket.io/?EIO=4&transport=polling&sid=S", "posts go to the session");
        require(timeout == 5, "posts time out after 5 s");
        // A leading 3 is enough for a pong, whatever follows it; an event must begin with 42 and
        // an opening bracket.
        require(!body.empty() && (body[0] == '3' || body.compare(0, 3, "42[") == 0), "a pong or an event");
        ++posts;
        return radio::HttpReply{200, "ok"};
      },
      [&](const std::string &title, std::int32_t delay_ms) {
        require(clean_title(title), "titles are trimmed, clean and at most 2048 bytes");
        require(delay_ms == 1500, "the configured delay");
        ++titles;
      });
  // Sets by hand the state a session needs, so handle_payload runs without connect. The id S and
  // the delay 1500 are the values the callbacks above expect.
  client.session_id = "S";
  client.client_id = "obs-c1";
  client.track_update_delay_ms = 1500;
  client.subscribed = subscribed;

  // The catch does not return, so the checks below also hold for the posts and titles made before
  // an error.
  try {
    client.handle_payload(payload);
  } catch (const std::runtime_error &e) {
    bool known = false;
    for (const char *message : kMessages)
      known = known || std::string(e.what()) == message;
    require(known, "errors carry one of the client's messages");
  }
  const std::size_t packets = radio::split_payload(payload).size();
  // A payload of three packets, for example, allows four posts and titles together. The extra one
  // is allowed even when the client starts subscribed.
  require(posts + titles <= packets + 1, "at most one answer per packet (two for the first acknowledgement)");
  // Starting subscribed, the flag must still be set, even after an error; starting unsubscribed,
  // either value passes.
  require(client.subscribed || !subscribed, "a subscription is never undone");
  return 0;
}
