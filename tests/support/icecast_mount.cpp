// SPDX-License-Identifier: GPL-2.0-or-later
#include "icecast_mount.h"

#include "test_support.h"

#include <map>

namespace testing_support {

// Turns the env file of a test run into one mount's connection data, and copies that data into the
// client's settings. read_icecast_mount fills the struct first; connect then only copies from it.
void IcecastMount::connect(radio::Settings &settings) const
{
  settings.host = host;
  settings.port = port;
  settings.source_port = 0;
  settings.password = password;
  settings.sid = sid;
}

std::string read_icecast_mount(int index, IcecastMount &out, const char *variable)
{
  std::map<std::string, std::string> env = read_env_file(variable);
  // operator[] yields an empty string for a key that is absent, so an absent port and an empty one
  // take the same exit.
  if (env["ICECAST_PORT"].empty())
    return std::string("no running Icecast: ") + variable + " names no env file";
  const std::string n = std::to_string(index);
  if (env["ICECAST_PORT_" + n].empty())
    return "the Icecast of the run has fewer than " + n + " mounts";
  out.host = env["ICECAST_HOST"];
  out.port = std::stoi(env["ICECAST_PORT_" + n]);
  out.mount = env["ICECAST_MOUNT_" + n];
  out.password = env["ICECAST_PASSWORD"];
  out.sid = std::stoi(env["ICECAST_SID"]);
  out.log = env["ICECAST_LOG"];
  return "";
}

} // namespace testing_support
