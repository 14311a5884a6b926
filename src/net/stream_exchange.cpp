// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/stream_exchange.h"

#include "locale/text_error.h"

#include "net/http_reply_reading.h"
#include "net/http_response_parser.h"

#include <stdexcept>

namespace radio {

namespace {

const char *const kTimedOut = "Http.TimedOut";

constexpr size_t kReceiveBufferBytes = 8192;

} // namespace

HttpReply stream_exchange(ByteStream &stream, const std::string &request, int timeout_seconds)
{
  stream.send_all(request.data(), request.size());
  HttpResponseParser parser;
  // Taken after the send, which runs under the stream's own 3 s limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buffer[kReceiveBufferBytes];
  while (!parser.complete) {
    // A stop or a failed connection leaves this loop as an exception from receive, so only the
    // time-out and the close need handling below.
    const long got = stream.receive(buffer, sizeof buffer, deadline);
    // Must come before the cast to size_t, which would turn the -1 into a huge size.
    if (got == ByteStream::kTimedOut)
      throw TextError(kTimedOut);
    if (got == 0)
      break;
    feed_http_reply(parser, buffer, size_t(got));
  }
  return finish_http_reply(parser);
}

} // namespace radio
