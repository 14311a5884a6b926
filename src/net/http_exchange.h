// SPDX-License-Identifier: GPL-2.0-or-later
// One HTTP/1.1 request on its own TCP connection, with an overall time-out and the caller's
// stop flag. No keep-alive, redirects, proxy, TLS or compression.
#pragma once

#include "net/http_types.h"

#include <atomic>
#include <string>

namespace radio {

// Connects to the endpoint, sends the request (see build_http_request) in one piece, and reads
// the response until it is complete or the peer closes; the time-out in seconds covers the
// whole response and is counted from the end of sending. Returns every reply with a valid
// status line, whatever its status; a body without Content-Length or chunked coding ends at the
// peer's close. Raises std::runtime_error with the message for the user on every failure and
// never returns a partial reply. The connection is closed on every path.
//
// Runs on the calling thread, which must have started Winsock 2.2, and blocks it. `stop_flag`
// is only read; another thread may set it, and the exchange then ends within about 100 ms.
HttpReply http_exchange(const std::atomic<bool> &stop_flag, const Endpoint &endpoint, const std::string &method,
                        const std::string &path, const std::string &body, int timeout_seconds);

} // namespace radio
