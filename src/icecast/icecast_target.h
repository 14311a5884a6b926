// SPDX-License-Identifier: GPL-2.0-or-later
// One Icecast 2 server as a source sees it: where it is, the mount, the source credentials, what
// the stream announces, and whether the connection is TLS. A plain copyable value; pure (no
// Windows header), safe on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace radio {

inline constexpr const char *const kDefaultIcecastUser = "source";

struct IcecastTarget {
  std::string host;                       // host name or IP literal (checked by make_endpoint)
  int32_t port = 8000;                    // the listen socket (TLS or plain) that takes sources
  std::string mount = "/live";            // "/" followed by printable ASCII
  std::string user = kDefaultIcecastUser; // empty means kDefaultIcecastUser
  std::string password;
  std::string station; // ice-name
  std::string url;     // ice-url
  int32_t bitrate = 192;
  bool tls = false;

  // The user name that goes into the credentials.
  std::string effective_user() const { return user.empty() ? kDefaultIcecastUser : user; }
  // Raises std::runtime_error with the first failing check's message (icecast/icecast_texts.h):
  // the mount must start with "/" and hold only printable ASCII without space, '?', '#' or '%'
  // (at most 255 bytes); the user name must be clean and hold no ':' (at most 255 bytes); the
  // password must be 1 to 512 clean bytes (':' allowed); station and URL must be clean (at most
  // 512 and 1024 bytes). Host and port are checked where the connection is made.
  void validate() const;
};

} // namespace radio
