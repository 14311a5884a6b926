// SPDX-License-Identifier: GPL-2.0-or-later
// The one controller object of a broadcast: it owns and wires the audio ring, the host audio
// connection, the streaming thread with the state it shares, and the metadata relay.
//
// Threads:
// - host user-interface thread: start, stop, request_stop, set_metadata_enabled; reads
//   stream (running, counters, status) and ring counters.
// - host audio thread: audio_callback on `ring` (audio/audio_ring.h), gated by stream.connected.
// - streaming thread (run_stream, shoutcast/stream_loop.h): `stream` and the consumer side of
//   `ring`.
// - metadata sender thread: stream.current_connection, through the relay.
// - listener statistics thread: stream.current_connection, through `listeners`.
// - archive writer thread (shoutcast/archive_writer.h): started with the broadcast when
//   settings.archive_enabled, fed by the streaming thread, handed its end after it. It logs its
//   own failure through the plug-in's wording (plugin/archive_status.h).
// The dialog reads a broadcast only through view() (plugin/broadcast_view.h).
#pragma once

#include "audio/audio_ring.h"
#include "plugin/broadcast_view.h"
#include "plugin/listener_stats.h"
#include "plugin/metadata_relay.h"
#include "settings/settings.h"
#include "shoutcast/archive_writer.h"
#include "shoutcast/stream_state.h"
#include "shoutcast/stream_timing.h"

#include <media-io/audio-io.h>

#include <cstddef>
#include <memory>
#include <string>
#include <chrono>
#include <thread>

namespace radio {

class Broadcaster {
public:
  Broadcaster() = default;
  ~Broadcaster();
  Broadcaster(const Broadcaster &) = delete;
  Broadcaster &operator=(const Broadcaster &) = delete;

  // UI thread. Raises std::runtime_error (or std::system_error for the thread) with a message for
  // the user. Returns once the streaming thread exists; does not wait for the server.
  void start(const Settings &settings, const std::wstring &lame_path);
  // Test seam: start with shortened streaming waits. The plug-in always uses the form above.
  void start(const Settings &settings, const std::wstring &lame_path, StreamTiming timing,
             ListenerStats::Timing listener_timing = {}, ArchiveWriter::Hooks archive_hooks = {});
  // UI thread. Never raises; returns after every thread of the broadcast has ended, except an
  // archive writer held up by its disk, which finishes its file on its own (ArchiveWriter::stop).
  void stop() noexcept;
  // The first steps of stop: clears `connected`, sets the stop flags and wakes the streaming and
  // listener statistics threads' waits. Does not wait for anything. Never raises.
  void request_stop() noexcept;
  // UI thread. Raises the validation message when switching on with invalid metadata settings.
  void set_metadata_enabled(bool enabled);

  // Any thread.
  std::string status_text() const { return stream.status_text(); }
  BroadcastView view() const { return BroadcastView(*this); }

  StreamState stream;
  AudioRing ring{stream.connected};
  std::thread stream_thread;
  MetadataRelay metadata;
  ArchiveWriter archive;
  ListenerStats listeners;
  Settings settings;
  audio_t *audio = nullptr;
  size_t mix_index = 0;
  // When the running broadcast started (for the totals the host's log gets at its stop).
  std::chrono::steady_clock::time_point started_at{};
};

// Heap storage for the Broadcaster: 64-byte aligned, zero-filled, then constructed. The deleter
// stops the broadcast, destroys the object and frees the storage.
struct BroadcasterDeleter {
  void operator()(Broadcaster *b) const noexcept;
};
using BroadcasterPtr = std::unique_ptr<Broadcaster, BroadcasterDeleter>;
BroadcasterPtr make_broadcaster();

} // namespace radio
