// SPDX-License-Identifier: GPL-2.0-or-later
// PNG files of RGB pixels, for screenshots a person can look at. Pure logic (no Windows header).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// 8-bit RGB pixels, rows top to bottom, 3 bytes per pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t *pixel(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// The PNG file of `image` (colour type 2, 8 bits, per-row filters, zlib with fixed Huffman codes).
std::string encode_png(const RgbImage &image);

} // namespace testing_support
