// SPDX-License-Identifier: GPL-2.0-or-later
// Icecast's answer to a source request: an incremental reader of its head (and of the body of a
// refusal), and the verdict that maps it to a course and a Japanese status text. Pure; a reader
// is a plain value confined to the thread that reads the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace radio {

// Reads one answer as its bytes arrive. Contract of feed():
//  - need_more: every byte was consumed; feed more, or tell the verdict how the wait ended.
//  - head_done: the head ended with a status of 100 or 2xx (the source may stream). Bytes after
//    the head are not consumed: feed() returns how many it took.
//  - body_done: the head of a refusal (any other status) and its body are in: the body ended
//    at its Content-Length, or at kMaxBodyBytes. Without Content-Length the body ends where the
//    peer closes, so the reader stays in need_more with `head_complete` set until then.
//  - garbage: the bytes are not an HTTP/1.x answer (the status line is wrong, or the head is
//    longer than kMaxHeadBytes). Final.
// A reader in a final state consumes nothing more.
class IcecastAnswerReader {
public:
  enum class State { need_more, head_done, body_done, garbage };

  static constexpr size_t kMaxHeadBytes = 4096;
  static constexpr size_t kMaxBodyBytes = 4096;

  size_t feed(std::string_view bytes);

  State state() const { return state_; }
  bool head_complete() const { return head_complete_; }
  int32_t status() const { return status_; }        // valid once head_complete()
  const std::string &body() const { return body_; } // what arrived of a refusal's body

private:
  void finish_head();
  bool status_line_plausible() const;

  State state_ = State::need_more;
  std::string head_;
  std::string body_;
  bool head_complete_ = false;
  bool has_length_ = false;
  uint64_t length_ = 0;
  int32_t status_ = 0;
};

enum class SourceCourse {
  stream,          // logged in: the connection now carries MP3
  legacy_fallback, // the server does not know PUT: try again at once with SOURCE
  retry,           // a passing refusal or a fault: show the text, wait and reconnect
  stop,            // the settings are wrong: show the text and end the broadcast
};

struct SourceVerdict {
  SourceCourse course;
  std::string message;     // empty for stream and legacy_fallback
  std::string log_message; // the same in English, for the host's log
};

// How the wait for the answer ended when the reader still needs more.
enum class AnswerEnd { in_hand, timed_out, closed };

// The course for an answer: `legacy_request` is true when the request was the SOURCE form (then
// 405 and 501 are refusals like any other). With `end` other than in_hand and no complete head,
// the verdict is "no answer" or "closed without answer"; a refusal whose body was cut short by
// the close or the time limit is judged on what arrived.
//   100, 2xx                         stream
//   405, 501 (to PUT)                legacy_fallback
//   401                              stop
//   400, 415                         stop
//   403 "Mountpoint in use", 409     retry
//   429, 503                         retry
//   any other status                 retry, the status in the text
//   no answer, closed, garbage       retry
SourceVerdict judge_source_answer(const IcecastAnswerReader &answer, AnswerEnd end, bool legacy_request);

} // namespace radio
