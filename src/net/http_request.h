// The pure pieces of an HTTP exchange: endpoint checks, query encoding, the
// request bytes and the status check. No I/O; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "net/http_types.h"

namespace radio {

// Checks a host text and port typed by the user and makes an endpoint of
// them. The host must be 1 to 253 bytes, without control bytes (below 0x20,
// or 0x7F), spaces, TABs or any of / \ ? # @; the port must be 1 to 65535.
// Brackets around an IPv6 literal ("[::1]") are removed.
// Throws std::runtime_error("Now Playingの接続先が不正です。") otherwise,
// for every caller alike.
Endpoint make_endpoint(const std::string& host, int port);

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~ as "%XX" with
// upper-case hex digits; a space becomes "%20", and each byte of a UTF-8
// sequence is encoded on its own.
std::string percent_encode(std::string_view bytes);

// Returns the reply's body when its status is 200; otherwise throws
// std::runtime_error("HTTP <status>：接続先・認証・サーバー設定を確認してください。").
std::string require_http_ok(const HttpReply& reply);

// The exact bytes of one HTTP/1.1 request: request line, Host (with the port
// always written, an IPv6 literal in brackets), Connection: close,
// Accept-Encoding: identity, User-Agent, and for the method "POST" exactly
// also Content-Type and Content-Length; then the blank line and the body,
// which is sent for every method.
std::string build_http_request(const Endpoint& endpoint, const std::string& method,
                               const std::string& path, const std::string& body);

}  // namespace radio
