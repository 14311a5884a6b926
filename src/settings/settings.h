// SPDX-License-Identifier: GPL-2.0-or-later
// The settings of one broadcast: a plain copyable record, and the one validation every start runs.
// Pure logic: no Windows header, so it also builds natively.
#pragma once

#include "icecast/icecast_target.h"
#include "settings/server_settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace radio {

struct Settings {
  std::string host;     // SHOUTcast server host name or IP literal (not a URL)
  std::string password; // source password
  std::string station = "VUV Orude";
  std::string url;
  // The main server's kind; for Icecast the mount, the source's user name (empty: "source") and
  // direct TLS on `port` (Stream ID and source_port then play no part).
  ServerKind kind = ServerKind::shoutcast;
  std::string mount = kDefaultIcecastMount;
  std::string user = kDefaultIcecastUser;
  bool tls = false;
  int32_t port = 8000;
  int32_t source_port = 0; // 0: port + 1
  int32_t sid = 1;         // Stream ID
  int32_t bitrate = 192;   // kbit/s: 128, 192, 256 or 320
  int32_t track = 1;       // host audio track 1..6
  bool reconnect = true;
  bool remember = false; // store both passwords, protected
  bool metadata_enabled = false;
  std::string now_playing_host = "127.0.0.1";
  std::string metadata_password;
  int32_t now_playing_port = 9000;
  // Working with OBS: start and stop with OBS's own stream; keep an MP3 copy of what was sent.
  bool follow_obs_stream = false;
  bool archive_enabled = false;
  std::string archive_folder; // empty: the user's Music folder, subfolder Tidecall
  // The servers the same stream also goes to, at most kMaxOtherServers (the main server is the
  // record's own host, ports and password).
  std::vector<ServerSettings> servers;

  // Raises std::runtime_error with the message of the first failing check; never changes the record.
  // The other servers that are enabled are checked after the main server, in list order.
  void validate() const;

  // The port the source connection dials: source_port, or port + 1 when source_port is 0.
  int64_t effective_source_port() const { return source_port != 0 ? int64_t(source_port) : int64_t(port) + 1; }

  // The server as an Icecast source sees it: host, port, mount, user, password, station, URL,
  // bitrate and TLS.
  IcecastTarget icecast_target() const;

  bool operator==(const Settings &other) const;

private:
  void validate_shoutcast() const; // port, source port, Stream ID, track, password, station
  void validate_shared() const;    // Now Playing, bitrate, archive, the other servers
};

} // namespace radio
