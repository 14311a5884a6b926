// SPDX-License-Identifier: GPL-2.0-or-later
// The host's tone source ("tidecall_host_tone"): an audio-only input source of libobs that plays
// a sine on both channels, pushed with obs_source_output_audio in 10 ms blocks of 48 kHz float
// planar audio from a thread of its own, timestamped on libobs's clock. Settings: "frequency"
// (Hz) and "amplitude" (0..1; 0 is digital silence), changeable while it plays.
//
// Threads: libobs calls create, update and destroy; the pushing thread runs from create to
// destroy and reads the settings through atomics.
#pragma once

namespace realcore {

inline constexpr const char *kToneSourceId = "tidecall_host_tone";

// Registers the source type with libobs; call after obs_startup, on the thread that called it.
void register_tone_source();

} // namespace realcore
