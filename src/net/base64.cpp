// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/base64.h"

#include <cstdint>

namespace radio {

// Packs three bytes at a time into a 24-bit group and writes it as four 6-bit indexes into the
// alphabet; a remainder is padded.
std::string base64_encode(std::string_view data)
{
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t group =
        uint32_t(uint8_t(data[i])) << 16 | uint32_t(uint8_t(data[i + 1])) << 8 | uint32_t(uint8_t(data[i + 2]));
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += kAlphabet[group >> 6 & 63];
    out += kAlphabet[group & 63];
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    // Missing low bytes count as zero bits: the single byte 'M' (0x4D) gives indexes 19 and 16, so
    // "TQ==".
    uint32_t group = uint32_t(uint8_t(data[i])) << 16;
    if (rest == 2)
      group |= uint32_t(uint8_t(data[i + 1])) << 8;
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

} // namespace radio
