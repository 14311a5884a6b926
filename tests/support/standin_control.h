// SPDX-License-Identifier: GPL-2.0-or-later
// The test side of the Now Playing stand-in (tests/peers/now_playing_standin.js, started by the
// CTest fixture tests/fixtures/now_playing_standin.sh): its ports, read from the env file the
// fixture writes, and its control channel. Test thread only.
#pragma once

#include "nowplaying/json_value.h"
#include "settings/settings.h"

#include <string>

namespace testing_support {

class StandinControl {
public:
  // Reads TIDECALL_NOW_PLAYING_ENV; ok() is false when there is no stand-in.
  StandinControl();
  bool ok() const { return port_ != 0; }
  int port() const { return port_; }
  int remote_port() const { return remote_port_; }

  // POSTs `body` (JSON) to the control path ("/reset", "/track", ...) and returns the
  // stand-in's counters (see the .js file). Raises on any failure.
  radio::Json send(const std::string &path, const std::string &body = "{}") const;
  radio::Json stats() const { return send("/stats"); }

  // Settings whose Now Playing endpoint is the stand-in's desktop port.
  radio::Settings settings() const;

private:
  std::string host_;
  int port_ = 0;
  int remote_port_ = 0;
  int control_port_ = 0;
};

} // namespace testing_support
