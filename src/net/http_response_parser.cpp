// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/http_response_parser.h"

#include "locale/text_error.h"

#include <algorithm>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "net/ascii_text.h"

namespace radio {

namespace {

const char *const kHeaderTooLarge = "Http.HeaderTooLarge";
const char *const kBadResponse = "Http.BadResponse";
const char *const kBadLength = "Http.BadLength";
const char *const kUnsupportedTransfer = "Http.UnsupportedTransfer";
const char *const kCompressed = "Http.Compressed";
const char *const kBadFraming = "Http.BadFraming";
const char *const kBadChunk = "Http.BadChunk";
const char *const kTrailerTooLarge = "Http.TrailerTooLarge";

constexpr std::string_view kCrLf = "\r\n";
// The CR LF that ends the last header line plus the empty line after it, so the text in front of a
// match has no line end on its last line.
constexpr std::string_view kBlankLine = "\r\n\r\n";

// Compares ranges directly, so the result does not depend on the locale and a negative `char` is
// harmless.
bool is_decimal_digit(char c)
{
  return c >= '0' && c <= '9';
}

bool is_hex_digit(char c)
{
  return is_decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that passed is_hex_digit; whatever is not 0-9 or a-f is computed as A-F.
unsigned hex_value(char c)
{
  if (is_decimal_digit(c)) {
    return static_cast<unsigned>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<unsigned>(c - 'a' + 10);
  }
  return static_cast<unsigned>(c - 'A' + 10);
}

// Value of a run of digits already checked for `base`, or max_body_bytes + 1
// for anything larger, however many digits follow.
std::uint64_t bounded_number(std::string_view digits, unsigned base)
{
  std::uint64_t value = 0;
  for (char c : digits) {
    value = value * base + hex_value(c);
    // Stopping at the first value above the limit keeps the multiplication from overflowing. In
    // base 16, "fffff" gives 1048575 and passes; a sixth "f" gives 16777215, so 1048577 is
    // returned.
    if (value > HttpResponseParser::max_body_bytes) {
      return HttpResponseParser::max_body_bytes + 1;
    }
  }
  return value;
}

} // namespace

void HttpResponseParser::parse()
{
  if (complete) {
    return;
  }
  // Consumed bytes leave `pending` in one step when the call ends, so a
  // body of many small chunks costs time linear in its size.
  std::size_t consumed = 0;
  // The destructor runs on every way out, exceptions included, and reads `consumed` through a
  // reference, so it erases what had been used by then. Until it runs `pending` is not modified,
  // which keeps the string_views into it valid.
  struct DropConsumed {
    std::string &pending;
    const std::size_t &consumed;
    ~DropConsumed() { pending.erase(0, consumed); }
  } drop{pending, consumed};

  // After a finished header block the same call goes on to the body, since its first bytes often
  // arrive together with the headers.
  if (!headers_done && !parse_header_block(consumed)) {
    return;
  }
  if (chunked) {
    parse_chunked_body(consumed);
  } else {
    parse_identity_body(consumed);
  }
}

bool HttpResponseParser::parse_header_block(std::size_t &consumed)
{
  const std::size_t end = pending.find(kBlankLine);
  if (end == std::string::npos) {
    if (pending.size() > max_header_bytes) {
      throw TextError(kHeaderTooLarge);
    }
    return false;
  }
  // The check above covers only a block still missing its end; an overlong one that arrives with
  // its blank line is caught here.
  if (end > max_header_bytes) {
    throw TextError(kHeaderTooLarge);
  }

  const std::string_view block(pending.data(), end);
  std::size_t line_start = 0;
  bool first_line = true;
  for (;;) {
    const std::size_t lf = block.find('\n', line_start);
    // Lines are split at LF alone and keep their CR: the status line's extraction skips it as
    // white space, and parse_header_field removes it.
    const std::string_view line =
        lf == std::string_view::npos ? block.substr(line_start) : block.substr(line_start, lf - line_start);
    if (first_line) {
      parse_status_line(line);
      first_line = false;
    } else {
      parse_header_field(line);
    }
    if (lf == std::string_view::npos) {
      break;
    }
    line_start = lf + 1;
  }
  // Checked once all fields are read, so the order of the two does not matter. With both present
  // the end of the body would be ambiguous.
  if (chunked && has_content_length) {
    throw TextError(kBadFraming);
  }

  consumed = end + kBlankLine.size();
  headers_done = true;
  return true;
}

void HttpResponseParser::parse_status_line(std::string_view line)
{
  // Version token and status number are read the way formatted stream
  // extraction reads them; a missing or unreadable number leaves 0.
  std::istringstream in{std::string(line)};
  // Keeps the program's global locale, for example its digit grouping, from changing how the
  // number is read.
  in.imbue(std::locale::classic());
  std::string version;
  int code = 0;
  in >> version >> code;
  status = code;
  // Accepts HTTP/1.0 and HTTP/1.1 alike; "HTTP/2 200" fails on the length. The range check also
  // refuses the 0 left by a missing number.
  if (version.size() < 7 || version.compare(0, 7, "HTTP/1.") != 0 || status < 100 || status > 599) {
    throw TextError(kBadResponse);
  }
}

void HttpResponseParser::parse_header_field(std::string_view line)
{
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return; // also covers the empty line
  }
  const std::string name = to_lower(trim(line.substr(0, colon)));
  // Lower-casing the value too lets "Chunked" or "Identity" match the comparisons below.
  const std::string value = to_lower(trim(line.substr(colon + 1)));

