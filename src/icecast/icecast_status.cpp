// SPDX-License-Identifier: GPL-2.0-or-later
#include "icecast/icecast_status.h"

#include "locale/text_error.h"

#include "icecast/icecast_texts.h"
#include "net/ascii_text.h"
#include "net/http_status_check.h"
#include "nowplaying/json_value.h"

#include <stdexcept>
#include <vector>

namespace radio {

namespace {

// Reads replies of Icecast's web interface: the listener figures of one mount from the status
// JSON, and the verdict on a title update. Doubtful status data gives no figures and raises
// nothing, so a body that fails to parse goes on as an empty Json and ends with no source found. A
// refused title update, by contrast, is raised as an error.
Json parse_or_null(const std::string &body)
{
  try {
    return parse_json(body);
  } catch (const std::runtime_error &) {
    return Json();
  }
}

std::optional<uint32_t> listener_count(const Json &value)
{
  // The limit is checked on the 64-bit value, before the cast could cut off its upper bits.
  const std::optional<uint64_t> count = value.count_value();
  if (!count || *count > kMaxListenerCount)
    return std::nullopt;
  return static_cast<uint32_t>(*count);
}

} // namespace

std::string listen_url_path(const std::string &listen_url)
{
  const size_t scheme = listen_url.find("://");
  if (scheme == std::string::npos)
    return {};
  const size_t path = listen_url.find('/', scheme + 3);
  if (path == std::string::npos)
    return {};
  return listen_url.substr(path);
}

std::optional<ListenerFigures> read_icecast_mount_figures(const std::string &body, const std::string &mount)
{
  const Json sources = parse_or_null(body)["icestats"]["source"];
  std::vector<Json> listed;
  if (sources.is_object())
    listed.push_back(sources);
  else
    listed = sources.array_items();

  // Points into listed, which must not change from here on.
  const Json *ours = nullptr;
  for (const Json &source : listed) {
    const Json url = source["listenurl"];
    if (!source.is_object() || !url.is_string() || listen_url_path(url.string_value()) != mount)
      continue;
    if (ours)
      return std::nullopt; // two sources on our mount: which one is ours cannot be told
    ours = &source;
  }
  if (!ours)
    return std::nullopt;
  // Both figures must be valid; one alone is not reported.
  const std::optional<uint32_t> now = listener_count((*ours)["listeners"]);
  const std::optional<uint32_t> peak = listener_count((*ours)["listener_peak"]);
  if (!now || !peak)
    return std::nullopt;
  return ListenerFigures{*now, *peak};
}

void require_icecast_title_accepted(const HttpReply &reply)
{
  // The status is checked before the body. The body is in lower case from here, so the text
  // searched for must be too.
  const std::string body = to_lower(require_http_ok(reply));
  if (body.find("metadata update successful") == std::string::npos)
    throw TextError(icecast_text::kTitleRefused);
}

} // namespace radio
