// SPDX-License-Identifier: GPL-2.0-or-later
// Reads MPEG audio frame headers out of a captured byte stream, enough to tell whether a stream
// is constant-bitrate MPEG-1 Layer III and whether it starts with a VBR header frame.
// Header-only, shared by the binding tests and the live tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace mp3_check {

struct FrameHeader {
  int version = 0;      // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
  int layer = 0;        // 1, 2 or 3
  int bitrate_kbps = 0; // 0 for "free format"
  int sample_rate = 0;
  int channel_mode = 0; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
  bool padding = false;
  size_t size = 0; // whole frame in bytes (Layer III only)
};

// Parses the 4 header bytes at `p`; false when they are no valid Layer III header.
inline bool parse_header(const uint8_t *p, size_t available, FrameHeader &out)
{
  if (available < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
    return false;
  static const int kVersion[4] = {25, 0, 2, 1};
  static const int kLayer[4] = {0, 3, 2, 1};
  static const int kRate[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  static const int kBitrateV1L3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
  static const int kBitrateV2L3[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
  const int version_bits = (p[1] >> 3) & 3, layer_bits = (p[1] >> 1) & 3;
  const int bitrate_bits = p[2] >> 4, rate_bits = (p[2] >> 2) & 3;
  if (kVersion[version_bits] == 0 || kLayer[layer_bits] != 3 || rate_bits == 3 || bitrate_bits == 15 ||
      bitrate_bits == 0)
    return false;
  out.version = kVersion[version_bits];
  out.layer = 3;
  out.bitrate_kbps = out.version == 1 ? kBitrateV1L3[bitrate_bits] : kBitrateV2L3[bitrate_bits];
  out.sample_rate = kRate[version_bits][rate_bits];
  out.padding = (p[2] >> 1) & 1;
  out.channel_mode = p[3] >> 6;
  const size_t slot_factor = out.version == 1 ? 144 : 72;
  out.size = slot_factor * size_t(out.bitrate_kbps) * 1000 / size_t(out.sample_rate) + (out.padding ? 1 : 0);
  return true;
}

// Whether the frame at `p` carries a Xing/Info or VBRI header instead of audio.
inline bool is_vbr_header_frame(const uint8_t *p, size_t available, const FrameHeader &h)
{
  const size_t side_info = h.version == 1 ? (h.channel_mode == 3 ? 17 : 32) : (h.channel_mode == 3 ? 9 : 17);
  auto tag_at = [&](size_t at, const char *tag) { return at + 4 <= available && std::memcmp(p + at, tag, 4) == 0; };
  return tag_at(4 + side_info, "Xing") || tag_at(4 + side_info, "Info") || tag_at(4 + 32, "VBRI");
}

struct StreamSummary {
  size_t first_frame_at = 0; // bytes skipped before the first frame header
  size_t frames = 0;         // complete frames, back to back
  size_t trailing = 0;       // bytes of an incomplete last frame
  std::set<int> versions, layers, bitrates, sample_rates, channel_modes;
  bool vbr_header_frame = false; // the first frame is a Xing/Info/VBRI frame
  std::string error;             // empty when the frames ran back to back to the end
};

// Walks the frames of `bytes`. With `skip_to_sync` a stream joined in the middle may begin with
// a partial frame: the walk starts at the first offset where two headers follow each other.
inline StreamSummary scan(const std::string &bytes, bool skip_to_sync)
{
  StreamSummary s;
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
  const size_t n = bytes.size();
  size_t at = 0;
  if (skip_to_sync) {
    for (; at + 4 <= n; ++at) {
      FrameHeader a, b;
      if (parse_header(data + at, n - at, a) && at + a.size + 4 <= n &&
          parse_header(data + at + a.size, n - at - a.size, b) && a.bitrate_kbps == b.bitrate_kbps &&
          a.sample_rate == b.sample_rate)
        break;
    }
    s.first_frame_at = at;
  }
  bool first = true;
  while (at < n) {
    FrameHeader h;
    if (!parse_header(data + at, n - at, h)) {
      if (n - at < 4) {
        s.trailing = n - at;
        break;
      }
      s.error = "no frame header at byte " + std::to_string(at);
      break;
    }
    if (at + h.size > n) {
      s.trailing = n - at;
      break;
    }
    if (first)
      s.vbr_header_frame = is_vbr_header_frame(data + at, n - at, h);
    first = false;
    s.versions.insert(h.version);
    s.layers.insert(h.layer);
    s.bitrates.insert(h.bitrate_kbps);
    s.sample_rates.insert(h.sample_rate);
    s.channel_modes.insert(h.channel_mode);
    ++s.frames;
    at += h.size;
  }
  return s;
}

} // namespace mp3_check