  if (name == "content-length") {
    // Digits only: a sign, an inner space or a list such as "5, 5" is refused.
    if (value.empty() || !std::all_of(value.begin(), value.end(), is_decimal_digit)) {
      throw TextError(kBadLength);
    }
    const std::uint64_t length = bounded_number(value, 10);
    if (length > max_body_bytes) {
      throw TextError(kHttpReplyTooLarge);
    }
    // A repeated field is accepted when it states the same length; two different lengths would
    // leave the body's end undecided.
    if (has_content_length && length != content_length) {
      throw TextError(kBadLength);
    }
    content_length = length;
    has_content_length = true;
  } else if (name == "transfer-encoding") {
    // The value must be this one coding, so "gzip, chunked" is refused as well.
    if (value != "chunked") {
      throw TextError(kUnsupportedTransfer);
    }
    chunked = true;
  } else if (name == "content-encoding") {
    if (value != "identity") {
      throw TextError(kCompressed);
    }
  }
}

void HttpResponseParser::parse_identity_body(std::size_t &consumed)
{
  const std::string_view rest = std::string_view(pending).substr(consumed);
  std::uint64_t n = rest.size();
  if (has_content_length) {
    // The subtraction cannot wrap, because `body` never grows past `content_length`. With length
    // 10, 7 bytes held and 5 arriving, 3 are taken and 2 stay in `pending`.
    n = std::min<std::uint64_t>(n, content_length - body.size());
  }
  // Matters for a body that ends at the close; a stated length was already held to this limit.
  if (body.size() + n > max_body_bytes) {
    throw TextError(kHttpReplyTooLarge);
  }
  body.append(rest.data(), static_cast<std::size_t>(n));
  consumed += static_cast<std::size_t>(n);
  // Also completes a reply with Content-Length 0 in the call that reads its headers.
  if (has_content_length && body.size() == content_length) {
    complete = true;
  }
}

void HttpResponseParser::parse_chunked_body(std::size_t &consumed)
{
  while (!complete) {
    std::string_view rest = std::string_view(pending).substr(consumed);

    if (in_trailers) {
      // Either an empty line right away, or trailer fields up to a
      // blank line; the fields themselves are dropped.
      std::size_t end = 0;
      // The CR LF of the "0" size line is already consumed, so without trailer fields only one CR
      // LF is left and a search for the blank line would miss it.
      if (rest.substr(0, 2) == kCrLf) {
        end = kCrLf.size();
      } else {
        const std::size_t q = rest.find(kBlankLine);
        if (q == std::string_view::npos) {
          if (rest.size() > max_trailer_bytes) {
            throw TextError(kTrailerTooLarge);
          }
          return;
        }
        end = q + kBlankLine.size();
      }
      consumed += end;
      complete = true;
      return;
    }

    if (expect_chunk_crlf) {
      // The two bytes may arrive in separate blocks; `expect_chunk_crlf` stays set until both are
      // here.
      if (rest.size() < 2) {
        return;
      }
      if (rest.substr(0, 2) != kCrLf) {
        throw TextError(kBadChunk);
      }
      consumed += kCrLf.size();
      rest.remove_prefix(kCrLf.size());
      expect_chunk_crlf = false;
    }

    if (chunk_remaining == 0) {
      const std::size_t eol = rest.find(kCrLf);
      if (eol == std::string_view::npos) {
        if (rest.size() > max_chunk_line_bytes) {
          throw TextError(kBadChunk);
        }
        return;
      }
      // For "1a;x=1" and its CR LF, `eol` is 6, the size text is "1a", the size is 26 and 8 bytes
      // are consumed.
      std::string_view size_text = rest.substr(0, eol);
      const std::size_t semicolon = size_text.find(';');
      if (semicolon != std::string_view::npos) {
        size_text = size_text.substr(0, semicolon); // extensions are ignored
      }
      if (size_text.empty() || !std::all_of(size_text.begin(), size_text.end(), is_hex_digit)) {
        throw TextError(kBadLength);
      }
      const std::uint64_t size = bounded_number(size_text, 16);
      if (size > max_body_bytes) {
        throw TextError(kHttpReplyTooLarge);
      }
      chunk_remaining = size;
      consumed += eol + kCrLf.size();
      rest.remove_prefix(eol + kCrLf.size());
      // Must leave before the data step below, which would take the empty chunk as finished and
      // demand a closing CR LF as after data.
      if (size == 0) {
        in_trailers = true;
        continue;
      }
    }

    // A chunk may span several calls: of 26 bytes with 10 received, `chunk_remaining` keeps 16 for
    // the next one.
    const std::uint64_t n = std::min<std::uint64_t>(rest.size(), chunk_remaining);
    // Each chunk passed the limit on its own; this holds their sum to it.
    if (body.size() + n > max_body_bytes) {
      throw TextError(kHttpReplyTooLarge);
    }
    body.append(rest.data(), static_cast<std::size_t>(n));
    consumed += static_cast<std::size_t>(n);
    chunk_remaining -= n;
    if (chunk_remaining != 0) {
      return; // the rest of this chunk is still to come
    }
    expect_chunk_crlf = true;
  }
}

} // namespace radio
