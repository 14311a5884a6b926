// SPDX-License-Identifier: GPL-2.0-or-later
// The body of the streaming thread: for the whole broadcast it is the ring's consumer and owns
// one encoder per distinct bitrate of the broadcast's servers. It takes the audio once, encodes it
// once per bitrate, cuts the MP3 into whole frames and hands the very same frames to every server
// at that bitrate (output/server_sender.h); each server's sender thread connects, logs in, sends
// and reconnects on its own, so a stalled or dead server never delays the others.
//
// Threads: runs on the streaming thread only (created by its owner, the Broadcaster). It is the
// ring's consumer and the only writer of read_pos; it starts and joins the senders' threads and
// feeds their queues; it writes the broadcast's level and, when the broadcast ends on its own,
// `running`.
#pragma once

#include "audio/audio_ring.h"
#include "output/server_sender.h"
#include "shoutcast/stream_state.h"
#include "shoutcast/stream_timing.h"

#include <string>
#include <vector>

namespace radio {

// Streaming thread only. `state`: the broadcast's (the main server's) shared state; its stop flag
// ends the thread, its `audio_open` gates the ring, its level is measured here. `senders`: the
// broadcast's servers, the main one first, owned by the caller, not yet started; every stop flag
// of theirs is set before `state`'s. Never lets an exception out; ends silently on a stop; ends on
// its own (clearing `running`) once every sender has ended. Joins every sender it started.
void run_stream(StreamState &state, AudioRing &ring, const std::vector<ServerSender *> &senders, std::wstring lame_path,
                const StreamTiming &timing) noexcept;

} // namespace radio
