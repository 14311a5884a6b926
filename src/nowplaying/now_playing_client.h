// SPDX-License-Identifier: GPL-2.0-or-later
// The client of the Now Playing application for one connection attempt: asks the application
// for its configuration, opens an Engine.IO session (protocol 4, HTTP long-polling), joins the
// default Socket.IO namespace, subscribes to track changes and turns each track into a title.
//
// Every request goes through the HttpTransport it was given (one connection per request); the
// client adds no networking of its own and no Windows header, so it also builds natively.
//
// Threads: one client belongs to one thread (the Now Playing receiver thread) for its whole
// life; nothing in it is shared or locked. Every operation that talks to the application blocks
// that thread for at most its time-out (5 s for /config, the handshake and each POST;
// poll_timeout_s for a poll); a stop ends the exchange early through the transport.
//
// Errors: every failure raises std::runtime_error with the Japanese message for the user, and
// the session is then over: the caller drops the client and makes a new one for the next
// attempt.
#pragma once

#include "net/http_types.h"
#include "nowplaying/json_value.h"

#include <cstdint>
#include <functional>
#include <string>

namespace radio {

// Receives each title (UTF-8) and the delay in milliseconds the application asks for before
// announcing it. May raise (a malformed title); that ends the session like any other error.
using TitleCallback = std::function<void(const std::string &title, std::int32_t delay_ms)>;

class NowPlayingClient {
public:
  NowPlayingClient(HttpTransport transport, TitleCallback on_title);
  NowPlayingClient(const NowPlayingClient &) = delete;
  NowPlayingClient &operator=(const NowPlayingClient &) = delete;

  // Once, before the first poll: GET /config at `configured`; in "streaming" mode move to the
  // remote interface the configuration names; open the Engine.IO session there and POST the
  // Socket.IO CONNECT packet "40". Sets every field below.
  void connect(const Endpoint &configured, const std::string &id);

  // One long-poll of the session (time-out poll_timeout_s) and the handling of its payload.
  void poll();

  // Sends one packet to the session (POST, 5 s); the reply must be 200, its body is ignored.
  void post(const std::string &packet);

  // Acts on every packet of one poll reply, in order: answers pings, subscribes on the first
  // connect acknowledgement, hands titles on, raises on close, disconnect, connect error,
  // "reload" and on event JSON that does not parse. Packets after a raised error are not read.
  void handle_payload(const std::string &payload);

  // Hands the track's title (if it has one) to on_title with track_update_delay_ms.
  void deliver_track(const Json &track);

  HttpTransport transport;
  TitleCallback on_title;
  Endpoint endpoint{"", 9000}; // where the session lives; set by connect
  std::string session_id;      // Engine.IO session id, 1 to 256 bytes once connected
  std::string client_id;       // names the answer to "getCurrentTrack"
  std::int32_t track_update_delay_ms = 0;
  std::int32_t poll_timeout_s = 45;
  bool subscribed = false; // the connect acknowledgement has been answered

private:
  std::string session_path() const;
  void handle_packet(std::string_view packet);
  void handle_event(const std::string &json);
};

} // namespace radio
