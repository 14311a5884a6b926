// SPDX-License-Identifier: GPL-2.0-or-later
#include "icecast/icecast_answer.h"

#include "locale/text_error.h"

#include "icecast/icecast_texts.h"
#include "net/ascii_text.h"

#include <algorithm>

namespace radio {

namespace {

// Reads a server's answer piece by piece and turns it into a course for the broadcast. feed
// collects the head bytewise, checking the status line as it grows; finish_head then takes the
// status and decides whether a body is still wanted. judge_source_answer works afterwards from the
// reader's state, status and body, with the way the wait ended settling the case of an incomplete
// head.
constexpr std::string_view kStatusPrefix = "HTTP/1.";

Wording with_status(int32_t status, const char *key)
{
  return wording_after("HTTP " + std::to_string(status), key);
}

bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}

// The end of the head (index just past its blank line) or npos.
size_t head_end(const std::string &head)
{
  const size_t crlf = head.find("\r\n\r\n");
  const size_t lf = head.find("\n\n");
  const size_t a = crlf == std::string::npos ? crlf : crlf + 4;
  const size_t b = lf == std::string::npos ? lf : lf + 2;
  // npos is the largest size_t, so min picks the earlier blank line, the only one found, or npos
  // when there is none.
  return std::min(a, b);
}

} // namespace

bool IcecastAnswerReader::status_line_plausible() const
{
  // "HTTP/1." digit SP digit digit digit, then SP, CR or LF; checked on what has arrived.
  const std::string_view line(head_);
  // Only the part that has arrived is compared, so "HTT" still passes while "HTX" fails at its
  // third byte.
  const size_t known = std::min(line.size(), kStatusPrefix.size());
  if (line.substr(0, known) != kStatusPrefix.substr(0, known))
    return false;
  // In "HTTP/1.1 200 OK" index 7 is the minor version, 8 the space, 9 to 11 the status and 12 the
  // separator.
  for (size_t i = kStatusPrefix.size(); i < line.size() && i < 13; ++i) {
    const char c = line[i];
    const bool ok = i == 8 ? c == ' ' : i == 12 ? (c == ' ' || c == '\r' || c == '\n') : is_digit(c);
    if (!ok)
      return false;
  }
  return true;
}

size_t IcecastAnswerReader::feed(std::string_view bytes)
{
  size_t used = 0;
  while (state_ == State::need_more && used < bytes.size()) {
    if (!head_complete_) {
      // One byte at a time: nothing past the head is taken.
      head_ += bytes[used++];
      if (!status_line_plausible()) {
        state_ = State::garbage;
        return used;
      }
      if (head_end(head_) != std::string::npos)
        finish_head();
      else if (head_.size() >= kMaxHeadBytes)
        state_ = State::garbage;
      continue;
    }
    // The subtractions cannot wrap: the loop ends as soon as the body reaches its length or the
    // cap. A length of 10000 therefore still stops at 4096 bytes.
    const size_t room = has_length_ ? size_t(std::min<uint64_t>(length_ - body_.size(), kMaxBodyBytes - body_.size()))
                                    : kMaxBodyBytes - body_.size();
    const size_t take = std::min(room, bytes.size() - used);
    body_.append(bytes.data() + used, take);
    used += take;
    if ((has_length_ && body_.size() >= length_) || body_.size() >= kMaxBodyBytes)
      state_ = State::body_done;
  }
  return used;
}

void IcecastAnswerReader::finish_head()
{
  head_complete_ = true;
  if (head_.size() < 13) { // "HTTP/1.1 200" cut by the blank line
    state_ = State::garbage;
    return;
  }
  status_ = (head_[9] - '0') * 100 + (head_[10] - '0') * 10 + (head_[11] - '0');
  // The digits were checked as they arrived, so the status lies in 0 to 999; "099" gives 99 and is
  // refused here.
  if (status_ < 100) {
    state_ = State::garbage;
    return;
  }
  if (status_ == 100 || (status_ >= 200 && status_ < 300)) {
    state_ = State::head_done;
    return;
  }
  // A refusal: its Content-Length, when it has a valid one, bounds the body to read.
  size_t line_start = head_.find('\n') + 1;
  while (line_start < head_.size()) {
    size_t line_end = head_.find('\n', line_start);
    if (line_end == std::string::npos)
      line_end = head_.size();
    const std::string line = head_.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos || to_lower(trim(line.substr(0, colon))) != "content-length")
      continue;
    const std::string value = trim(line.substr(colon + 1));
    // Nine digits at most keep stoull from throwing. An invalid value is ignored, leaving the body
    // to end at the close or the cap; of several valid ones the last counts.
    if (value.empty() || value.size() > 9 || !std::all_of(value.begin(), value.end(), is_digit))
      continue;
    has_length_ = true;
    length_ = std::stoull(value);
  }
  // An empty body may bring no further bytes, and feed tests the length only after taking some, so
  // the answer has to finish here.
  if (has_length_ && length_ == 0)
    state_ = State::body_done;
}

SourceVerdict judge_source_answer(const IcecastAnswerReader &answer, AnswerEnd end, bool legacy_request)
{
  using S = IcecastAnswerReader::State;
  const auto retry = [](Wording words) { return SourceVerdict{SourceCourse::retry, words.user, words.log}; };
  const auto stop = [](Wording words) { return SourceVerdict{SourceCourse::stop, words.user, words.log}; };
  const int32_t status = answer.status();

  // Tested before head_complete, because a complete head with a status below 100 is garbage too.
  if (answer.state() == S::garbage)
    return retry(wording(icecast_text::kGarbage));
  if (!answer.head_complete())
    return retry(wording(end == AnswerEnd::closed ? icecast_text::kClosedWithoutAnswer : icecast_text::kNoAnswer));

  if (answer.state() == S::head_done)
    return SourceVerdict{SourceCourse::stream, {}, {}};
  // A 405 to the SOURCE form skips this and ends as an ordinary retry, so the fallback cannot
  // loop.
  if ((status == 405 || status == 501) && !legacy_request)
    return SourceVerdict{SourceCourse::legacy_fallback, {}, {}};
  switch (status) {
  case 401:
    return stop(with_status(status, icecast_text::kUnauthorized));
  case 400:
    return stop(with_status(status, icecast_text::kBadRequest));
  case 415:
    return stop(with_status(status, icecast_text::kUnsupportedType));
  case 409:
    return retry(with_status(status, icecast_text::kMountInUse));
  case 429:
    return retry(with_status(status, icecast_text::kTooManyConnections));
  case 503:
    return retry(with_status(status, icecast_text::kServerFull));
  case 403:
    // Matched in lower case on whatever part of the body arrived; a 403 without the phrase gets
    // the general text, also a retry.
    if (to_lower(answer.body()).find("mountpoint in use") != std::string::npos)
      return retry(with_status(status, icecast_text::kMountInUse));
    break;
  default:
    break;
  }
  return retry(with_status(status, icecast_text::kOtherStatus));
}

} // namespace radio
