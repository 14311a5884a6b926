// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/listener_stats_reply.h"

#include "nowplaying/json_value.h"

#include <stdexcept>
#include <vector>

namespace radio {

namespace {

std::optional<uint32_t> listener_count(const Json &value)
{
  const std::optional<uint64_t> count = value.count_value();
  if (!count || *count > kMaxListenerCount)
    return std::nullopt;
  return static_cast<uint32_t>(*count);
}

std::optional<ListenerFigures> figures_of(const Json &current, const Json &peak)
{
  const std::optional<uint32_t> now = listener_count(current);
  const std::optional<uint32_t> most = listener_count(peak);
  if (!now || !most)
    return std::nullopt;
  return ListenerFigures{*now, *most};
}

// The whole body as JSON, or null when it is not JSON.
Json parse_or_null(const std::string &body)
{
  try {
    return parse_json(body);
  } catch (const std::runtime_error &) {
    return Json();
  }
}

// The name as Icecast keeps it for a mount whose charset is ISO-8859-1 (an MP3 mount without a
// <charset>): every byte of the UTF-8 name taken as one Latin-1 character, stored as UTF-8.
std::string latin1_as_utf8(const std::string &bytes)
{
  std::string text;
  for (const unsigned char byte : bytes) {
    if (byte < 0x80) {
      text += char(byte);
    } else {
      text += char(0xC0 | (byte >> 6));
      text += char(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

} // namespace

std::string build_stats_path(int32_t sid)
{
  return "/stats?sid=" + std::to_string(sid) + "&json=1";
}

std::optional<ListenerFigures> read_dnas_stats(const std::string &body)
{
  const Json stats = parse_or_null(body);
  if (!stats.is_object())
    return std::nullopt;
  const std::optional<uint64_t> status = stats["streamstatus"].count_value();
  if (!status || *status != 1)
    return std::nullopt;
  return figures_of(stats["currentlisteners"], stats["peaklisteners"]);
}

std::optional<ListenerFigures> read_icecast_status(const std::string &body, const std::string &station)
{
  // Without a name of ours no source can be told apart: a nameless one may be anybody's.
  if (station.empty())
    return std::nullopt;
  const std::string as_latin1 = latin1_as_utf8(station);
  const Json sources = parse_or_null(body)["icestats"]["source"];
  std::vector<Json> listed;
  if (sources.is_object())
    listed.push_back(sources);
  else
    for (const Json &source : sources.array_items())
      if (source.is_object())
        listed.push_back(source);

  const Json *ours = nullptr;
  for (const Json &source : listed) {
    const Json name = source["server_name"];
    if (!name.is_string() || (name.string_value() != station && name.string_value() != as_latin1))
      continue;
    if (ours)
      return std::nullopt; // two sources by our name: which one is ours cannot be told
    ours = &source;
  }
  if (!ours)
    return std::nullopt;
  return figures_of((*ours)["listeners"], (*ours)["listener_peak"]);
}

} // namespace radio
