// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the reading of a server's listener figures (DNAS 2 /stats JSON, Icecast's
// status JSON). Whatever the body, reading never crashes or raises, gives the same answer twice,
// and any figures it gives are within the believed range and written in the body as plain digits.
//
// Input layout (FuzzedDataProvider): the station name, then the rest as the reply body.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "shoutcast/listener_stats_reply.h"

namespace {

void require(bool condition, const char *what)
{
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// `value` in decimal appears in `body` with no digit, sign, point or exponent letter touching it.
bool written_plainly(const std::string &body, uint32_t value)
{
  const std::string digits = std::to_string(value);
  auto numeric = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  for (size_t at = body.find(digits); at != std::string::npos; at = body.find(digits, at + 1)) {
    const bool clear_before = at == 0 || !numeric(body[at - 1]);
    const size_t end = at + digits.size();
    const bool clear_after = end == body.size() || !numeric(body[end]);
    if (clear_before && clear_after)
      return true;
  }
  return false;
}

void check(const std::optional<radio::ListenerFigures> &figures, const std::string &body)
{
  if (!figures)
    return;
  require(figures->current <= radio::kMaxListenerCount && figures->peak <= radio::kMaxListenerCount,
          "a count beyond the believed range");
  require(written_plainly(body, figures->current), "current count not written as plain digits");
  require(written_plainly(body, figures->peak), "peak count not written as plain digits");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  FuzzedDataProvider input(data, size);
  const std::string station = input.ConsumeRandomLengthString(64);
  const std::string body = input.ConsumeRemainingBytesAsString();

  const std::optional<radio::ListenerFigures> dnas = radio::read_dnas_stats(body);
  check(dnas, body);
  require(radio::read_dnas_stats(body) == dnas, "DNAS reading differs on the same body");

  const std::optional<radio::ListenerFigures> icecast = radio::read_icecast_status(body, station);
  check(icecast, body);
  require(radio::read_icecast_status(body, station) == icecast, "Icecast reading differs on the same body");
  return 0;
}
