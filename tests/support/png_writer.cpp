// SPDX-License-Identifier: GPL-2.0-or-later
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace testing_support {

namespace {

// Encodes an RGB image as a PNG held in a string. encode_png writes the signature and the chunks;
// the pixels pass through filtered_rows, which puts a filter byte before each row, and then
// zlib_compress, which replaces repeats by length and distance codes written through BitWriter.
// put_chunk frames each result with its size and CRC. Compressed bits are packed lowest first,
// while the 32-bit numbers around them go out highest byte first.
uint32_t crc32(const std::string &bytes, size_t from)
{
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); ++i)
    c = table[(c ^ uint8_t(bytes[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put_u32(std::string &out, uint32_t v)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out += char((v >> shift) & 0xFF);
}

void put_chunk(std::string &out, const char *type, const std::string &data)
{
  put_u32(out, uint32_t(data.size()));
  // Marks the place after the size field, because the chunk's CRC covers type and data but not the
  // size.
  const size_t start = out.size();
  out += type;
  out += data;
  put_u32(out, crc32(out, start));
}

// Deflate bit writer: bits go out least significant first.
class BitWriter {
public:
  void bits(uint32_t value, int count)
  {
    for (int i = 0; i < count; ++i) {
      current_ |= ((value >> i) & 1u) << used_;
      if (++used_ == 8)
        flush_byte();
    }
  }
  // A Huffman code: most significant bit first.
  void code(uint32_t value, int count)
  {
    // Feeds single bits from the top down, since bits() alone would send the code's lowest bit
    // first.
    for (int i = count - 1; i >= 0; --i)
      bits((value >> i) & 1u, 1);
  }
  std::string finish()
  {
    // Pads a partly filled last byte with zero bits.
    if (used_)
      flush_byte();
    return std::move(out_);
  }

private:
  void flush_byte()
  {
    out_ += char(current_);
    current_ = 0;
    used_ = 0;
  }
  std::string out_;
  uint32_t current_ = 0;
  int used_ = 0;
};

void literal_length_code(BitWriter &w, int symbol)
{
  // The fixed Huffman table of deflate: symbol 65 becomes 0x71 in 8 bits, 200 becomes 0x1C8 in 9
  // bits, and 256 (end of block) seven zero bits.
  if (symbol < 144)
    w.code(0x30 + symbol, 8);
  else if (symbol < 256)
    w.code(0x190 + symbol - 144, 9);
  else if (symbol < 280)
    w.code(symbol - 256, 7);
  else
    w.code(0xC0 + symbol - 280, 8);
}

const int kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int kDistanceBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                             193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Needs a length of 3 to 258 and a distance of 1 to 32768. Each search walks down to the largest
// base that fits, and the extra bits carry the rest: length 20 gives base 19, symbol 269 and extra
// 1 in 2 bits; distance 100 gives base 97, code 13 and extra 3 in 5 bits.
void match_code(BitWriter &w, int length, int distance)
{
  int l = 28;
  while (kLengthBase[l] > length)
    --l;
  literal_length_code(w, 257 + l);
  w.bits(uint32_t(length - kLengthBase[l]), kLengthExtra[l]);
  int d = 29;
  while (kDistanceBase[d] > distance)
    --d;
  w.code(uint32_t(d), 5);
  w.bits(uint32_t(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

// zlib stream of one fixed-Huffman block with greedy LZ77 matching (one candidate per hash).
std::string zlib_compress(const std::string &data)
{
  constexpr int kWindow = 32768;
  constexpr int kMaxMatch = 258;
  constexpr int kHashBits = 15;
  std::vector<int> head(1 << kHashBits, -1);
  auto hash = [&](size_t i) {
    const uint32_t v = uint8_t(data[i]) | uint8_t(data[i + 1]) << 8 | uint8_t(data[i + 2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  BitWriter w;
  w.bits(1, 1); // final block
  w.bits(1, 2); // fixed Huffman codes
  size_t i = 0;
  while (i < data.size()) {
    int best = 0;
    int distance = 0;
    if (i + 3 <= data.size()) {
      const uint32_t h = hash(i);
      const int candidate = head[h];
      // Keeps only the newest position per hash, so the candidate must be read before this store.
      head[h] = int(i);
      if (candidate >= 0 && int(i) - candidate <= kWindow) {
        const size_t limit = std::min<size_t>(kMaxMatch, data.size() - i);
        size_t n = 0;
        // Compares real bytes because different triples can share a hash. The match may run past i
        // into itself: a run of equal bytes matches at distance 1.
        while (n < limit && data[candidate + n] == data[i + n])
          ++n;
        if (n >= 3) {
          best = int(n);
          distance = int(i) - candidate;
        }
      }
    }
    if (best) {
      match_code(w, best, distance);
      // Enters the positions inside the match too, so later data can refer to them; hash() reads
      // three bytes, hence the bound.
      for (size_t k = i + 1; k < i + size_t(best) && k + 3 <= data.size(); ++k)
        head[hash(k)] = int(k);
      i += size_t(best);
    } else {
      literal_length_code(w, uint8_t(data[i]));
      ++i;
    }
  }
  literal_length_code(w, 256);

  // Adler-32 over the uncompressed data, which closes the zlib stream after the deflate bits.
  uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  std::string out("\x78\x01", 2);
  out += w.finish();
  put_u32(out, (b << 16) | a);
  return out;
}

// Rows with the filter (none, Sub or Up) that leaves the smallest sum of magnitudes.
std::string filtered_rows(const RgbImage &image)
{
  const size_t stride = size_t(image.width) * 3;
  std::string out;
  out.reserve((stride + 1) * image.height);
  std::string candidates[3];
  for (int y = 0; y < image.height; ++y) {
    const uint8_t *row = &image.rgb[y * stride];
    const uint8_t *above = y ? row - stride : nullptr;
    for (int f = 0; f < 3; ++f) {
      candidates[f].assign(1, char(f));
      for (size_t x = 0; x < stride; ++x) {
        // Three bytes back is the same colour channel of the pixel to the left; outside the image
        // the predictor is 0.
        const uint8_t left = x >= 3 ? row[x - 3] : 0;
        const uint8_t up = above ? above[x] : 0;
        const uint8_t predictor = f == 0 ? 0 : (f == 1 ? left : up);
        // The difference wraps modulo 256: 5 - 10 is stored as 251, which the cost below reads as
        // -5 and counts as 5.
        candidates[f] += char(uint8_t(row[x] - predictor));
      }
    }
    size_t best = 0;
    long best_cost = -1;
    for (size_t f = 0; f < 3; ++f) {
      long cost = 0;
      for (size_t x = 1; x < candidates[f].size(); ++x)
        cost += std::abs(int(int8_t(candidates[f][x])));
      // On equal cost the lower filter number stays.
      if (best_cost < 0 || cost < best_cost) {
        best_cost = cost;
        best = f;
      }
    }
    out += candidates[best];
  }
  return out;
}

} // namespace

std::string encode_png(const RgbImage &image)
{
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, uint32_t(image.width));
  put_u32(header, uint32_t(image.height));
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, adaptive filters, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", zlib_compress(filtered_rows(image)));
  put_chunk(png, "IEND", std::string());
  return png;
}

} // namespace testing_support
