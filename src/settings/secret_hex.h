// SPDX-License-Identifier: GPL-2.0-or-later
// Hexadecimal text of stored password blobs. Pure logic: no Windows header, so it also builds
// natively.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace radio {

// Longest stored text accepted when reading: 16,384 characters, a blob of 8,192 bytes.
constexpr size_t kMaxSecretHexLength = 16384;

// Two characters per byte, high nibble first, digits "0123456789abcdef". No length limit.
std::string encode_hex(const unsigned char *bytes, size_t size);

// Decodes text written by encode_hex. Raises std::runtime_error "保存パスワードが不正です。" for
// odd length, more than kMaxSecretHexLength characters, or any character other than 0-9 and
// a-f (uppercase digits included). Empty text gives no bytes.
std::vector<unsigned char> decode_secret_hex(const std::string &text);

} // namespace radio
