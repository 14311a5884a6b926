// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/stream_exchange.h"

#include "net/http_response_parser.h"

#include <stdexcept>

namespace radio {

namespace {

const char *const kTimedOut = "HTTP応答がタイムアウトしました。";
const char *const kCutShort = "HTTP応答が途中で切れました。";

constexpr size_t kReceiveBufferBytes = 8192;
// Received input the parser has not consumed yet: 1 MiB of body plus 32 KiB.
constexpr size_t kMaxPendingBytes = 1081344;

} // namespace

HttpReply stream_exchange(ByteStream &stream, const std::string &request, int timeout_seconds)
{
  stream.send_all(request.data(), request.size());
  HttpResponseParser parser;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buffer[kReceiveBufferBytes];
  while (!parser.complete) {
    const long got = stream.receive(buffer, sizeof buffer, deadline);
    if (got == ByteStream::kTimedOut)
      throw std::runtime_error(kTimedOut);
    if (got == 0)
      break;
    if (parser.pending.size() + size_t(got) > kMaxPendingBytes)
      throw std::runtime_error(kHttpReplyTooLarge);
    parser.pending.append(buffer, size_t(got));
    parser.parse();
  }
  const bool ends_with_close = !parser.chunked && !parser.has_content_length;
  if (!parser.headers_done || !(parser.complete || ends_with_close))
    throw std::runtime_error(kCutShort);
  return HttpReply{parser.status, std::move(parser.body)};
}

} // namespace radio
