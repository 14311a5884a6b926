// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: feeds arbitrary responses to radio::HttpResponseParser in
// arbitrary pieces and checks what must hold whatever the peer sends.
//
// Input layout: byte 0 gives k = byte % 16 split bytes, which follow it; the
// rest is the response. Piece i is 1 + split[i % k] bytes long (255 = all
// that is left); with k = 0 the response goes in as one piece.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/http_response_parser.h"

namespace {

using radio::HttpResponseParser;

// The checks hold the body, a declared Content-Length and the bytes left of a single chunk to this
// bound, 1024 * 1024.
constexpr std::size_t kMaxBody = 1048576;

// Up to this many response bytes no size limit can fire, so how the
// response is cut into pieces must not change the outcome.
constexpr std::size_t kSplitIndependentSize = 1024;

// Compared as whole strings in run(), so a parser message that is reworded or added must be
// changed here too, or the target aborts on a valid rejection.
const char *const kMessages[] = {
    "HTTPヘッダーが大きすぎます。", "HTTP応答が不正です。",       "HTTPの長さが不正です。",
    "HTTP応答が大きすぎます。",     "未対応のHTTP転送形式です。", "圧縮されたHTTP応答には対応していません。",
    "HTTPの応答形式が不正です。",   "HTTPチャンクが不正です。",   "HTTPトレーラーが大きすぎます。",
};

// Aborts instead of throwing, so a broken invariant inside run()'s try block cannot be caught
// there and taken for a parser error. Unlike assert, it also works with NDEBUG defined.
void require(bool condition, const char *what)
{
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Everything of the parser but the byte strings, which are summed up by size.
struct Snapshot {
  std::size_t pending_size;
  std::size_t body_size;
  bool headers_done;
  bool chunked;
  bool complete;
  bool expect_chunk_crlf;
  bool in_trailers;
  std::uint64_t chunk_remaining;
  std::uint64_t content_length;
  bool has_content_length;
  std::int32_t status;

  explicit Snapshot(const HttpResponseParser &p)
      : pending_size(p.pending.size()), body_size(p.body.size()), headers_done(p.headers_done), chunked(p.chunked),
        complete(p.complete), expect_chunk_crlf(p.expect_chunk_crlf), in_trailers(p.in_trailers),
        chunk_remaining(p.chunk_remaining), content_length(p.content_length), has_content_length(p.has_content_length),
        status(p.status)
  {
  }

  // Leaves out pending_size, because bytes appended after completion stay in pending while the
  // rest must not move. Callers compare that size themselves.
  bool same_state_as(const Snapshot &o) const
  {
    return body_size == o.body_size && headers_done == o.headers_done && chunked == o.chunked &&
           complete == o.complete && expect_chunk_crlf == o.expect_chunk_crlf && in_trailers == o.in_trailers &&
           chunk_remaining == o.chunk_remaining && content_length == o.content_length &&
           has_content_length == o.has_content_length && status == o.status;
  }
};

// Holds only after a parse() that returned normally; run() does not call it on a parser that has
// thrown.
void check_state(const HttpResponseParser &p)
{
  require(p.body.size() <= kMaxBody, "body within 1 MiB");
  if (!p.headers_done) {
    require(p.pending.size() <= 32768, "at most 32 KiB pending before the header block ends");
    require(p.body.empty() && !p.complete, "no body before the header block");
    return;
  }
  require(p.status >= 100 && p.status <= 599, "status 100-599");
  require(!(p.chunked && p.has_content_length), "never both chunked and Content-Length");
  if (p.has_content_length) {
    require(p.content_length <= kMaxBody, "Content-Length within 1 MiB");
    require(p.body.size() <= p.content_length, "body within Content-Length");
    // With Content-Length 0 this demands completion as soon as the headers are done, since 0 == 0.
    require(p.complete == (p.body.size() == p.content_length), "complete exactly at Content-Length");
  }
  if (p.chunked) {
    require(p.chunk_remaining <= kMaxBody, "chunk within 1 MiB");
    require(!(p.expect_chunk_crlf && p.chunk_remaining != 0), "CR LF due only after a whole chunk");
    require(!(p.in_trailers && p.chunk_remaining != 0), "trailers only after the last chunk");
  } else {
    require(!p.expect_chunk_crlf && !p.in_trailers && p.chunk_remaining == 0, "no chunk state");
    // With neither framing, only the end of the connection ends the body, and the parser is never
    // told of that here.
    if (!p.has_content_length) {
      require(!p.complete, "a body to the end of the stream is never complete");
    }
  }
}

// An empty error means that no exception came. Otherwise parser is left as it stood at the throw.
struct Outcome {
  std::string error;
  HttpResponseParser parser;
};

// splits may be null only when split_count is 0, as it is then never read.
Outcome run(std::string_view response, const std::uint8_t *splits, std::size_t split_count)
{
  Outcome out;
  HttpResponseParser &p = out.parser;
  std::size_t offset = 0;
  std::size_t piece_index = 0;
  try {
    while (offset < response.size()) {
      const std::size_t left = response.size() - offset;
      std::size_t piece = left;
      if (split_count != 0) {
        // The split bytes are reused in a cycle: splits {0, 4} cut a 12-byte response into pieces
        // of 1, 5, 1 and 5.
        const std::uint8_t s = splits[piece_index++ % split_count];
        // The added 1 makes each piece at least one byte long, so the loop always advances.
        piece = s == 255 ? left : std::min<std::size_t>(left, 1u + s);
      }
      // Taken before the append, so the check after completion can expect pending to grow by
      // exactly piece.
      const Snapshot before(p);
      p.pending.append(response.substr(offset, piece));
      offset += piece;
      p.parse();
      const Snapshot after(p);
      check_state(p);
      require(after.body_size >= before.body_size, "body only grows");
      if (before.complete) {
        require(after.same_state_as(before), "nothing changes once complete");
        require(after.pending_size == before.pending_size + piece, "nothing consumed once complete");
      }
    }
    // One parse() must use up all it can. An empty response skips the loop and tests this on a
    // fresh parser.
    const Snapshot settled(p);
    p.parse();
    require(Snapshot(p).same_state_as(settled) && p.pending.size() == settled.pending_size,
            "a call without new input changes nothing");
  } catch (const std::runtime_error &e) {
    // Any other exception type escapes and is reported as a crash.
    out.error = e.what();
    bool known = false;
    for (const char *message : kMessages) {
      known = known || out.error == message;
    }
    require(known, "error carries one of the parser's messages");
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  if (size == 0) {
    return 0;
  }
  // Capped by the bytes present: with size 3 and a first byte of 15, both remaining bytes are
  // splits and the response is empty.
  const std::size_t split_count = std::min<std::size_t>(data[0] % 16, size - 1);
  const std::uint8_t *splits = data + 1;
  const std::string_view response(reinterpret_cast<const char *>(data + 1 + split_count), size - 1 - split_count);

  const Outcome split = run(response, splits, split_count);
  // Without split bytes the second run would only repeat the first. Longer responses are left out
  // because a size limit may fire at a different point depending on the cut.
  if (split_count != 0 && response.size() <= kSplitIndependentSize) {
    const Outcome whole = run(response, nullptr, 0);
    require(split.error == whole.error, "same error however the response is cut");
    // After an error only the messages are compared, as the state at the throw may depend on how
    // much had been fed.
    if (split.error.empty()) {
      const HttpResponseParser &a = split.parser;
      const HttpResponseParser &b = whole.parser;
      require(Snapshot(a).same_state_as(Snapshot(b)) && a.body == b.body && a.pending == b.pending,
              "same result however the response is cut");
    }
  }
  return 0;
}
