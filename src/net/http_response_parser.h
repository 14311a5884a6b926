// SPDX-License-Identifier: GPL-2.0-or-later
// Incremental parser for one HTTP/1.x response.
#pragma once

#include "locale/locale_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace radio {

// Raised (worded by text(key)) when a response, or any part of it still pending, exceeds its limit.
inline constexpr const char *const kHttpReplyTooLarge = "Http.ReplyTooLarge";

// Turns the bytes of one HTTP/1.x response, as they arrive, into a status
// code and a body. One parser serves one exchange and is never reused; it is
// a plain value confined to the thread that runs the exchange.
//
// Bytes: the caller owns the parser and appends every received block to
// `pending`; parse() consumes bytes from the front of `pending` and leaves
// whatever it cannot use yet (or at all) there. The decoded body accumulates
// in `body`, owned by the parser until the caller takes it.
//
// After parse() returns, exactly one of these holds:
//  - needs more input: `complete` is false. Append more bytes and call
//    parse() again. A response with neither Content-Length nor chunked coding
//    stays here for good once `headers_done` is set: its body ends where the
//    peer closes the connection, which only the caller can see.
//  - complete: `complete` is true; `status` and `body` are final and further
//    calls consume nothing (bytes past the end of the body stay in `pending`).
//  - error: parse() threw std::runtime_error with a Japanese message for the
//    user. The parser is then in an unspecified partial state; discard it.
//
// Calling parse() again without new input changes nothing. Understood: the
// status line, Content-Length, Transfer-Encoding: chunked (with trailers,
// which are dropped) and Content-Encoding: identity; every other field is
// ignored and every content coding refused.
struct HttpResponseParser {
  // Longest header block (without its blank line); also the most that may
  // be pending while that blank line is missing.
  static constexpr std::size_t max_header_bytes = 32768;
  // The most that may be pending while the trailer section has not ended.
  static constexpr std::size_t max_trailer_bytes = 32768;
  // The most that may be pending while a chunk-size line has no CR LF yet.
  static constexpr std::size_t max_chunk_line_bytes = 1024;
  // Largest decoded body, Content-Length and chunk size.
  static constexpr std::uint64_t max_body_bytes = 1048576;

  std::string pending;               // received, not yet consumed
  std::string body;                  // decoded so far, chunk framing removed
  bool headers_done = false;         // header block parsed
  bool chunked = false;              // Transfer-Encoding: chunked
  bool complete = false;             // body known to be complete
  bool expect_chunk_crlf = false;    // the CR LF closing a chunk's data is next
  bool in_trailers = false;          // last chunk read, trailer section due
  std::uint64_t chunk_remaining = 0; // bytes of the current chunk to come; 0 = size line due
  std::uint64_t content_length = 0;
  bool has_content_length = false;
  std::int32_t status = 0;

  // Consumes what it can from `pending`; see the contract above. Throws
  // std::runtime_error on any violation of the accepted response forms.
  void parse();

private:
  // Each takes the number of bytes of `pending` consumed so far in this
  // call and advances it; parse() drops them from `pending` once at the end.
  bool parse_header_block(std::size_t &consumed);
  void parse_identity_body(std::size_t &consumed);
  void parse_chunked_body(std::size_t &consumed);
  void parse_status_line(std::string_view line);
  void parse_header_field(std::string_view line);
};

} // namespace radio
