// SPDX-License-Identifier: GPL-2.0-or-later
// Response parser cases. Every case of the table runs twice: the whole input
// appended and parsed at once, and one byte appended per parse() call. A few
// inputs legitimately differ between the two (the pending-size limits fire
// earlier when the terminator is not yet there); those are marked whole-only.

#include "net/http_response_parser.h"

#include "case_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/ascii_text.h"

namespace {

using radio::HttpResponseParser;

// These texts are compared in full with the what() of the parser's exception, so rewording a
// message in the parser fails each row that expects it until the constant here is changed too.
const std::string kHeaderTooLarge = "HTTPヘッダーが大きすぎます。";
const std::string kBadResponse = "HTTP応答が不正です。";
// Expected for a malformed Content-Length, for two Content-Length fields that disagree, and for a
// chunk size that is empty or not plain hex digits.
const std::string kBadLength = "HTTPの長さが不正です。";
// Shared by three routes to the same limit: an announced Content-Length, a chunk size (alone or
// added to the chunks before it), and a body that runs until the connection closes.
const std::string kTooLarge = "HTTP応答が大きすぎます。";
const std::string kUnsupportedTransfer = "未対応のHTTP転送形式です。";
const std::string kCompressed = "圧縮されたHTTP応答には対応していません。";
// Expected when one header block carries both Content-Length and chunked coding, in either order.
const std::string kBadFraming = "HTTPの応答形式が不正です。";
// Covers two faults: chunk data that is not followed by CR LF, and a chunk-size line that grows
// past its pending limit.
const std::string kBadChunk = "HTTPチャンクが不正です。";
const std::string kTrailerTooLarge = "HTTPトレーラーが大きすぎます。";

constexpr std::size_t kMiB = 1048576;

// What the parser must show after the last byte went in: either the exact
// error message, or its fields (and what is left unconsumed).
struct Expected {
  // Empty means parsing must succeed. Otherwise check() compares only this text and ignores every
  // field below.
  std::string error;
  std::int32_t status = 0;
  std::string body;
  bool headers_done = false;
  // Stays false for a body with neither a length nor chunked coding, because no byte in the input
  // can mark its end.
  bool complete = false;
  bool chunked = false;
  bool has_content_length = false;
  // What must still sit in the parser's own pending buffer: an unfinished header block, chunk line
  // or trailer, or bytes that follow a complete response.
  std::string pending;

