// SPDX-License-Identifier: GPL-2.0-or-later
// Plain HTTP from the test side, for looking at real servers (Icecast's status pages and admin
// interface): one blocking request on its own connection, the whole answer back.
#pragma once

#include <string>

namespace testing_support {

// Sends "GET <path> HTTP/1.0" with a Host field and `extra_headers` (whole lines, each ending in
// CR LF) to host:port (an IPv4 literal) and returns everything the server sent until it closed
// (at most `limit_ms` of waiting for each read); "" when the connection fails.
std::string plain_http_get(const std::string &host, int port, const std::string &path,
                           const std::string &extra_headers = "", int limit_ms = 5000);

// The body of an answer from plain_http_get: everything after the first blank line.
std::string http_body(const std::string &answer);

// "title" of the source on `mount` (its listenurl's path) in the status JSON of the Icecast at
// host:port; "<none>" when it is not listed.
std::string icecast_status_title(const std::string &host, int port, const std::string &mount);

} // namespace testing_support
