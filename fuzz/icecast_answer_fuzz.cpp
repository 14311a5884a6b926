// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the reading of Icecast's answers to a source request, and of its status JSON
// by mount. Whatever the bytes, reading never crashes or raises; fed whole or in pieces of any
// size it reaches the same state, status, body and verdict; it never takes more than the head of
// an answer that lets the source stream; every verdict but stream and fallback has a text, and
// that text is one of ours (never bytes the server sent, beyond its three status digits).
//
// Input layout (FuzzedDataProvider): a byte choosing how the wait ended and whether the request
// was the legacy form, a byte of piece size, then the rest as the server's bytes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "icecast/icecast_answer.h"
#include "icecast/icecast_status.h"
#include "icecast/icecast_texts.h"

namespace {

void require(bool condition, const char *what)
{
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// One of the fixed texts, those of a refusal after "HTTP " and the answer's own status.
bool known_text(const std::string &message, int32_t status)
{
  namespace text = radio::icecast_text;
  for (const char *fixed : {text::kNoAnswer, text::kGarbage, text::kClosedWithoutAnswer})
    if (message == radio::text(fixed))
      return true;
  for (const char *refusal : {text::kUnauthorized, text::kMountInUse, text::kBadRequest, text::kUnsupportedType,
                              text::kTooManyConnections, text::kServerFull, text::kOtherStatus})
    if (message == "HTTP " + std::to_string(status) + radio::text(refusal))
      return true;
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  FuzzedDataProvider input(data, size);
  const uint8_t mode = input.ConsumeIntegral<uint8_t>();
  const size_t piece = size_t(input.ConsumeIntegralInRange<uint8_t>(1, 64));
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  const auto end = radio::AnswerEnd(mode % 3);
  const bool legacy = (mode & 4) != 0;

  radio::IcecastAnswerReader whole;
  const size_t whole_used = whole.feed(bytes);
  radio::IcecastAnswerReader pieces;
  size_t pieces_used = 0;
  for (size_t at = 0; at < bytes.size(); at += piece)
    pieces_used += pieces.feed(std::string_view(bytes).substr(at, piece));

  require(whole_used <= bytes.size(), "consumed more than it was given");
  require(whole.state() == pieces.state(), "state depends on how the bytes arrive");
  require(whole.status() == pieces.status() && whole.body() == pieces.body(), "answer depends on the pieces");
  if (whole.state() != radio::IcecastAnswerReader::State::garbage)
    require(whole_used == pieces_used, "consumption depends on the pieces");
  if (whole.state() == radio::IcecastAnswerReader::State::head_done)
    require(whole.status() == 100 || (whole.status() >= 200 && whole.status() < 300), "streams on a refusal");
  require(whole.body().size() <= radio::IcecastAnswerReader::kMaxBodyBytes, "body beyond its bound");

  const radio::SourceVerdict a = radio::judge_source_answer(whole, end, legacy);
  const radio::SourceVerdict b = radio::judge_source_answer(pieces, end, legacy);
  require(a.course == b.course && a.message == b.message, "verdict depends on the pieces");
  const bool silent = a.course == radio::SourceCourse::stream || a.course == radio::SourceCourse::legacy_fallback;
  require(silent == a.message.empty(), "a refusal without a text, or a text without one");
  require(a.course != radio::SourceCourse::legacy_fallback || !legacy, "fell back twice");
  require(a.message.empty() || known_text(a.message, whole.status()), "a text that is not one of ours");

  const auto figures = radio::read_icecast_mount_figures(bytes, "/live");
  require(radio::read_icecast_mount_figures(bytes, "/live") == figures, "status reading differs on the same body");
  return 0;
}
