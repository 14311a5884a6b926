// SPDX-License-Identifier: GPL-2.0-or-later
// Winsock 2.2 for the life of the object. Every thread that uses the network holds one for as
// long as it does (the transport never starts or cleans up Winsock itself).
#pragma once

#include "locale/locale_text.h"

namespace radio {

// The key of the message of a Winsock that cannot start (the session words it): for the streaming and listener statistics threads,
// and in the metadata threads' own wording (the metadata sender, the Now Playing receiver).
inline constexpr const char *const kWinsockFailed = "Net.WinsockFailed";
inline constexpr const char *const kWinsockFailedMetadata = "Net.WinsockFailedMetadata";

class WinsockSession {
public:
  // Starts Winsock 2.2 for the calling thread's use; raises std::runtime_error with
  // `failure_message` when it cannot start.
  explicit WinsockSession(const char *failure_message);
  // Cleans up the start this object made.
  ~WinsockSession();
  WinsockSession(const WinsockSession &) = delete;
  WinsockSession &operator=(const WinsockSession &) = delete;
};

} // namespace radio
