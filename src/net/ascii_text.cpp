// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/ascii_text.h"

namespace radio {

namespace {

// Trimming moves two indexes inward over the view and copies only what lies between them;
// lower-casing rewrites a copy byte by byte without consulting any locale.
bool is_trimmed_byte(char c)
{
  return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

} // namespace

std::string trim(std::string_view text)
{
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_trimmed_byte(text[begin])) {
    ++begin;
  }
  // Bounded by begin, so for all-blank text the indexes meet and the result is empty.
  while (end > begin && is_trimmed_byte(text[end - 1])) {
    --end;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string to_lower(std::string_view text)
{
  std::string out(text);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

} // namespace radio
