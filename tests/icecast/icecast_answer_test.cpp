// SPDX-License-Identifier: GPL-2.0-or-later
// Icecast's answers to a source request: each row is raw bytes, how the wait ended, and the
// course and exact status text they must give; every row runs whole and one byte per call.

#include "icecast/icecast_answer.h"
#include "icecast/icecast_texts.h"
#include "worded.h"

#include "case_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using radio::AnswerEnd;
using radio::IcecastAnswerReader;
using radio::SourceCourse;
namespace text = radio::icecast_text;

struct AnswerCase {
  const char *name;
  std::string bytes;
  AnswerEnd end; // how the wait ended once every byte was fed
  bool legacy;   // the request was SOURCE
  SourceCourse course;
  std::string message;
  size_t unread; // bytes at the end the reader must leave alone
};

// The text of a refusal with `status`.
std::string http(int status, const char *text)
{
  return "HTTP " + std::to_string(status) + text;
}

std::string mount_in_use(int status)
{
  return http(status, text::kMountInUse);
}

std::string other(int status)
{
  return http(status, text::kOtherStatus);
}

const std::string kIcecast244Body = "<html><head><title>Error 403</title></head><body><b>403 - Mountpoint in use</b>"
                                    "</body></html>\r\n";

const AnswerCase kAnswers[] = {
    {"continue_244", "HTTP/1.1 100 Continue\r\nContent-Length: 0\r\n\r\n", AnswerEnd::in_hand, false,
     SourceCourse::stream, "", 0},
    {"continue_then_bytes_stay", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\n\r\n", AnswerEnd::in_hand, false,
     SourceCourse::stream, "", 19},
    {"ok_without_expect", "HTTP/1.0 200 OK\r\n\r\n", AnswerEnd::in_hand, false, SourceCourse::stream, "", 0},
    {"ok_lf_only", "HTTP/1.0 204\n\n", AnswerEnd::in_hand, true, SourceCourse::stream, "", 0},
    {"unauthorized", "HTTP/1.0 401 Authentication Required\r\nContent-Length: 24\r\n\r\nYou need to authenticate",
     AnswerEnd::in_hand, false, SourceCourse::stop, http(401, text::kUnauthorized), 0},
    {"mount_in_use_244",
     "HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(kIcecast244Body.size()) +
         "\r\n\r\n" + kIcecast244Body,
     AnswerEnd::in_hand, false, SourceCourse::retry, mount_in_use(403), 0},
    {"mount_in_use_until_close", "HTTP/1.0 403 Forbidden\r\n\r\nMountpoint in use", AnswerEnd::closed, false,
     SourceCourse::retry, mount_in_use(403), 0},
    {"other_403", "HTTP/1.0 403 Forbidden\r\nContent-Length: 21\r\n\r\nNo Content-type given", AnswerEnd::in_hand,
     false, SourceCourse::retry, other(403), 0},
    {"conflict_25", "HTTP/1.1 409 Conflict\r\nContent-Length: 0\r\n\r\n", AnswerEnd::in_hand, false,
     SourceCourse::retry, mount_in_use(409), 0},
    {"bad_request", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", AnswerEnd::in_hand, false,
     SourceCourse::stop, http(400, text::kBadRequest), 0},
    {"unsupported_type", "HTTP/1.1 415 Unsupported Media Type\r\nContent-Length: 0\r\n\r\n", AnswerEnd::in_hand, false,
     SourceCourse::stop, http(415, text::kUnsupportedType), 0},
    {"too_many", "HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\n\r\n", AnswerEnd::in_hand, false,
     SourceCourse::retry, http(429, text::kTooManyConnections), 0},
    {"unavailable", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", AnswerEnd::in_hand, false,
     SourceCourse::retry, http(503, text::kServerFull), 0},
    {"put_not_allowed", "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n", AnswerEnd::in_hand, false,
     SourceCourse::legacy_fallback, "", 0},
    {"put_not_implemented", "HTTP/1.0 501 Not Implemented\r\nContent-Length: 0\r\n\r\n", AnswerEnd::in_hand, false,
     SourceCourse::legacy_fallback, "", 0},
    {"source_not_allowed", "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n", AnswerEnd::in_hand, true,
     SourceCourse::retry, other(405), 0},
    {"not_found", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabcTAIL", AnswerEnd::in_hand, false,
     SourceCourse::retry, other(404), 4},
    {"redirect", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", AnswerEnd::closed, false, SourceCourse::retry,
     other(302), 0},
    {"switching", "HTTP/1.1 101 Switching\r\n\r\n", AnswerEnd::closed, false, SourceCourse::retry, other(101), 0},
    {"refusal_body_cut_by_time", "HTTP/1.1 500 Oops\r\nContent-Length: 99\r\n\r\nab", AnswerEnd::timed_out, false,
     SourceCourse::retry, other(500), 0},
    {"silent", "", AnswerEnd::timed_out, false, SourceCourse::retry, text::kNoAnswer, 0},
    {"half_a_head", "HTTP/1.1 100 Cont", AnswerEnd::timed_out, false, SourceCourse::retry, text::kNoAnswer, 0},
    {"closed_at_once", "", AnswerEnd::closed, false, SourceCourse::retry, text::kClosedWithoutAnswer, 0},
    {"shoutcast_reply", "OK2\r\nicy-caps:11\r\n\r\n", AnswerEnd::in_hand, false, SourceCourse::retry, text::kGarbage,
     0},
    {"icy", "ICY 200 OK\r\n\r\n", AnswerEnd::in_hand, false, SourceCourse::retry, text::kGarbage, 0},
    {"http2", "HTTP/2 200\r\n\r\n", AnswerEnd::in_hand, false, SourceCourse::retry, text::kGarbage, 0},
    {"status_letters", "HTTP/1.1 2x0 OK\r\n\r\n", AnswerEnd::in_hand, false, SourceCourse::retry, text::kGarbage, 0},
    {"status_below_100", "HTTP/1.1 099 Low\r\n\r\n", AnswerEnd::in_hand, false, SourceCourse::retry, text::kGarbage, 0},
    {"head_without_end", "HTTP/1.1 200 OK\r\n" + std::string(5000, 'x'), AnswerEnd::in_hand, false, SourceCourse::retry,
     text::kGarbage, 0},
    {"binary", std::string("\x16\x03\x01\x02\x00", 5), AnswerEnd::in_hand, false, SourceCourse::retry, text::kGarbage,
     0},
};

class IcecastAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

void check(const AnswerCase &c, const IcecastAnswerReader &reader, size_t consumed)
{
  const radio::SourceVerdict verdict = radio::judge_source_answer(reader, c.end, c.legacy);
  EXPECT_EQ(int(verdict.course), int(c.course));
  EXPECT_EQ(verdict.message, testing_support::worded(c.message));
  EXPECT_EQ(verdict.log_message, testing_support::worded(c.message, true));
  if (reader.state() != IcecastAnswerReader::State::garbage) {
    EXPECT_EQ(consumed, c.bytes.size() - c.unread);
  }
}

TEST_P(IcecastAnswerTest, Whole)
{
  const AnswerCase &c = GetParam();
  IcecastAnswerReader reader;
  const size_t consumed = reader.feed(c.bytes);
  check(c, reader, consumed);
}

TEST_P(IcecastAnswerTest, OneBytePerCall)
{
  const AnswerCase &c = GetParam();
  IcecastAnswerReader reader;
  size_t consumed = 0;
  for (char byte : c.bytes)
    consumed += reader.feed(std::string(1, byte));
  check(c, reader, consumed);
}

INSTANTIATE_TEST_SUITE_P(Rows, IcecastAnswerTest, ::testing::ValuesIn(kAnswers), testing_support::CaseName());

TEST(IcecastAnswer, FinalStateConsumesNothing)
{
  IcecastAnswerReader reader;
  reader.feed("HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_EQ(reader.state(), IcecastAnswerReader::State::head_done);
  EXPECT_EQ(reader.feed("more"), 0u);
}

TEST(IcecastAnswer, RefusalBodyIsBounded)
{
  IcecastAnswerReader reader;
  reader.feed("HTTP/1.1 403 Forbidden\r\n\r\n");
  reader.feed(std::string(IcecastAnswerReader::kMaxBodyBytes + 100, 'b'));
  EXPECT_EQ(reader.state(), IcecastAnswerReader::State::body_done);
  EXPECT_EQ(reader.body().size(), IcecastAnswerReader::kMaxBodyBytes);
}

} // namespace
