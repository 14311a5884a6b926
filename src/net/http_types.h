// SPDX-License-Identifier: GPL-2.0-or-later
// Value types shared by every HTTP caller: where a server is, what came back,
// and the callable that performs one request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace radio {

// Where a server is reached. Made by make_endpoint, which checks the host
// and port; an IPv6 literal is held without brackets.
struct Endpoint {
  std::string host;      // host name or IP literal, UTF-8
  std::int32_t port = 0; // 1 to 65535
};

// One response: its status (100 to 599) and its body with any chunked
// framing removed.
struct HttpReply {
  std::int32_t status = 0;
  std::string body;
};

// Performs one request on its own connection and blocks the calling thread
// until the whole reply is in: (endpoint, method, path with its query values
// already percent-encoded, request body, time-out in whole seconds for the
// whole response). Returns every reply with a valid status line, whatever
// its status; throws std::runtime_error with the Japanese message for the
// user on every failure.
using HttpTransport = std::function<HttpReply(const Endpoint &endpoint, const std::string &method,
                                              const std::string &path, const std::string &body, int timeout_seconds)>;

} // namespace radio
