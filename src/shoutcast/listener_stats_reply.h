// SPDX-License-Identifier: GPL-2.0-or-later
// The pure pieces of asking a server how many listeners it has: the request paths and the
// reading of the two reply forms (a SHOUTcast DNAS 2's /stats JSON, Icecast's /status-json.xsl).
// No Windows header and no I/O; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace radio {

struct ListenerFigures {
  uint32_t current = 0; // listeners now
  uint32_t peak = 0;    // the server's peak
  bool operator==(const ListenerFigures &other) const { return current == other.current && peak == other.peak; }
};

// Counts above this are not believed.
inline constexpr uint64_t kMaxListenerCount = 1000000000;

// "/stats?sid=" + Stream ID in decimal + "&json=1": a DNAS 2's figures of one stream, on its main
// port. The request carries no password.
std::string build_stats_path(int32_t sid);
// Icecast's public status of every mount, on its main port.
inline constexpr const char *const kIcecastStatusPath = "/status-json.xsl";

// The figures of a DNAS 2 /stats reply body: a JSON object whose "currentlisteners" and
// "peaklisteners" are counts (digits only, at most kMaxListenerCount) and whose "streamstatus"
// is 1 (the stream is up). None for anything else: another shape, a member missing, a number
// written with a sign, a fraction or an exponent, a count too large, invalid JSON.
std::optional<ListenerFigures> read_dnas_stats(const std::string &body);

// Our source's figures in an Icecast /status-json.xsl body: {"icestats": {"source": ...}} where
// "source" is one object or an array of them. Ours is the one source whose "server_name" is
// `station` as Icecast stores it: the UTF-8 name itself (a mount with a UTF-8 charset), or its
// bytes read as ISO-8859-1 (an MP3 mount's default). Its "listeners" and "listener_peak" must be
// counts as above. None whenever ours cannot be told apart for sure: an empty `station`, no
// source or several by that name (a mount that hides its source, or whose <stream-name> replaces
// the name, shows nothing), or any fault as above: never another station's figures.
std::optional<ListenerFigures> read_icecast_status(const std::string &body, const std::string &station);

} // namespace radio
