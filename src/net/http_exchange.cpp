// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/http_exchange.h"

#include "locale/text_error.h"

#include "net/http_request.h"
#include "net/http_reply_reading.h"
#include "net/http_response_parser.h"
#include "net/tcp_connection.h"

#include <chrono>
#include <stdexcept>

namespace radio {

namespace {

const char *const kTimedOut = "Http.TimedOut";
const char *const kConnectionLost = "Http.ConnectionLost";

constexpr int kReceiveBufferBytes = 8192;

} // namespace

HttpReply http_exchange(const std::atomic<bool> &stop_flag, const Endpoint &endpoint, const std::string &method,
                        const std::string &path, const std::string &body, int timeout_seconds)
{
  TcpConnection connection(stop_flag);
  connection.connect(endpoint.host, endpoint.port);
  const std::string request = build_http_request(endpoint, method, path, body);
  connection.send_all(request.data(), request.size());

  HttpResponseParser parser;
  // Started only after send_all returns, so the lookup, the connect and the send, which have their
  // own limits in TcpConnection, use up none of `timeout_seconds`.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buffer[kReceiveBufferBytes];
  while (!parser.complete) {
    if (stop_flag.load(std::memory_order_acquire))
      throw TextError(kStoppedMessage);
    if (!connection.wait_ready(false, deadline))
      throw TextError(kTimedOut);
    const int got = recv(connection.socket, buffer, kReceiveBufferBytes, 0);
    if (got == SOCKET_ERROR) {
      // The socket is non-blocking, so recv may find nothing even after select reported it
      // readable. That is no failure: the loop waits again under the same deadline.
      if (WSAGetLastError() == WSAEWOULDBLOCK)
        continue;
      throw TextError(kConnectionLost);
    }
    // A close is not judged here. finish_http_reply accepts it for a body without a stated length,
    // but raises when, say, 60 of 100 announced bytes came.
    if (got == 0)
      break;
    feed_http_reply(parser, buffer, size_t(got));
  }

  return finish_http_reply(parser);
}

} // namespace radio
