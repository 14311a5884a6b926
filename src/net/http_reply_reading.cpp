// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/http_reply_reading.h"

#include "locale/text_error.h"

#include <stdexcept>
#include <utility>

namespace radio {

namespace {

const char *const kCutShort = "Http.CutShort";
// Received input the parser has not consumed yet: 1 MiB of body plus 32 KiB.
constexpr size_t kMaxPendingBytes = 1081344;

} // namespace

void feed_http_reply(HttpResponseParser &parser, const char *data, size_t size)
{
  if (parser.pending.size() + size > kMaxPendingBytes)
    throw TextError(kHttpReplyTooLarge);
  parser.pending.append(data, size);
  parser.parse();
}

HttpReply finish_http_reply(HttpResponseParser &parser)
{
  const bool ends_with_close = !parser.chunked && !parser.has_content_length;
  if (!parser.headers_done || !(parser.complete || ends_with_close))
    throw TextError(kCutShort);
  return HttpReply{parser.status, std::move(parser.body)};
}

} // namespace radio
