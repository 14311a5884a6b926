// SPDX-License-Identifier: GPL-2.0-or-later
// The body of the streaming thread: for the whole broadcast it owns Winsock, the encoder and the
// source connection; it connects, logs in, encodes the ring's audio and sends it, and after a
// failure waits 2, 4, 8, 16, then 30 s before it tries again (back to 2 s once a connection has
// streamed for more than 30 s).
//
// Threads: runs on the streaming thread only (created by its owner, the Broadcaster). It is the
// ring's consumer and the only writer of read_pos, bytes_sent, connect_attempts and connections;
// it writes the status through StreamState::set_status and waits through
// StreamState::wait_for_stop.
#pragma once

#include "audio/audio_ring.h"
#include "shoutcast/archive_writer.h"
#include "settings/settings.h"
#include "shoutcast/stream_state.h"
#include "shoutcast/stream_timing.h"

#include <string>

namespace radio {

// Streaming thread only. Owns its copies of the settings and the LAME path; never lets an
// exception out; ends silently on a stop; clears `connected` and `running` when it ends.
// Every MP3 byte the socket takes is also appended to `archive`.
void run_stream(StreamState &state, AudioRing &ring, ArchiveWriter &archive, Settings settings,
                std::wstring lame_path) noexcept;

// Test seam: as above with shortened waits (shoutcast/stream_timing.h).
void run_stream(StreamState &state, AudioRing &ring, ArchiveWriter &archive, Settings settings, std::wstring lame_path,
                const StreamTiming &timing) noexcept;

} // namespace radio
