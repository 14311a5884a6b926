// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/settings_store.h"

#include "locale/text_error.h"

#include "settings/secret_protection.h"
#include "settings/host_array.h"
#include "settings/text_convert.h"

#include <obs-module.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace radio {

namespace {

namespace fs = std::filesystem;

// A settings-data object of the host, released on every path.
class HostData {
public:
  // Takes over the one reference the caller holds. Null is accepted, so callers test get() after
  // construction.
  explicit HostData(obs_data_t *data) : data_(data) {}
  ~HostData()
  {
    if (data_)
      obs_data_release(data_);
  }
  // A copy would release the same reference a second time.
  HostData(const HostData &) = delete;
  HostData &operator=(const HostData &) = delete;

  // The pointer is only lent and must not be used after this object is gone.
  obs_data_t *get() const { return data_; }

private:
  obs_data_t *data_;
};

// The full UTF-8 path of settings.json as the host reports it.
std::string settings_path(obs_module *module)
{
  char *raw = obs_module_get_config_path(module, "settings.json");
  std::string path = raw ? raw : "";
  bfree(raw);
  if (path.empty())
    throw TextError("Settings.NoFolder");
  return path;
}

// A key the file lacks reads as 0. For the main server, validate then refuses that as port, sid or
// track, while a source_port of 0 means port + 1.
int32_t get_int32(obs_data_t *data, const char *key)
{
  return static_cast<int32_t>(obs_data_get_int(data, key));
}

// The server kind keys, added after the first release: "kind" ("icecast" or "shoutcast"),
// "mount", "user" and "tls". A record without them reads as a SHOUTcast server with the
// defaults, as before they existed. Used for the main server (Settings) and each other server.
template <class Server>
void load_kind(obs_data_t *d, Server &server)
{
  server.kind = std::string(obs_data_get_string(d, "kind")) == "icecast" ? ServerKind::icecast : ServerKind::shoutcast;
  const std::string mount = obs_data_get_string(d, "mount");
  if (!mount.empty())
    server.mount = mount;
  const std::string user = obs_data_get_string(d, "user");
  if (!user.empty())
    server.user = user;
  server.tls = obs_data_get_bool(d, "tls");
}

template <class Server>
void save_kind(obs_data_t *d, const Server &server)
{
  // Written only for a server that is not a default SHOUTcast one, so that the file of a SHOUTcast
  // user stays as it was before these keys existed.
  const Server defaults;
  if (server.kind == defaults.kind && server.mount == defaults.mount && server.user == defaults.user &&
      server.tls == defaults.tls)
    return;
  obs_data_set_string(d, "kind", server.kind == ServerKind::icecast ? "icecast" : "shoutcast");
  obs_data_set_string(d, "mount", server.mount.c_str());
  obs_data_set_string(d, "user", server.user.c_str());
  obs_data_set_bool(d, "tls", server.tls);
}

// A stored password. With `dropped` given, one that cannot be read (malformed, or protected for
// another Windows user) costs only itself: it reads as empty and its message goes into `dropped`.
std::string read_password(obs_data_t *d, const char *key, Wording *dropped)
{
  try {
    return unprotect_secret(obs_data_get_string(d, key));
  } catch (const std::runtime_error &e) {
    if (!dropped)
      throw;
    *dropped = wording_of(e);
    return std::string();
  }
}

// "servers": one object per other server, at most kMaxOtherServers of them (more are ignored); the
// password only in protected form, and only with `remember`, like the main server's.
std::vector<ServerSettings> load_servers(obs_data_t *d, bool remember, Wording *dropped_password)
{
  std::vector<ServerSettings> servers;
  HostArray array(obs_data_get_array(d, "servers"));
  if (!array.get())
    return servers;
  const size_t count = std::min<size_t>(obs_data_array_count(array.get()), kMaxOtherServers);
  for (size_t i = 0; i < count; ++i) {
    HostData item(obs_data_array_item(array.get(), i));
    obs_data_t *e = item.get();
    if (!e)
      continue;
    ServerSettings server;
    server.enabled = obs_data_get_bool(e, "enabled");
    server.name = obs_data_get_string(e, "name");
    server.host = obs_data_get_string(e, "host");
    server.port = get_int32(e, "port");
    server.source_port = get_int32(e, "source_port");
    server.sid = get_int32(e, "sid");
    server.bitrate = get_int32(e, "bitrate");
    server.titles = obs_data_get_bool(e, "titles");
    load_kind(e, server);
    if (remember)
      server.password = read_password(e, "password_dpapi", dropped_password);
    servers.push_back(std::move(server));
  }
  return servers;
}

void save_servers(obs_data_t *d, const Settings &settings)
{
  // Without other servers the file stays as it was before they existed.
  if (settings.servers.empty())
    return;
  HostArray array(obs_data_array_create());
  if (!array.get())
    throw TextError("Settings.CreateFailed");
  for (const ServerSettings &server : settings.servers) {
    HostData item(obs_data_create());
    obs_data_t *e = item.get();
    if (!e)
      throw TextError("Settings.CreateFailed");
    obs_data_set_bool(e, "enabled", server.enabled);
    obs_data_set_string(e, "name", server.name.c_str());
    obs_data_set_string(e, "host", server.host.c_str());
    obs_data_set_int(e, "port", server.port);
    obs_data_set_int(e, "source_port", server.source_port);
    obs_data_set_int(e, "sid", server.sid);
    obs_data_set_int(e, "bitrate", server.bitrate);
    obs_data_set_bool(e, "titles", server.titles);
    save_kind(e, server);
    const std::string password_hex = settings.remember ? protect_secret(server.password) : "";
    obs_data_set_string(e, "password_dpapi", password_hex.c_str());
    obs_data_array_push_back(array.get(), e);
  }
  obs_data_set_array(d, "servers", array.get());
}

} // namespace

