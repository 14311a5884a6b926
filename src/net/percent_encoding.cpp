// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/percent_encoding.h"

namespace radio {

namespace {

// Copies unreserved bytes and writes any other as '%' and two hex digits, high half first.
bool is_unreserved(unsigned char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

} // namespace

std::string percent_encode(std::string_view bytes)
{
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    // Plain char may be signed; without the cast, byte 0xE3 could be negative and index outside
    // kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

} // namespace radio
