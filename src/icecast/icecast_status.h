// SPDX-License-Identifier: GPL-2.0-or-later
// Our source's listener figures in Icecast's public /status-json.xsl, and the check of a title
// update's reply. Pure; safe on any thread.
#pragma once

#include "net/http_types.h"
#include "shoutcast/listener_stats_reply.h"

#include <optional>
#include <string>

namespace radio {

// The path of a listen URL ("http://host:port/mount" gives "/mount"): what follows the first
// "/" after "://". Empty when the URL has no "://" or nothing after its authority.
std::string listen_url_path(const std::string &listen_url);

// The figures of the source whose "listenurl" path equals `mount` exactly, in a body of the form
// {"icestats": {"source": ...}} where "source" is one object or an array of them. Station names
// play no part: other mounts on the server are never counted. "listeners" and "listener_peak"
// must be counts of at most kMaxListenerCount. None when no source or several have that mount,
// or on any other fault (invalid JSON included).
std::optional<ListenerFigures> read_icecast_mount_figures(const std::string &body, const std::string &mount);

// Passes when the reply of /admin/metadata has status 200 and its body says "Metadata update
// successful" (any case); raises require_http_ok's message for another status and
// icecast_text::kTitleRefused for any other body.
void require_icecast_title_accepted(const HttpReply &reply);

} // namespace radio
