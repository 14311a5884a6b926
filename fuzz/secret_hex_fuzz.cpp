// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the hexadecimal text of stored password blobs. Arbitrary text either decodes
// to bytes that encode back to exactly that text, or is refused with the one message; arbitrary
// bytes encode to lowercase hex that decodes back to them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/secret_hex.h"

namespace {

const char *const kRefused = "保存パスワードが不正です。";

void require(bool condition, const char *what)
{
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool lower_hex_digit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
  const std::string text(reinterpret_cast<const char *>(data), size);

  // Text as read from the settings.
  bool well_formed = size % 2 == 0 && size <= radio::kMaxSecretHexLength;
  for (char c : text)
    well_formed = well_formed && lower_hex_digit(c);
  try {
    const std::vector<unsigned char> bytes = radio::decode_secret_hex(text);
    require(well_formed, "only even-length lowercase hex within the limit decodes");
    require(bytes.size() * 2 == size, "one byte per two characters");
    require(radio::encode_hex(bytes.data(), bytes.size()) == text, "encode(decode(text)) == text");
  } catch (const std::runtime_error &e) {
    require(!well_formed, "well-formed text is never refused");
    require(std::string(e.what()) == kRefused, "the refusal carries the one message");
  }

  // The input as a blob to store.
  const std::string encoded = radio::encode_hex(data, size);
  require(encoded.size() == 2 * size, "two characters per byte");
  for (char c : encoded)
    require(lower_hex_digit(c), "only 0-9 and a-f are written");
  if (encoded.size() <= radio::kMaxSecretHexLength) {
    const std::vector<unsigned char> back = radio::decode_secret_hex(encoded);
    require(back == std::vector<unsigned char>(data, data + size), "decode(encode(bytes)) == bytes");
  }
  return 0;
}
