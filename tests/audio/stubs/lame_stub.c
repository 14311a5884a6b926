// SPDX-License-Identifier: GPL-2.0-or-later
/* A stand-in for libmp3lame.dll that records every call it gets. Built several times, each
   build leaving out one entry point (OMIT_<name>), to show how the binding copes with an
   incomplete library. Failures are chosen at run time with stub_fail. Not thread-safe: one
   test at a time drives it. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#define STUB_API __declspec(dllexport)

static char call_log[4096];
static char failing[64];
static int encoder_state;
static int init_delay_ms;
static int init_calls;
static int emit_frames;

static void record(const char *name, int has_value, int value)
{
  size_t used = strlen(call_log);
  if (has_value)
    snprintf(call_log + used, sizeof call_log - used, "%s=%d;", name, value);
  else
    snprintf(call_log + used, sizeof call_log - used, "%s;", name);
}

static int fails(const char *name)
{
  return strcmp(failing, name) == 0;
}

/* ---- controls for the tests ---- */
STUB_API void stub_reset(void)
{
  call_log[0] = 0;
  failing[0] = 0;
  init_delay_ms = 0;
  init_calls = 0;
  emit_frames = 0;
}
/* Each encode call gives one silent MPEG-1 layer III frame (128 kbit/s, 44.1 kHz) from now on,
   instead of nothing, so that a stream carries bytes. */
STUB_API void stub_emit_frames(int on)
{
  emit_frames = on;
}
/* How many times lame_init ran since the last reset (the call log may have filled up). */
STUB_API int stub_init_calls(void)
{
  return init_calls;
}
/* The named entry point fails: lame_init returns null, the others return -1. */
STUB_API void stub_fail(const char *name)
{
  snprintf(failing, sizeof failing, "%s", name);
}
/* lame_init takes this long from now on (a slow library). */
STUB_API void stub_set_init_delay(int ms)
{
  init_delay_ms = ms;
}
STUB_API const char *stub_log(void)
{
  return call_log;
}

/* ---- LAME's entry points ---- */
#ifndef OMIT_lame_close
STUB_API int lame_close(void *gfp)
{
  record("lame_close", 0, 0);
  return gfp == &encoder_state ? 0 : -3;
}
#endif

#ifndef OMIT_lame_encode_buffer_interleaved_ieee_float
STUB_API int lame_encode_buffer_interleaved_ieee_float(void *gfp, const float *pcm, int nsamples, unsigned char *mp3buf,
                                                       int mp3buf_size)
{
  enum { kFrameBytes = 417 }; /* 144 * 128000 / 44100, no padding */
  (void)gfp, (void)pcm;
  record("lame_encode_buffer_interleaved_ieee_float", 1, nsamples);
  if (fails("lame_encode_buffer_interleaved_ieee_float"))
    return -1;
  if (!emit_frames || mp3buf_size < kFrameBytes)
    return 0;
  memset(mp3buf, 0, kFrameBytes);
  mp3buf[0] = 0xFF;
  mp3buf[1] = 0xFB;
  mp3buf[2] = 0x90;
  mp3buf[3] = 0x00;
  return kFrameBytes;
}
#endif

#ifndef OMIT_lame_init
STUB_API void *lame_init(void)
{
  record("lame_init", 0, 0);
  ++init_calls;
  if (init_delay_ms > 0)
    Sleep((DWORD)init_delay_ms);
  return fails("lame_init") ? NULL : &encoder_state;
}
#endif

#define SETTER(name)                                                                                                   \
  STUB_API int name(void *gfp, int value)                                                                              \
  {                                                                                                                    \
    (void)gfp;                                                                                                         \
    record(#name, 1, value);                                                                                           \
    return fails(#name) ? -1 : 0;                                                                                      \
  }

#ifndef OMIT_lame_set_in_samplerate
SETTER(lame_set_in_samplerate)
#endif
#ifndef OMIT_lame_set_out_samplerate
SETTER(lame_set_out_samplerate)
#endif
#ifndef OMIT_lame_set_num_channels
SETTER(lame_set_num_channels)
#endif
#ifndef OMIT_lame_set_brate
SETTER(lame_set_brate)
#endif
#ifndef OMIT_lame_set_VBR
SETTER(lame_set_VBR)
#endif
#ifndef OMIT_lame_set_quality
SETTER(lame_set_quality)
#endif
#ifndef OMIT_lame_set_bWriteVbrTag
SETTER(lame_set_bWriteVbrTag)
#endif

#ifndef OMIT_lame_init_params
STUB_API int lame_init_params(void *gfp)
{
  (void)gfp;
  record("lame_init_params", 0, 0);
  return fails("lame_init_params") ? -1 : 0;
}
#endif
