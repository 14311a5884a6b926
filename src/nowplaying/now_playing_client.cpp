// SPDX-License-Identifier: GPL-2.0-or-later
#include "nowplaying/now_playing_client.h"

#include "locale/text_error.h"

#include "net/endpoint.h"
#include "net/http_status_check.h"
#include "net/percent_encoding.h"
#include "nowplaying/now_playing_protocol.h"
#include "nowplaying/track_title.h"

#include <stdexcept>
#include <utility>

namespace radio {

namespace {

// None of these errors is caught in this class. Each leaves connect or poll and ends the session,
// and the receiver loop then shows its message and waits before a new attempt.
const char *const kBadConfig = "NowPlaying.BadConfig";
const char *const kOpenFailed = "NowPlaying.OpenFailed";
const char *const kDisconnected = "NowPlaying.Disconnected";
const char *const kReload = "NowPlaying.Reload";

bool starts_with(std::string_view text, std::string_view prefix)
{
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

NowPlayingClient::NowPlayingClient(HttpTransport transport_, TitleCallback on_title_)
    : transport(std::move(transport_)), on_title(std::move(on_title_))
{
}

void NowPlayingClient::connect(const Endpoint &configured, const std::string &id)
{
  endpoint = configured;
  client_id = id;
  // Cleared so that the first "40" of this session subscribes.
  subscribed = false;
  session_id.clear();

  const Json config = parse_json(
      require_http_ok(transport(endpoint, "GET", now_playing::kConfigPath, "", now_playing::kRequestTimeoutSeconds)));
  if (!config.is_object())
    throw TextError(kBadConfig);
  // The qualifier is needed: inside the class the plain name finds the field, not the function.
  track_update_delay_ms = radio::track_update_delay_ms(config);
  // The session methods read `endpoint` on every request, so replacing it here moves the
  // handshake, the polls and the posts together.
  if (config["appType"].string_value() == "streaming") {
    const Json remote = config["nowPlayingRemote"];
    const int port = port_from_json(remote["port"]);
    endpoint = make_endpoint(remote["address"].string_value(), port);
  }

  const std::string open =
      require_http_ok(transport(endpoint, "GET", now_playing::kHandshakePath, "", now_playing::kRequestTimeoutSeconds));
  if (open.empty() || open[0] != '0')
    throw TextError(kOpenFailed);
  // The '0' is the Engine.IO open type and the rest is its JSON, as in 0{"sid":"abc"}.
  const Json handshake = parse_json(open.substr(1));
  session_id = session_id_from(handshake);
  poll_timeout_s = poll_timeout_seconds(handshake);

  // Needs session_id, which is part of the request path. The acknowledgement arrives in a later
  // poll.
  post("40");
}

void NowPlayingClient::poll()
{
  handle_payload(require_http_ok(transport(endpoint, "GET", session_path(), "", poll_timeout_s)));
}

void NowPlayingClient::post(const std::string &packet)
{
  require_http_ok(transport(endpoint, "POST", session_path(), packet, now_playing::kRequestTimeoutSeconds));
}

void NowPlayingClient::handle_payload(const std::string &payload)
{
  for (std::string_view packet : split_payload(payload))
    handle_packet(packet);
}

void NowPlayingClient::deliver_track(const Json &track)
{
  const std::string title = track_title(track);
  if (!title.empty())
    on_title(title, track_update_delay_ms);
}

std::string NowPlayingClient::session_path() const
{
  // session_id_from checks only the length, so encoding keeps a byte such as '&' from ending the
  // parameter.
  return now_playing::kSessionPathPrefix + percent_encode(session_id);
}

void NowPlayingClient::handle_packet(std::string_view packet)
{
  // Reading packet[0] relies on split_payload leaving out empty packets.
  if (packet[0] == '2') {
    // Engine.IO ping: the pong carries the same data.
    post("3" + std::string(packet.substr(1)));
  } else if (packet[0] == '1' || starts_with(packet, "41") || starts_with(packet, "44")) {
    // '1' is the Engine.IO close, "41" the Socket.IO disconnect and "44" the connect error.
    throw TextError(kDisconnected);
  } else if (starts_with(packet, "40")) {
    // A repeated acknowledgement is ignored, so the two subscription events are sent once per
    // session.
    if (!subscribed) {
      subscribed = true;
      post(receiver_id_packet());
      post(current_track_request_packet(client_id));
    }
  } else if (starts_with(packet, "42")) {
    handle_event(std::string(packet.substr(2)));
  }
  // Anything else ("3", "6", "43…", a lone "4", …) means nothing to this client.
}

void NowPlayingClient::handle_event(const std::string &json)
{
  const Json event = parse_json(json);
  // An event without an argument is skipped, not treated as an error.
  if (!event.is_array() || event.array_items().size() < 2)
    return;
  // The string belongs to the document that `event` keeps alive, so the reference outlasts the
  // temporary element.
  const std::string &name = event[0].string_value();
  // A change carries its track as the first argument. The answer to the request made on
  // subscribing is an event named by client_id, with the track under "result".
  if (name == "trackUpdate")
    deliver_track(event[1]["args"][0]);
  else if (name == client_id)
    deliver_track(event[1]["result"]);
  else if (name == "reload")
    throw TextError(kReload);
}

} // namespace radio
