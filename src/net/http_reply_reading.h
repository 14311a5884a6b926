// SPDX-License-Identifier: GPL-2.0-or-later
// The part of reading an HTTP reply that does not depend on where the bytes come from: what was
// received goes to the parser within a bound, and at the end the reply is whole or an error.
// Pure logic: no Windows header. Runs on the thread of the exchange that owns the parser.
#pragma once

#include "net/http_response_parser.h"
#include "net/http_types.h"

#include <cstddef>

namespace radio {

// Hands `size` received bytes to the parser and parses them. Raises kHttpReplyTooLarge when the
// input the parser has not consumed yet would pass its bound (1 MiB of body plus 32 KiB).
void feed_http_reply(HttpResponseParser &parser, const char *data, size_t size);

// After the last input (the reply complete, or the peer's close): the reply, or a raised
// "HTTP応答が途中で切れました。" when the head is missing or a body of known length was cut.
HttpReply finish_http_reply(HttpResponseParser &parser);

} // namespace radio
