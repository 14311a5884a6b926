// The one controller object of a broadcast: the audio ring, the host audio connection, the
// streaming thread, counters, status and the metadata relay.
//
// Threads:
// - host user-interface thread: start, stop, set_metadata_enabled; reads running, counters, status_text.
// - host audio thread: audio_callback (audio/audio_ring.h) reads `connected`, writes ring, write_pos,
//   dropped_frames, overflow.
// - streaming thread (run_stream): reads the ring and stop_requested; writes read_pos, connected,
//   running (at its end), bytes_sent, connect_attempts, connections, overflow (clearing) and the
//   status through set_status; uses wait_for_stop.
// - metadata sender thread: current_connection.
// Only `status` is under a mutex; everything else shared is atomic.
#pragma once

#include "plugin/metadata_relay.h"
#include "settings/settings.h"
#include "shoutcast/stream_loop.h"

#include <media-io/audio-io.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace radio {

constexpr size_t kRingFloats = 176400;     // two seconds of 44.1 kHz stereo
constexpr size_t kRingFrames = kRingFloats / 2;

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
  void start(const Settings &settings, const std::wstring &lame_path, StreamTiming timing);
  // UI thread. Never raises; returns after every thread of the broadcast has ended.
  void stop() noexcept;
  // The first steps of stop: clears `connected`, sets the stop flag and wakes the streaming
  // thread's waits. Does not wait for anything. Never raises.
  void request_stop() noexcept;
  // UI thread. Raises the validation message when switching on with invalid metadata settings.
  void set_metadata_enabled(bool enabled);

  // Streaming thread: waits up to `ms` or until a stop; true when the broadcast is being stopped.
  bool wait_for_stop(int ms);
  // Streaming thread: replaces the status line under status_mutex.
  void set_status(const std::string &text);
  // Any thread.
  std::string status_text() const;
  // Any thread: `connections` while connected, else 0.
  uint64_t current_connection() const;

  float ring[kRingFloats];
  alignas(64) std::atomic<uint64_t> write_pos{0};
  alignas(64) std::atomic<uint64_t> read_pos{0};
  alignas(64) std::atomic<bool> stop_requested{true};
  std::atomic<bool> connected{false};
  std::atomic<bool> running{false};
  std::atomic<bool> overflow{false};
  std::atomic<uint64_t> bytes_sent{0};
  std::atomic<uint64_t> dropped_frames{0};
  std::atomic<uint64_t> connect_attempts{0};
  std::thread stream_thread;
  MetadataRelay metadata;
  Settings settings;
  std::atomic<uint64_t> connections{0};
  mutable std::mutex status_mutex;
  std::string status = "停止中";
  std::mutex wake_mutex;
  std::condition_variable wake_cv;
  audio_t *audio = nullptr;
  size_t mix_index = 0;
};

// Heap storage for the Broadcaster: 64-byte aligned, zero-filled, then constructed. The deleter
// stops the broadcast, destroys the object and frees the storage.
struct BroadcasterDeleter {
  void operator()(Broadcaster *b) const noexcept;
};
using BroadcasterPtr = std::unique_ptr<Broadcaster, BroadcasterDeleter>;
BroadcasterPtr make_broadcaster();

} // namespace radio
