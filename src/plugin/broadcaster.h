// SPDX-License-Identifier: GPL-2.0-or-later
// The one controller object of a broadcast: it owns and wires the audio ring, the host audio
// connection, the streaming thread with the state it shares, and the metadata relay.
//
// Threads:
// - host user-interface thread: start, stop, request_stop, set_metadata_enabled; reads
//   stream (running, counters, status) and ring counters.
// - host audio thread: audio_callback on `ring` (audio/audio_ring.h), gated by stream.connected.
// - streaming thread (run_stream, shoutcast/stream_loop.h): the consumer side of `ring`, the
//   level of `stream`; it starts and joins the senders.
// - sender threads (output/server_sender.h), one per server: the main server's on `stream` and
//   `archive`, each other server's on its own OtherServer::stream.
// - metadata sender thread: stream.current_connection and stream.source_address, through the relay.
// - listener statistics threads: stream.current_connection through `listeners`, and each other
//   server's through its own.
// - archive writer thread (shoutcast/archive_writer.h): started with the broadcast when
//   settings.archive_enabled, fed by the streaming thread, handed its end after it. It logs its
//   own failure through the plug-in's wording (plugin/archive_status.h).
// The dialog reads a broadcast only through view() (plugin/broadcast_view.h).
#pragma once

#include "audio/audio_ring.h"
#include "output/server_sender.h"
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
#include <optional>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

namespace radio {

// One of the other servers of the current or last broadcast (settings.servers that are enabled,
// in list order). Built by start on the user-interface thread; kept for display until the next
// start.
struct OtherServer {
  OtherServer() = default;
  OtherServer(const OtherServer &) = delete;
  OtherServer &operator=(const OtherServer &) = delete;

  ServerSettings config;
  Settings settings; // config over the broadcast's shared settings
  StreamState stream;
  ListenerStats listeners;
  std::unique_ptr<ServerSender> sender; // after `stream`, which it refers to
  int title_index = -1;                 // its title sender in the relay, -1 for none
};

// What the dialog shows of one other server, read at one moment (user-interface thread).
struct OtherServerView {
  ServerSettings config; // the server as the broadcast took it: tells its row in a changed list
  std::string label;
  int bitrate = 0;
  ServerSender::Phase phase = ServerSender::Phase::idle;
  std::string error;
  int retry_in = 0;
  uint64_t bytes_sent = 0;
  uint64_t connect_attempts = 0;
  std::optional<ListenerFigures> listeners;
  std::string title_status;
};

class Broadcaster {
public:
  Broadcaster();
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
  // User-interface thread: the other servers of the current or last broadcast, in list order.
  std::vector<OtherServerView> other_servers_view() const;
  BroadcastView view() const { return BroadcastView(*this); }

  StreamState stream;
  AudioRing ring{stream.audio_open};
  std::thread stream_thread;
  MetadataRelay metadata;
  ArchiveWriter archive;
  ListenerStats listeners;
  Settings settings;
  // The main server's sender, then the others; rebuilt by start (user-interface thread), their
  // threads started and joined by the streaming thread.
  std::unique_ptr<ServerSender> main_sender;
  std::vector<std::unique_ptr<OtherServer>> others;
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
