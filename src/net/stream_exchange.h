// SPDX-License-Identifier: GPL-2.0-or-later
// One HTTP request and its reply over a connected ByteStream (plain or TLS), for the callers that
// build their own request bytes (extra fields such as Authorization).
#pragma once

#include "net/byte_stream.h"
#include "net/http_types.h"

#include <string>

namespace radio {

// Sends `request` and reads the reply until it is complete or the peer closes, within
// `timeout_seconds` counted from the end of sending. Returns every reply with a valid status
// line; a body without Content-Length or chunked coding ends at the close. Raises
// std::runtime_error with the message for the user (the HTTP client's texts, the stream's, or
// kStoppedMessage) and never returns a partial reply. Runs on the stream's thread.
HttpReply stream_exchange(ByteStream &stream, const std::string &request, int timeout_seconds);

} // namespace radio
