// SPDX-License-Identifier: GPL-2.0-or-later
#include "standin_control.h"

#include "test_support.h"

#include "net/http_exchange.h"
#include "net/endpoint.h"

#include <atomic>
#include <map>
#include <stdexcept>

namespace testing_support {

StandinControl::StandinControl()
{
  std::map<std::string, std::string> env = read_env_file("TIDECALL_NOW_PLAYING_ENV");
  if (env["NOW_PLAYING_PORT"].empty())
    return;
  host_ = env["NOW_PLAYING_HOST"];
  port_ = std::stoi(env["NOW_PLAYING_PORT"]);
  remote_port_ = std::stoi(env["NOW_PLAYING_REMOTE_PORT"]);
  control_port_ = std::stoi(env["NOW_PLAYING_CONTROL_PORT"]);
}

radio::Json StandinControl::send(const std::string &path, const std::string &body) const
{
  // Nothing sets this flag; http_exchange needs one, and here the timeout argument bounds the
  // request instead.
  std::atomic<bool> stop{false};
  const radio::HttpReply reply =
      radio::http_exchange(stop, radio::make_endpoint(host_, control_port_), "POST", path, body, 5);
  if (reply.status != 200)
    throw std::runtime_error("stand-in control " + path + ": HTTP " + std::to_string(reply.status));
  return radio::parse_json(reply.body);
}

radio::Settings StandinControl::settings() const
{
  radio::Settings s;
  s.metadata_enabled = true;
  s.now_playing_host = host_;
  s.now_playing_port = port_;
  return s;
}

} // namespace testing_support
