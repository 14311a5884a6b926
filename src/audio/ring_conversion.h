// SPDX-License-Identifier: GPL-2.0-or-later
// The audio format the ring holds, as a conversion request to the host's audio output.
#pragma once

#include <media-io/audio-io.h>

#include <cstdint>

namespace radio {

// The conversion request as hosts of API 32 lay it out. libobs 29's headers lack the last
// field, and a host of API 32 reads it, so the request is passed in this shape.
struct AudioConvertRequest {
  uint32_t samples_per_sec;
  enum audio_format format;
  enum speaker_layout speakers;
  bool allow_clipping;

  const audio_convert_info *as_host_type() const { return reinterpret_cast<const audio_convert_info *>(this); }
};

// 44.1 kHz, 32-bit float interleaved, stereo, clipping not allowed.
constexpr AudioConvertRequest kRingConversion{44100, AUDIO_FORMAT_FLOAT, SPEAKERS_STEREO, false};

} // namespace radio
