// SPDX-License-Identifier: GPL-2.0-or-later
// One server of a broadcast: its own thread, connection, login, back-off (2, 4, 8, 16, then 30 s;
// back to 2 s once a connection has streamed for more than 30 s), status line and counters, and
// the bounded queue of encoded frames the streaming thread fills for it. A server that is slow,
// stalled or gone fills only its own queue; when that overflows, only this server drops its
// connection and starts again. The kind of server (how the source connection is made and logged
// in) is the one thing a subclass adds; the encoder and the other senders never see it.
//
// Threads:
// - the owner of the senders (the streaming thread, shoutcast/stream_loop.h): construction,
//   start, join, destruction; queue() for push and fail.
// - host user-interface thread: the stop of its StreamState (request_stop), and any of the
//   read-only looks (phase, error, retry_in, state).
// - the sender's own thread (run): the StreamState's streaming side (connected, counters, status,
//   wait_for_stop), the queue's sender side, the archive's append.
// `mutex_` guards `error_` only; it is never held across I/O and no other lock is taken under it.
#pragma once

#include "locale/locale_text.h"
#include "output/frame_queue.h"
#include "settings/settings.h"
#include "shoutcast/stream_state.h"
#include "shoutcast/stream_timing.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace radio {

class ArchiveWriter;
class ByteStream;

// A source connection that a server has accepted: the stream that from now on carries nothing but
// MP3, and whatever it rests on (TCP, TLS). Destroying it closes all of it. Owned by the sender's
// thread.
class SourceLink {
public:
  SourceLink() = default;
  virtual ~SourceLink() = default;
  SourceLink(const SourceLink &) = delete;
  SourceLink &operator=(const SourceLink &) = delete;
  virtual ByteStream &stream() = 0;
  // The connection's own address, for servers that take title updates from the source's address
  // only; none where the kind does not need it.
  virtual std::optional<SocketAddress> local_address() const { return std::nullopt; }
};

// The key of the message of a connection dropped because its queue overflowed.
inline constexpr const char *const kQueueOverflowMessage = "Stream.QueueOverflow";
// The key of the message of a connection dropped because its encoder failed.
inline constexpr const char *const kEncodeFailedMessage = "Stream.EncodeFailed";

class ServerSender {
public:
  enum class Phase { idle, connecting, streaming, waiting, ended };

  // `state`: the server's shared state (its stop flag ends every wait of this sender; the owner
  // sets it). `settings`: this server's view of the broadcast's settings (host, ports, password,
  // bitrate, reconnect). `archive`: gets every byte the socket took, or none when null.
  ServerSender(StreamState &state, Settings settings, const StreamTiming &timing, ArchiveWriter *archive);
  virtual ~ServerSender();
  ServerSender(const ServerSender &) = delete;
  ServerSender &operator=(const ServerSender &) = delete;

  // Owner. Creates the thread; raises the runtime's error when it cannot.
  void start();
  // Owner, after the stop flag of the state was set (or the thread ended on its own). Never
  // raises; returns once the thread has ended.
  void join() noexcept;
  // Owner: the thread has ended (stop, or a failure with reconnection off).
  bool ended() const { return phase_.load(std::memory_order_acquire) == Phase::ended; }

  FrameQueue &queue() { return queue_; }
  int bitrate() const { return settings_.bitrate; }
  StreamState &state() { return state_; }
  const StreamState &state() const { return state_; }

  // Any thread.
  Phase phase() const { return phase_.load(std::memory_order_acquire); }
  // Any thread: the message of the last failure ("" before the first).
  std::string error() const;
  // Any thread: whole seconds (rounded up) until the next attempt while waiting; 0 otherwise.
  int retry_in() const;

protected:
  // Sender thread: connects and logs in as a source, every wait bound to the state's stop flag.
  // Raises std::runtime_error with the user's message; a SourceRefused whose `retry` is false
  // (icecast/source_refused.h) ends this server's sender whatever `reconnect` says, like a
  // failure with reconnection off. Nothing stays open when it raises.
  virtual std::unique_ptr<SourceLink> open_source() = 0;
  // Sender thread: the status shown while a connection attempt runs.
  virtual std::string connecting_status() const = 0;

  const Settings &settings() const { return settings_; }
  const StreamTiming &timing() const { return timing_; }
  // The SO_SNDBUF for the source socket (TcpConnection::send_buffer): a second of this server's
  // stream, so that a server that stops reading fills its queue within seconds.
  int source_send_buffer() const;

private:
  void run() noexcept;
  void stream_one_connection(int &delay, std::vector<unsigned char> &buffer);
  void set_error(const std::string &message);
  bool stopping() const { return state_.stop_requested.load(std::memory_order_acquire); }

  StreamState &state_;
  const Settings settings_;
  const StreamTiming timing_;
  ArchiveWriter *const archive_;
  FrameQueue queue_;
  std::thread thread_;
  std::atomic<Phase> phase_{Phase::idle};
  std::atomic<int64_t> retry_at_ms_{0}; // steady clock, while waiting
  mutable std::mutex mutex_;
  std::string error_; // under mutex_
};

} // namespace radio