Settings load_settings(obs_module *module, const std::function<void(obs_data *)> &read_more, Wording *dropped_password)
{
  Settings settings;
  const std::string path = settings_path(module);

  std::error_code error;
  const fs::path file(to_wide(path));
  const bool present = fs::exists(file, error);
  if (error)
    throw fs::filesystem_error("exists", file, error);
  if (!present)
    return settings;

  HostData data(obs_data_create_from_json_file(path.c_str()));
  if (!data.get())
    throw TextError("Settings.ReadFailed");
  obs_data_t *d = data.get();

  settings.host = obs_data_get_string(d, "host");
  settings.station = obs_data_get_string(d, "station");
  settings.url = obs_data_get_string(d, "url");
  settings.port = get_int32(d, "port");
  settings.source_port = get_int32(d, "source_port");
  settings.sid = get_int32(d, "sid");
  settings.track = get_int32(d, "track");
  settings.bitrate = get_int32(d, "bitrate");
  settings.reconnect = obs_data_get_bool(d, "reconnect");
  settings.remember = obs_data_get_bool(d, "remember");
  settings.metadata_enabled = obs_data_get_bool(d, "metadata_enabled");
  // The two keys that keep their defaults when absent or empty.
  const std::string now_playing_host = obs_data_get_string(d, "now_playing_host");
  if (!now_playing_host.empty())
    settings.now_playing_host = now_playing_host;
  const int32_t now_playing_port = get_int32(d, "now_playing_port");
  if (now_playing_port != 0)
    settings.now_playing_port = now_playing_port;

  // Without `remember` the stored passwords are ignored whatever the file holds.
  if (settings.remember) {
    settings.metadata_password = read_password(d, "metadata_password_dpapi", dropped_password);
    settings.password = read_password(d, "password_dpapi", dropped_password);
  }
  // Keys added after the first release: a file without them reads as the defaults.
  settings.follow_obs_stream = obs_data_get_bool(d, "follow_obs_stream");
  settings.archive_enabled = obs_data_get_bool(d, "archive_enabled");
  settings.archive_folder = obs_data_get_string(d, "archive_folder");
  load_kind(d, settings);
  settings.servers = load_servers(d, settings.remember, dropped_password);
  if (read_more)
    read_more(d);
  return settings;
}

void save_settings(obs_module *module, const Settings &settings, const std::function<void(obs_data *)> &write_more)
{
  const std::string path = settings_path(module);

  const fs::path folder = fs::path(to_wide(path)).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
      throw fs::filesystem_error("create_directories", folder, error);
  }

  HostData data(obs_data_create());
  if (!data.get())
    throw TextError("Settings.CreateFailed");
  obs_data_t *d = data.get();

  // Written in this order; the file keeps it.
  obs_data_set_string(d, "host", settings.host.c_str());
  obs_data_set_string(d, "station", settings.station.c_str());
  obs_data_set_string(d, "url", settings.url.c_str());
  obs_data_set_int(d, "port", settings.port);
  obs_data_set_int(d, "source_port", settings.source_port);
  obs_data_set_int(d, "sid", settings.sid);
  obs_data_set_int(d, "track", settings.track);
  obs_data_set_int(d, "bitrate", settings.bitrate);
  obs_data_set_bool(d, "reconnect", settings.reconnect);
  obs_data_set_bool(d, "remember", settings.remember);
  obs_data_set_bool(d, "metadata_enabled", settings.metadata_enabled);
  obs_data_set_string(d, "now_playing_host", settings.now_playing_host.c_str());
  obs_data_set_int(d, "now_playing_port", settings.now_playing_port);
  // Only the protected form is ever handed to the host.
  const std::string metadata_password_hex = settings.remember ? protect_secret(settings.metadata_password) : "";
  obs_data_set_string(d, "metadata_password_dpapi", metadata_password_hex.c_str());
  const std::string password_hex = settings.remember ? protect_secret(settings.password) : "";
  obs_data_set_string(d, "password_dpapi", password_hex.c_str());
  obs_data_set_bool(d, "follow_obs_stream", settings.follow_obs_stream);
  obs_data_set_bool(d, "archive_enabled", settings.archive_enabled);
  obs_data_set_string(d, "archive_folder", settings.archive_folder.c_str());
  save_kind(d, settings);
  save_servers(d, settings);
  if (write_more)
    write_more(d);

  if (!obs_data_save_json_safe(d, path.c_str(), "tmp", nullptr))
    throw TextError("Settings.SaveFailed");
}

} // namespace radio
