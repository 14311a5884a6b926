// SPDX-License-Identifier: GPL-2.0-or-later
// One more server that a broadcast sends the same stream to, beside the main server of Settings:
// where it is, how the source logs in, at which bitrate, and whether titles go to it. Station
// name, URL, track, reconnection and the Now Playing source are shared with the main server.
// Pure logic: no Windows header, so it also builds natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace radio {

struct Settings;

// How many servers a broadcast can send to: the main one and this many more.
inline constexpr size_t kMaxOtherServers = 3;

// How a server takes a source: SHOUTcast DNAS 2's legacy protocol on its compatible port (the
// default), or Icecast 2's own HTTP source request on a mount, optionally over TLS.
enum class ServerKind { shoutcast, icecast };
// The mount a new Icecast server starts with.
inline constexpr const char *const kDefaultIcecastMount = "/live";

struct ServerSettings {
  bool enabled = true;
  std::string name; // shown in the list; may be empty (host:port is shown then)
  std::string host;
  std::string password; // source password; stored like the main server's
  int32_t port = 8000;
  int32_t source_port = 0; // 0: port + 1
  int32_t sid = 1;
  int32_t bitrate = 192;
  bool titles = true; // send Now Playing titles to this server too
  // Icecast only: the mount, the source's user name (empty: "source") and direct TLS.
  ServerKind kind = ServerKind::shoutcast;
  std::string mount = kDefaultIcecastMount;
  std::string user = "source";
  bool tls = false;

  // Raises std::runtime_error with the first failing check, in the words and order of the main
  // server's checks; then the name (clean text, at most 128 bytes).
  void validate() const;
  // The broadcast's settings as this server's connection, title sender and listener count want
  // them: `shared` with this server's host, ports, Stream ID, password and bitrate, and its own
  // stream password for titles; kind, mount, user name and TLS are this server's.
  Settings as_settings(const Settings &shared) const;
  // "name" when set, else "host:port".
  std::string label() const;

  bool operator==(const ServerSettings &other) const;
};

} // namespace radio
