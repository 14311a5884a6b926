// SPDX-License-Identifier: GPL-2.0-or-later
// The bytes of one HTTP/1.1 request. No I/O; safe on any thread.
#pragma once

#include <string>

#include "net/http_types.h"
#include "tidecall_version.h"

namespace radio {

// The User-Agent of every request and source connection.
inline constexpr const char *const kUserAgent = "Tidecall/" TIDECALL_VERSION;

// The value of a Host field: host ":" port, an IPv6 literal in brackets.
std::string http_host_field(const Endpoint &endpoint);

// The exact bytes of one HTTP/1.1 request: request line, Host (with the port
// always written, an IPv6 literal in brackets), Connection: close,
// Accept-Encoding: identity, User-Agent, and for the method "POST" exactly
// also Content-Type and Content-Length; then the blank line and the body,
// which is sent for every method.
std::string build_http_request(const Endpoint &endpoint, const std::string &method, const std::string &path,
                               const std::string &body);

} // namespace radio