  // The modifiers return a changed copy, so they chain on a temporary: complete(200,
  // "hi").with_length().leaving("HTTP/1.1") describes a finished two-byte body with eight bytes
  // left over.
  Expected with_length() const
  {
    Expected e = *this;
    e.has_content_length = true;
    return e;
  }
  Expected with_chunked() const
  {
    Expected e = *this;
    e.chunked = true;
    return e;
  }
  Expected leaving(std::string rest) const
  {
    Expected e = *this;
    e.pending = std::move(rest);
    return e;
  }
};

Expected fails(const std::string &message)
{
  // The remaining fields keep their defaults, which is harmless because check() returns before
  // comparing them.
  Expected e;
  e.error = message;
  return e;
}

// The header block is not finished; everything stays pending.
Expected waits_for_headers(std::string pending)
{
  Expected e;
  e.pending = std::move(pending);
  return e;
}

// Headers read, body known to be whole.
Expected complete(std::int32_t status, std::string body)
{
  // The length and chunked flags stay false here, so a row whose headers set one of them must add
  // with_length() or with_chunked(), or the flag comparison fails.
  Expected e;
  e.status = status;
  e.body = std::move(body);
  e.headers_done = true;
  e.complete = true;
  return e;
}

// Headers read, more body may come (or the body ends with the connection).
Expected open(std::int32_t status, std::string body)
{
  Expected e = complete(status, std::move(body));
  e.complete = false;
  return e;
}

// One row of the table, run by both ParserCaseTest tests unless whole_only is set.
struct ParserCase {
  // Becomes part of the GoogleTest test name, so it must be unique in the table and use only ASCII
  // letters, digits and underscores.
  std::string name;
  std::string input;
  Expected expected;
  bool whole_only = false;
};

std::string chunk(const std::string &data)
{
  static const char kHex[] = "0123456789abcdef";
  std::string size;
  std::size_t n = data.size();
  // Digits come out lowest first and are inserted at the front: 26 gives 'a' (26 % 16 = 10), then
  // '1', so "1a". The do-while matters for empty data, which still needs the digit "0"; that
  // result is the last chunk with an empty trailer.
  do {
    size.insert(size.begin(), kHex[n % 16]);
    n /= 16;
  } while (n != 0);
  return size + "\r\n" + data + "\r\n";
}

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// A header block of exactly `size` bytes (without its blank line) that
// announces a two-byte body.
std::string header_block_of(std::size_t size)
{
  // The fixed text is 43 bytes long, so size must be at least 43. A smaller value would wrap the
  // unsigned subtraction below into a huge padding count.
  std::string block = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Pad: ";
  block.append(size - block.size(), 'p');
  return block;
}

std::vector<ParserCase> make_parser_cases()
{
  // Several numbers are chosen to look valid if arithmetic wraps. Status 4294967496 is 2^32 + 200
  // and would become 200 in 32 bits; length 18446744073709551617 and chunk size 10000000000000001
  // (hex) are both 2^64 + 1 and would become 1. Other rows fix the order of checks: in
  // FirstBadLineDecides the br line wins over the earlier length/chunked clash, so that clash is
  // judged only after the field lines, and LengthRepeatedTooLarge shows the size limit is tested
  // before the mismatch with the first value.
  std::vector<ParserCase> cases = {
      // Status line.
      {"Http11WithReason", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", complete(200, "hi").with_length()},
      {"Http10NotFoundBodyToClose", "HTTP/1.0 404 Not Found\r\n\r\nnope", open(404, "nope")},
      {"NoReasonPhrase", "HTTP/1.1 204\r\n\r\n", open(204, "")},
      {"Status100", "HTTP/1.1 100 Continue\r\n\r\n", open(100, "")},
      {"Status599", "HTTP/1.1 599 x\r\n\r\n", open(599, "")},
      {"Status99", "HTTP/1.1 99 x\r\n\r\n", fails(kBadResponse)},
      {"Status600", "HTTP/1.1 600 x\r\n\r\n", fails(kBadResponse)},
      {"NegativeStatus", "HTTP/1.1 -200 x\r\n\r\n", fails(kBadResponse)},
      {"StatusOverflowingInt", "HTTP/1.1 4294967496 x\r\n\r\n", fails(kBadResponse)},
      {"Http2", "HTTP/2 200\r\n\r\n", fails(kBadResponse)},
      {"IcyReply", "ICY 200 OK\r\n\r\n", fails(kBadResponse)},
      {"LowerCaseVersion", "http/1.1 200 OK\r\n\r\n", fails(kBadResponse)},
      {"VersionOfSevenBytes", "HTTP/1. 200\r\n\r\n", open(200, "")},
      {"VersionOfSixBytes", "HTTP/1 200\r\n\r\n", fails(kBadResponse)},
      {"VersionWithoutDot", "HTTP/11 200\r\n\r\n", fails(kBadResponse)},
      {"MissingStatus", "HTTP/1.1\r\nContent-Length: 0\r\n\r\n", fails(kBadResponse)},
      {"WordForStatus", "HTTP/1.1 OK\r\n\r\n", fails(kBadResponse)},
      {"EmptyHeaderBlock", "\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", fails(kBadResponse)},
      {"StatusEndsAtFirstNonDigit", "HTTP/1.1 200OK\r\n\r\n", open(200, "")},
      {"TabAndLeadingBlanksInStatusLine", " HTTP/1.1\t 302\tFound\r\n\r\n", open(302, "")},

      // Header fields.
      {"LfOnlyFieldLines", "HTTP/1.1 200 OK\nContent-Length: 2\nServer: x\r\n\r\nhi",
       complete(200, "hi").with_length()},
      {"BlockEndsOnlyAtCrLfCrLf", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi",
       waits_for_headers("HTTP/1.1 200 OK\nContent-Length: 2\n\nhi")},
      {"UnknownAndMalformedFieldsIgnored",
       "HTTP/1.1 200 OK\r\nServer: x\r\nno colon here\r\n: empty name\r\nX-Len: zz\r\n"
       "Content-Length: 1\r\n\r\nA",
       complete(200, "A").with_length()},
      {"NamesCaseAndBlanksIgnored", "HTTP/1.1 200 OK\r\n \tCONTENT-length \t: \t3 \r\n\r\nabc",
       complete(200, "abc").with_length()},
      {"StrayCrBeforeLfTrimmed", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\r\n\r\nhi", complete(200, "hi").with_length()},
      {"HeaderOnlyPartlyArrived", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r",
       waits_for_headers("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r")},
      {"NothingYet", "", waits_for_headers("")},

      // Content-Encoding.
      {"IdentityEncoding", "HTTP/1.1 200 OK\r\nContent-Encoding: Identity\r\nContent-Length: 1\r\n\r\nx",
       complete(200, "x").with_length()},
      {"GzipEncoding", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n", fails(kCompressed)},
      {"EmptyEncoding", "HTTP/1.1 200 OK\r\nContent-Encoding:\r\n\r\n", fails(kCompressed)},
      {"EncodingList", "HTTP/1.1 200 OK\r\nContent-Encoding: identity, gzip\r\n\r\n", fails(kCompressed)},

      // Transfer-Encoding.
      {"ChunkedMixedCaseWithBlanks", "HTTP/1.1 200 OK\r\nTransfer-Encoding:  Chunked \r\n\r\n0\r\n\r\n",
       complete(200, "").with_chunked()},
      {"TransferEncodingList", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
       fails(kUnsupportedTransfer)},
      {"TransferEncodingIdentity", "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\n",
       fails(kUnsupportedTransfer)},
      {"TransferEncodingEmpty", "HTTP/1.1 200 OK\r\nTransfer-Encoding:\r\n\r\n", fails(kUnsupportedTransfer)},
      {"LengthThenChunked", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
       fails(kBadFraming)},
      {"ChunkedThenLength", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n",
       fails(kBadFraming)},
      {"FirstBadLineDecides",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\nContent-Encoding: br\r\n"
       "Transfer-Encoding: gzip\r\n\r\n",
       fails(kCompressed)},

      // Content-Length.
      {"LengthZeroCompletesAtOnce", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", complete(200, "").with_length()},
      {"LengthBodyStillArriving", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", open(200, "ab").with_length()},
      {"BytesAfterLengthBodyStayPending", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiHTTP/1.1",
       complete(200, "hi").with_length().leaving("HTTP/1.1")},
      {"LengthAtLimitAnnounced", "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\nab", open(200, "ab").with_length()},
      {"LengthOverLimit", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", fails(kTooLarge)},
      {"LengthOfThirtyDigits", "HTTP/1.1 200 OK\r\nContent-Length: 123456789012345678901234567890\r\n\r\n",
       fails(kTooLarge)},
      {"LengthOverflowingSixtyFourBits", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551617\r\n\r\n",
       fails(kTooLarge)},
      {"LengthWithThirtyLeadingZeros", "HTTP/1.1 200 OK\r\nContent-Length: 000000000000000000000000000003\r\n\r\nabc",
       complete(200, "abc").with_length()},
      {"LengthWithInnerSpace", "HTTP/1.1 200 OK\r\nContent-Length: 1 0\r\n\r\n", fails(kBadLength)},
      {"LengthWithSign", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", fails(kBadLength)},
      {"LengthNegative", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", fails(kBadLength)},
      {"LengthHex", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\n", fails(kBadLength)},
      {"LengthHexDigits", "HTTP/1.1 200 OK\r\nContent-Length: 1f\r\n\r\n", fails(kBadLength)},
      {"LengthEmpty", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", fails(kBadLength)},
      {"LengthRepeatedSame", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 05\r\n\r\nhello",
       complete(200, "hello").with_length()},
      {"LengthRepeatedDifferent", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
       fails(kBadLength)},
      {"LengthRepeatedTooLarge", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 9999999\r\n\r\n",
       fails(kTooLarge)},

      // Chunked bodies.
      {"TwoChunks", kChunkedHead + "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", complete(200, "Wikipedia").with_chunked()},
      {"ChunkSizeWithExtension", kChunkedHead + "1A;name=value\r\n" + std::string(26, 'z') + "\r\n0\r\n\r\n",
       complete(200, std::string(26, 'z')).with_chunked()},
      {"ChunkSizeLowerHex", kChunkedHead + "a\r\n0123456789\r\n0;last\r\n\r\n",
       complete(200, "0123456789").with_chunked()},
      {"ChunkSizeWithLeadingZeros", kChunkedHead + "0000000000000000000000000000000000000003\r\nabc\r\n0\r\n\r\n",
       complete(200, "abc").with_chunked()},
      {"ChunkSizeWithPrefix", kChunkedHead + "0x1A\r\n", fails(kBadLength)},
      {"ChunkSizeWithLeadingSpace", kChunkedHead + " 1A\r\n", fails(kBadLength)},
      {"ChunkSizeWithTrailingSpace", kChunkedHead + "1A \r\n", fails(kBadLength)},
      {"ChunkSizeEmpty", kChunkedHead + "\r\n", fails(kBadLength)},
      {"ChunkSizeEmptyBeforeExtension", kChunkedHead + ";x=1\r\n", fails(kBadLength)},
      {"ChunkSizeNegative", kChunkedHead + "-1\r\n", fails(kBadLength)},
      {"ChunkSizeNotHex", kChunkedHead + "1g\r\n", fails(kBadLength)},
      {"ChunkSizeOverLimit", kChunkedHead + "100001\r\n", fails(kTooLarge)},
      {"ChunkSizeOverflowingSixtyFourBits", kChunkedHead + "10000000000000001\r\n", fails(kTooLarge)},
      {"ChunkDataArriving", kChunkedHead + "5\r\nab", open(200, "ab").with_chunked()},
      {"ChunkCrLfHalfArrived", kChunkedHead + "2\r\nab\r", open(200, "ab").with_chunked().leaving("\r")},
      {"ChunkDataNotFollowedByCrLf", kChunkedHead + "2\r\nabXY0\r\n\r\n", fails(kBadChunk)},
      {"ChunkDataFollowedByLfOnly", kChunkedHead + "2\r\nab\n0\r\n\r\n", fails(kBadChunk)},
      {"ChunkSizeLineArriving", kChunkedHead + "2\r\nab\r\n1f;ext", open(200, "ab").with_chunked().leaving("1f;ext")},
      {"LastChunkWithoutTrailerEnd", kChunkedHead + "0\r\n", open(200, "").with_chunked()},
      {"TrailerDropped", kChunkedHead + "3\r\nabc\r\n0\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n",
       complete(200, "abc").with_chunked()},
      {"TrailerArriving", kChunkedHead + "0\r\nX-Checksum: 1\r\n",
       open(200, "").with_chunked().leaving("X-Checksum: 1\r\n")},
      {"BytesAfterChunkedBodyStayPending", kChunkedHead + "1\r\nx\r\n0\r\n\r\nmore\r\n\r\n",
       complete(200, "x").with_chunked().leaving("more\r\n\r\n")},
  };

  // Header block limit: 32,768 bytes without the blank line, and at most
  // 32,768 bytes pending while the blank line is missing.
  cases.push_back({"HeaderBlockAtLimitInOneBlock", header_block_of(32768) + "\r\n\r\nhi",
                   complete(200, "hi").with_length(), /*whole_only=*/true});
  // Fed singly, the block plus CR LF CR makes 32,765 + 3 = 32,768 pending bytes, exactly the
  // limit, and the next byte completes the blank line. One more padding byte would fail in that
  // mode, which is why the 32,768-byte block above is whole-only.
  cases.push_back({"HeaderBlockLargestAcceptedByteByByte", header_block_of(32765) + "\r\n\r\nhi",
                   complete(200, "hi").with_length()});
  // Fails in both modes for different reasons: given whole, the finished block is itself too long;
  // given bytewise, the pending limit is passed before the blank line starts.
  cases.push_back({"HeaderBlockOverLimit", header_block_of(32769) + "\r\n\r\nhi", fails(kHeaderTooLarge)});
  cases.push_back({"HeaderPendingAtLimitWaits", header_block_of(32768), waits_for_headers(header_block_of(32768))});
  cases.push_back({"HeaderPendingOverLimit", header_block_of(32769), fails(kHeaderTooLarge)});
  // Here 32,766 + 3 = 32,769 bytes are pending without a full terminator. The header text alone is
  // within the limit, so this row proves that the partial blank line counts as well.
  cases.push_back({"HeaderBlankLineArrivingLate", header_block_of(32766) + "\r\n\r", fails(kHeaderTooLarge)});

  // Body limit: 1,048,576 decoded bytes.
  const std::string full(kMiB, 'b');
  // Not whole-only, so the bytewise run makes more than a million parse() calls on this input.
  // Work in parse() that grows with the body already collected would show up here as a very slow
  // test.
  cases.push_back({"LengthBodyAtLimit", "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + full,
                   complete(200, full).with_length()});
  // Nothing announces the length, so even a body that exactly fills the limit stays open; one
  // further byte, in the next row, must fail.
  cases.push_back({"BodyToCloseAtLimit", "HTTP/1.0 200 OK\r\n\r\n" + full, open(200, full)});
  cases.push_back({"BodyToCloseOverLimit", "HTTP/1.0 200 OK\r\n\r\n" + full + "b", fails(kTooLarge)});
  cases.push_back(
      {"ChunkAtLimit", kChunkedHead + "100000\r\n" + full + "\r\n0\r\n\r\n", complete(200, full).with_chunked()});
  // Each half is 524,288 bytes (size line "80000"), and the sum is exactly the limit, so the
  // comparison has to allow equality across chunks too.
  cases.push_back({"TwoChunksFillingLimit",
                   kChunkedHead + chunk(full.substr(0, kMiB / 2)) + chunk(full.substr(0, kMiB / 2)) + "0\r\n\r\n",
                   complete(200, full).with_chunked()});
  const std::string piece(600000, 'c');
  // Each chunk of 600,000 bytes is acceptable alone, but together they reach 1,200,000. This fails
  // only if the second size is added to the body already decoded.
  cases.push_back({"TwoChunksOverLimit", kChunkedHead + chunk(piece) + chunk(piece) + "0\r\n\r\n", fails(kTooLarge)});
  // The smallest possible excess: the first chunk fills the limit, so even a one-byte chunk after
  // it must be refused.
  cases.push_back({"OneByteChunkOverLimit", kChunkedHead + chunk(full) + chunk("x") + "0\r\n\r\n", fails(kTooLarge)});

  // Chunk-size line: at most 1,024 bytes pending without its CR LF.
  const std::string long_ext = "5;" + std::string(2000, 'e');
  // The two bytes of "5;" count as well: 2 + 1,022 = 1,024 bytes may wait, and the next row's
  // 1,025 may not.
  cases.push_back({"ChunkLinePendingAtLimitWaits", kChunkedHead + "5;" + std::string(1022, 'e'),
                   open(200, "").with_chunked().leaving("5;" + std::string(1022, 'e'))});
  cases.push_back({"ChunkLinePendingOverLimit", kChunkedHead + "5;" + std::string(1023, 'e'), fails(kBadChunk)});
  // The line is 1,023 bytes, so its CR brings the pending count to 1,024 and the LF then ends it
  // in time.
  cases.push_back({"ChunkLineLargestAcceptedByteByByte",
                   kChunkedHead + "5;" + std::string(1021, 'e') + "\r\nhello\r\n0\r\n\r\n",
                   complete(200, "hello").with_chunked()});
  // The limit applies only while the CR LF is missing. This 2,002-byte line arrives with its end
  // and is accepted, whereas bytewise it would fail at the 1,025th byte.
  cases.push_back({"LongChunkExtensionInOneBlock", kChunkedHead + long_ext + "\r\nhello\r\n0\r\n\r\n",
                   complete(200, "hello").with_chunked(), /*whole_only=*/true});

  // Trailer section: at most 32,768 bytes pending before its end.
  const std::string trailer = "X-T: " + std::string(32763, 't'); // 32,768 bytes
  cases.push_back(
      {"TrailerPendingAtLimitWaits", kChunkedHead + "0\r\n" + trailer, open(200, "").with_chunked().leaving(trailer)});
  cases.push_back({"TrailerPendingOverLimit", kChunkedHead + "0\r\n" + trailer + "t", fails(kTrailerTooLarge)});
  // Same sum as for the header block: 32,765 bytes plus CR LF CR is 32,768 pending, and the final
  // LF ends the trailer.
  cases.push_back({"TrailerLargestAcceptedByteByByte", kChunkedHead + "0\r\n" + trailer.substr(0, 32765) + "\r\n\r\n",
                   complete(200, "").with_chunked()});
  // Unlike a header block, a finished trailer has no length limit of its own: 32,769 bytes pass
  // here because the terminator is already present.
  cases.push_back({"LongTrailerInOneBlock", kChunkedHead + "0\r\n" + trailer + "t\r\n\r\n",
                   complete(200, "").with_chunked(), /*whole_only=*/true});
  return cases;
}

// Built once per test program; the tests are parameterised by index so the
// large inputs are not copied into every test.
const std::vector<ParserCase> &parser_cases()
{
  // A function-local static is built on the first call and lives until the program ends, so
  // references and indexes into it stay valid for every test.
  static const std::vector<ParserCase> cases = make_parser_cases();
  return cases;
}

::testing::AssertionResult same_bytes(const std::string &what, const std::string &actual, const std::string &expected)
{
  if (actual == expected) {
    return ::testing::AssertionSuccess();
  }
  // Reports sizes and a short excerpt because bodies here reach a megabyte. The loop stops at the
  // end of the shorter string, which keeps substr(at, 40) valid for both: "hi" against "hix" gives
  // position 2 and the excerpts "" and "x".
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  auto excerpt = [at](const std::string &s) { return ::testing::PrintToString(s.substr(at, 40)); };
  return ::testing::AssertionFailure() << what << ": " << actual.size() << " bytes, expected " << expected.size()
                                       << "; first difference at " << at << ": " << excerpt(actual) << " vs "
                                       << excerpt(expected);
}

// A position in parser_cases(), printed as the case's name.
struct CaseIndex {
  // Must be below parser_cases().size(), since the lookups use unchecked indexing.
  std::size_t value;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the same namespace
// as CaseIndex.
void PrintTo(CaseIndex index, std::ostream *os)
{
  *os << parser_cases()[index.value].name;
}

std::vector<CaseIndex> all_case_indexes()
{
  std::vector<CaseIndex> indexes;
  for (std::size_t i = 0; i < parser_cases().size(); ++i) {
    indexes.push_back({i});
  }
  return indexes;
}

class ParserCaseTest : public ::testing::TestWithParam<CaseIndex> {
protected:
  const ParserCase &the_case() const { return parser_cases()[GetParam().value]; }

  // Shared end of both tests: takes the parser as the input left it and the caught message, or ""
  // when nothing was thrown.
  void check(HttpResponseParser &parser, const std::string &error)
  {
    const Expected &want = the_case().expected;
    if (!want.error.empty()) {
      EXPECT_EQ(error, want.error);
      return;
    }
    // ASSERT rather than EXPECT: after an unexpected exception the field comparisons would only
    // add noise, so the function returns here.
    ASSERT_EQ(error, "");
    EXPECT_EQ(parser.status, want.status);
    EXPECT_TRUE(same_bytes("body", parser.body, want.body));
    EXPECT_EQ(parser.headers_done, want.headers_done);
    EXPECT_EQ(parser.complete, want.complete);
    EXPECT_EQ(parser.chunked, want.chunked);
    EXPECT_EQ(parser.has_content_length, want.has_content_length);
    EXPECT_TRUE(same_bytes("pending", parser.pending, want.pending));

    // A further call without new input changes nothing.
    const HttpResponseParser before = parser;
    // Runs outside the tests' try blocks, so an exception from this repeated call fails the test
    // instead of being taken for an expected error.
    parser.parse();
    EXPECT_EQ(parser.pending.size(), before.pending.size());
    EXPECT_EQ(parser.body.size(), before.body.size());
    EXPECT_EQ(parser.complete, before.complete);
    // The table holds no expected values for these three internal fields; they are only required
    // to survive the idle call. ChunkCrLfHalfArrived, for instance, must go on waiting for its CR
    // LF with the lone CR still pending.
    EXPECT_EQ(parser.chunk_remaining, before.chunk_remaining);
    EXPECT_EQ(parser.expect_chunk_crlf, before.expect_chunk_crlf);
    EXPECT_EQ(parser.in_trailers, before.in_trailers);
  }
};

TEST_P(ParserCaseTest, WholeInput)
{
  HttpResponseParser parser;
  std::string error;
  try {
    parser.pending = the_case().input;
    parser.parse();
  } catch (const std::runtime_error &e) {
    // Only std::runtime_error and types derived from it are caught, so an exception of another
    // kind fails the test even where an error is expected.
    error = e.what();
  }
  check(parser, error);
}

TEST_P(ParserCaseTest, OneBytePerCall)
{
  if (the_case().whole_only) {
    GTEST_SKIP() << "accepted only when the terminator arrives with the rest";
  }
  HttpResponseParser parser;
  std::string error;
  try {
    // The first exception ends the loop, so bytes after the failure point are never fed. For the
    // empty input of NothingYet the loop does not run at all, and the first parse() call is the
    // one in check().
    for (char c : the_case().input) {
      parser.pending += c;
      parser.parse();
    }
  } catch (const std::runtime_error &e) {
    error = e.what();
  }
  check(parser, error);
}

INSTANTIATE_TEST_SUITE_P(Responses, ParserCaseTest, ::testing::ValuesIn(all_case_indexes()),
                         [](const ::testing::TestParamInfo<CaseIndex> &info) {
                           return parser_cases()[info.param.value].name;
                         });

// Both functions get the same raw input separately, so `lowered` keeps the surrounding blanks that
// `trimmed` loses.
struct TextCase {
  const char *name;
  // A std::string, not a C string, so that a row can carry NUL bytes.
  std::string input;
  std::string trimmed;
  std::string lowered;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
  *os << c.name;
}

class TextUtilTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextUtilTest, TrimAndLower)
{
  EXPECT_EQ(radio::trim(GetParam().input), GetParam().trimmed);
  EXPECT_EQ(radio::to_lower(GetParam().input), GetParam().lowered);
}

// Trimming removes space, tab, CR and LF but leaves \v and \f. The characters @ [ ` { sit directly
// beside the ASCII letter ranges, so an off-by-one in the lowering range would change one of them.
// Bytes above 0x7F must pass through both functions unchanged. The NUL row gives an explicit
// length of 3 because construction from a plain literal would stop at the first NUL.
INSTANTIATE_TEST_SUITE_P(Texts, TextUtilTest,
                         ::testing::Values(TextCase{"BlanksAround", " \t a b \r\n", "a b", " \t a b \r\n"},
                                           TextCase{"OnlyBlanks", "\r\n", "", "\r\n"}, TextCase{"Empty", "", "", ""},
                                           TextCase{"OtherControlBytesKept", "\v x \f", "\v x \f", "\v x \f"},
                                           TextCase{"FieldName", "Content-Length", "Content-Length", "content-length"},
                                           TextCase{"AllLetters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{",
                                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{", "abcdefghijklmnopqrstuvwxyz@[`{"},
                                           TextCase{"Utf8Untouched", " Ä\xC3\x84\xFF ", "Ä\xC3\x84\xFF",
                                                    " Ä\xC3\x84\xFF "},
                                           TextCase{"EmbeddedNul", std::string("\0A\0", 3), std::string("\0A\0", 3),
                                                    std::string("\0a\0", 3)}),
                         testing_support::CaseName());

} // namespace
