// SPDX-License-Identifier: GPL-2.0-or-later
// One mount of the Icecast that the test run started (fixtures/icecast.sh), as its env file
// (TIDECALL_ICECAST_ENV) lists it: each mount has an HTTP port of its own and takes a legacy
// source on that port + 1.
#pragma once

#include "settings/settings.h"

#include <string>

namespace testing_support {

struct IcecastMount {
  std::string host;
  int port = 0;      // the mount's HTTP port (listeners, status pages, title updates)
  std::string mount; // its path, e.g. "/stream6"
  std::string password;
  int sid = 0;
  std::string log; // the run's error log (the access log lies beside it)

  // Points `settings` at this mount: host, port, source port 0 (port + 1), password, Stream ID.
  void connect(radio::Settings &settings) const;
};

// Reads mount `index` (1-based) into `out` from the env file that the environment variable
// `variable` names; "" when it is there, else why not (no env file, too few mounts), for an
// ASSERT_EQ(..., "").
std::string read_icecast_mount(int index, IcecastMount &out, const char *variable = "TIDECALL_ICECAST_ENV");

} // namespace testing_support
