// SPDX-License-Identifier: GPL-2.0-or-later
// The LAME MP3 library, loaded at run time from a full path, with one encoder configured for
// constant-bitrate MP3 at 44100 Hz stereo from interleaved float input.
//
// Threads: created, used and released on the streaming thread only; at most one exists at a time.
#pragma once

#include <windows.h>

#include <string>

struct lame_global_struct; // LAME's opaque encoder state

namespace radio {

using lame_t = lame_global_struct *;

class LameLibrary {
public:
  using CloseFn = int (*)(lame_t);
  using EncodeFn = int (*)(lame_t, const float *pcm, int nsamples, unsigned char *mp3buf, int mp3buf_size);

  LameLibrary() = default;
  ~LameLibrary() { release(); }
  LameLibrary(const LameLibrary &) = delete;
  LameLibrary &operator=(const LameLibrary &) = delete;

  // Loads the library at `path` (its own dependencies are looked for in its folder) and sets up
  // one encoder at `bitrate` kbps. Raises std::runtime_error with the user's message; on any
  // failure the encoder is closed and the module freed before the error leaves.
  void load(const std::wstring &path, int bitrate);

  // Closes the encoder (when there is one and lame_close is bound) and frees the module.
  // Never raises; harmless when nothing is loaded.
  void release() noexcept;

  HMODULE module = nullptr;
  lame_t encoder = nullptr;
  CloseFn lame_close = nullptr;
  // Called directly by the streaming loop: a negative result is an encoder error, 0 means the
  // input was kept for a later frame, a positive result counts the MP3 bytes written.
  EncodeFn lame_encode_buffer_interleaved_ieee_float = nullptr;
};

} // namespace radio
