// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/server_settings.h"

#include "locale/text_error.h"

#include "settings/host_text.h"
#include "settings/settings.h"

#include <stdexcept>

namespace radio {

void ServerSettings::validate() const
{
  // Runs the main server's checks on a temporary record. Fields not copied keep defaults that
  // pass, such as track 1 and archiving off, and the empty `servers` list stops validation from
  // recursing.
  Settings probe;
  probe.host = host;
  probe.password = password;
  probe.port = port;
  probe.source_port = source_port;
  probe.sid = sid;
  probe.bitrate = bitrate;
  probe.kind = kind;
  probe.mount = mount;
  probe.user = user;
  probe.tls = tls;
  probe.station.clear();
  // Skips the Now Playing checks, which concern shared settings rather than this server.
  probe.metadata_enabled = false;
  probe.validate();
  if (name.size() > 128 || !is_clean_text(name))
    throw TextError("Settings.ServerNameBad");
}

Settings ServerSettings::as_settings(const Settings &shared) const
{
  // Starts from a full copy, so station, track, reconnection and whatever else is not overwritten
  // below come from `shared`.
  Settings s = shared;
  s.host = host;
  s.password = password;
  s.port = port;
  s.source_port = source_port;
  s.sid = sid;
  s.bitrate = bitrate;
  s.kind = kind;
  s.mount = mount;
  s.user = user;
  s.tls = tls;
  s.metadata_password.clear();
  // The result describes a single server and does not carry the others along.
  s.servers.clear();
  return s;
}

std::string ServerSettings::label() const
{
  return name.empty() ? host + ":" + std::to_string(port) : name;
}

bool ServerSettings::operator==(const ServerSettings &o) const
{
  // Settings compares its server list through this operator, so a new field must be added here for
  // a change in it to be noticed.
  return enabled == o.enabled && name == o.name && host == o.host && password == o.password && port == o.port &&
         source_port == o.source_port && sid == o.sid && bitrate == o.bitrate && titles == o.titles && kind == o.kind &&
         mount == o.mount && user == o.user && tls == o.tls;
}

} // namespace radio
