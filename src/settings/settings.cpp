// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/settings.h"

#include "locale/text_error.h"

#include "settings/host_text.h"

#include <stdexcept>

namespace radio {

namespace {

bool is_separator(char c)
{
  return c == '\\' || c == '/';
}

// A full Windows path: a drive letter, a colon and a separator (D:\録音 or D:/rec), or a share
// (\\nas\rec). Anything else would resolve against the host's working folder or drive.
bool is_full_path(const std::string &path)
{
  // Three characters are the least either form needs, and the check keeps indexes 0 to 2 in range
  // below.
  if (path.size() < 3)
    return false;
  const char drive = path[0];
  // The colon alone is not enough: D:rec has r at index 2, so it is refused as relative to the
  // drive's current folder.
  if (((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) && path[1] == ':')
    return is_separator(path[2]);
  // A share needs exactly two leading separators, so \rec fails at index 1 and \\\rec at index 2.
  return is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]);
}

} // namespace

void Settings::validate() const
{
  auto fail = [](const char *key) { throw TextError(key); };

  if (!is_valid_host_text(host))
    fail("Settings.HostIsUrl");
  if (kind == ServerKind::icecast) {
    // The compatible port and the Stream ID do not apply; the mount, the user name, the password
    // (a colon allowed) and the station's texts are checked as the source request needs them.
    if (port < 1 || port > 65535)
      fail("Settings.PortRange");
    if (track < 1 || track > 6)
      fail("Settings.BadSidOrTrack");
    icecast_target().validate();
  } else {
    validate_shoutcast();
  }
  validate_shared();
}

void Settings::validate_shoutcast() const
{
  auto fail = [](const char *key) { throw TextError(key); };
  if (port < 1 || port > 65535 || source_port < 0 || source_port > 65535 || effective_source_port() > 65535)
    fail("Settings.PortRange");
  if (sid < 1 || track < 1 || track > 6)
    fail("Settings.BadSidOrTrack");
  if (password.empty() || password.size() > 512 || !is_clean_text(password) || password.find(':') != std::string::npos)
    fail("Settings.PasswordBad");
  if (!is_clean_text(station) || !is_clean_text(url) || station.size() > 512 || url.size() > 1024)
    fail("Settings.StationBadText");
}

void Settings::validate_shared() const
{
  auto fail = [](const char *key) { throw TextError(key); };
  if (metadata_enabled) {
    if (!is_valid_host_text(now_playing_host))
      fail("Settings.NowPlayingHost");
    if (now_playing_port < 1 || now_playing_port > 65535)
      fail("Settings.NowPlayingPort");
    if (metadata_password.size() > 512 || !is_clean_text(metadata_password))
      fail("Settings.MetadataPassword");
  }
  if (bitrate != 128 && bitrate != 192 && bitrate != 256 && bitrate != 320)
    fail("Settings.Bitrate");
  // An empty folder is the user's Music folder.
  if (archive_enabled && !archive_folder.empty() && !is_full_path(archive_folder))
    fail("Settings.ArchiveFolder");
  if (servers.size() > kMaxOtherServers)
    fail("Settings.TooManyServers");
  for (const ServerSettings &server : servers)
    if (server.enabled)
      server.validate();
}

IcecastTarget Settings::icecast_target() const
{
  IcecastTarget target;
  target.host = host;
  target.port = port;
  target.mount = mount;
  target.user = user;
  target.password = password;
  target.station = station;
  target.url = url;
  target.bitrate = bitrate;
  target.tls = tls;
  return target;
}

bool Settings::operator==(const Settings &o) const
{
  return kind == o.kind && mount == o.mount && user == o.user && tls == o.tls && host == o.host &&
         password == o.password && station == o.station && url == o.url && port == o.port &&
         source_port == o.source_port && sid == o.sid && bitrate == o.bitrate && track == o.track &&
         reconnect == o.reconnect && remember == o.remember && metadata_enabled == o.metadata_enabled &&
         now_playing_host == o.now_playing_host && metadata_password == o.metadata_password &&
         now_playing_port == o.now_playing_port && follow_obs_stream == o.follow_obs_stream &&
         archive_enabled == o.archive_enabled && archive_folder == o.archive_folder && servers == o.servers;
}

} // namespace radio
