// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/secret_hex.h"

#include "locale/text_error.h"

#include <stdexcept>

namespace radio {

namespace {

const char kDigits[] = "0123456789abcdef";

// The value of one lowercase hex digit, or -1.
int digit_value(char c)
{
  // Relies on '0' to '9' and 'a' to 'f' being contiguous: 'c' gives 2 + 10 = 12.
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

[[noreturn]] void reject()
{
  throw TextError("Settings.BadStoredPassword");
}

} // namespace

std::string encode_hex(const unsigned char *bytes, size_t size)
{
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // The bytes are unsigned, so both indexes stay within 0 to 15: 0x3A becomes "3a".
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

std::vector<unsigned char> decode_secret_hex(const std::string &text)
{
  // Even length keeps `text[i + 1]` inside the text for each pair, and the cap bounds the memory
  // reserved below.
  if (text.size() % 2 != 0 || text.size() > kMaxSecretHexLength)
    reject();
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = digit_value(text[i]);
    const int low = digit_value(text[i + 1]);
    // Checked before the shift, since -1 would corrupt the byte. "3a" gives 3 and 10, then 3 << 4
    // | 10 = 58.
    if (high < 0 || low < 0)
      reject();
    bytes.push_back(static_cast<unsigned char>(high << 4 | low));
  }
  return bytes;
}

} // namespace radio
