// SPDX-License-Identifier: GPL-2.0-or-later
// Hex text of stored password blobs. Windows-free: also builds natively.
#include "settings/secret_hex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Each malformed text must raise this one message, whatever is wrong with it. It is compared in
// full, so a change of wording fails the test.
const char *const kInvalidMsg = "保存パスワードが不正です。";

// Returns "" when the text decodes, so an accepted text shows as a mismatch with kInvalidMsg. An
// exception of another type is not caught here and fails the test by itself.
std::string rejection(const std::string &text)
{
  try {
    radio::decode_secret_hex(text);
    return "";
  } catch (const std::runtime_error &e) {
    return e.what();
  }
}

TEST(SecretHex, EncodesLowercaseHighNibbleFirst)
{
  const unsigned char bytes[] = {0x00, 0x0f, 0xf0, 0xff, 0xab, 0x19};
  EXPECT_EQ(radio::encode_hex(bytes, sizeof bytes), "000ff0ffab19");
  EXPECT_EQ(radio::encode_hex(bytes, 0), "");
}

TEST(SecretHex, EveryByteValueRoundTrips)
{
  std::vector<unsigned char> bytes;
  for (int i = 0; i < 256; ++i)
    bytes.push_back(static_cast<unsigned char>(i));
  const std::string text = radio::encode_hex(bytes.data(), bytes.size());
  EXPECT_EQ(text.size(), 512u);
  EXPECT_EQ(radio::decode_secret_hex(text), bytes);
}

TEST(SecretHex, AcceptsExactlyTheLimit)
{
  // Two digits make a byte, so 16384 digits give 8192 bytes. The 16386 digits rejected below are
  // the next even length, so the odd-length rule cannot be the cause.
  EXPECT_EQ(radio::decode_secret_hex(std::string(16384, 'f')), std::vector<unsigned char>(8192, 0xff));
  EXPECT_TRUE(radio::decode_secret_hex("").empty());
}

TEST(SecretHex, RejectsWhatEncodeNeverWrites)
{
  struct Case {
    const char *name;
    std::string text;
  };
  const Case cases[] = {
      {"uppercase digit", "0A"}, {"uppercase in second pair", "abCD"},
      {"odd length", "abc"},     {"single character", "a"},
      {"non-hex letter", "0g"},  {"space", "0 "},
      {"prefix 0x", "0x12"},     {"NUL byte", std::string("0\0", 2)},
      {"high byte", "\xc3\xa9"}, {"one pair over the limit", std::string(16386, '0')},
  };
  for (const Case &c : cases)
    EXPECT_EQ(rejection(c.text), kInvalidMsg) << c.name;
}

} // namespace
