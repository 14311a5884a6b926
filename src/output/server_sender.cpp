// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/server_sender.h"

#include "icecast/source_refused.h"
#include "locale/text_error.h"
#include "net/byte_stream.h"
#include "net/tcp_connection.h"
#include "net/winsock_session.h"
#include "shoutcast/archive_writer.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace radio {

namespace {

constexpr int kFirstDelaySeconds = 2;
constexpr int kLongestDelaySeconds = 30;
constexpr int kQueuePollMs = 10; // empty queue: look again after this long

// Room for `seconds` of MP3 at `bitrate` kbit/s, and one frame more.
size_t queue_bytes(int bitrate, int seconds)
{
  return size_t(std::max(bitrate, 8)) * 1000 / 8 * size_t(std::max(seconds, 1)) + 1441;
}

// At most a quarter second of the stream per send: each send has 3 s as a whole, so a link that
// moves but too slowly overflows the queue ("can't keep up") instead of looking stalled.
size_t send_chunk_bytes(int bitrate)
{
  return std::max<size_t>(size_t(std::max(bitrate, 8)) * 1000 / 8 / 4, 4096);
}

// The socket's own send buffer: a second of the stream (enough for any round trip a live stream
// survives), so that a server that stops reading fills this server's queue within seconds instead
// of hiding in the system's buffers.
int send_buffer_bytes(int bitrate)
{
  return std::max(bitrate * 1000 / 8, 16384);
}

int64_t steady_ms()
{
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string streaming_status(const Settings &s)
{
  return text("Stream.Streaming", {std::to_string(s.bitrate), std::to_string(s.track)});
}

} // namespace

ServerSender::ServerSender(StreamState &state, Settings settings, const StreamTiming &timing, ArchiveWriter *archive)
    : state_(state), settings_(std::move(settings)), timing_(timing), archive_(archive),
      queue_(queue_bytes(settings_.bitrate, timing.queue_seconds))
{
}

ServerSender::~ServerSender()
{
  join();
}

void ServerSender::start()
{
  phase_.store(Phase::connecting, std::memory_order_release);
  thread_ = std::thread([this] { run(); });
}

void ServerSender::join() noexcept
{
  if (thread_.joinable())
    thread_.join();
}

std::string ServerSender::error() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

int ServerSender::source_send_buffer() const
{
  return send_buffer_bytes(settings_.bitrate);
}

int ServerSender::retry_in() const
{
  if (phase() != Phase::waiting)
    return 0;
  const int64_t left = retry_at_ms_.load(std::memory_order_acquire) - steady_ms();
  return left <= 0 ? 0 : int((left + 999) / 1000);
}

void ServerSender::set_error(const std::string &message)
{
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = message;
}

void ServerSender::run() noexcept
{
  try {
    const WinsockSession winsock(kWinsockFailed);
    int delay = kFirstDelaySeconds;
    std::vector<unsigned char> buffer(send_chunk_bytes(settings_.bitrate));
    while (!stopping()) {
      try {
        stream_one_connection(delay, buffer);
      } catch (const std::exception &e) {
        queue_.close();
        state_.connected.store(false, std::memory_order_release);
        if (stopping())
          break;
        set_error(e.what());
        const auto *refused = dynamic_cast<const SourceRefused *>(&e);
        if (!settings_.reconnect || (refused && !refused->retry)) {
          state_.set_status(text("Stream.Error", {e.what()}));
          state_.report({StreamEvent::Kind::gave_up, log_reason(e), 0});
          break;
        }
        const int wait_ms = timing_.reconnect_wait_ms ? timing_.reconnect_wait_ms(delay) : delay * 1000;
        retry_at_ms_.store(steady_ms() + int64_t(delay) * 1000, std::memory_order_release);
        phase_.store(Phase::waiting, std::memory_order_release);
        state_.set_status(text("Stream.Retry", {e.what(), std::to_string(delay)}));
        state_.report({StreamEvent::Kind::lost, log_reason(e), delay});
        if (state_.wait_for_stop(wait_ms))
          break;
        delay = std::min(2 * delay, kLongestDelaySeconds);
      }
    }
  } catch (const std::exception &e) {
    set_error(e.what());
    state_.set_status(text("Stream.Error", {e.what()}));
    state_.report({StreamEvent::Kind::gave_up, log_reason(e), 0});
  } catch (...) {
    set_error(text("Message.Unexpected"));
    state_.set_status(text("Message.Unexpected"));
  }
  queue_.close();
  state_.connected.store(false, std::memory_order_release);
  phase_.store(Phase::ended, std::memory_order_release);
}

// One connection attempt and, once logged in, the streaming until a stop. Raises on any failure;
// the connection is closed on every way out.
void ServerSender::stream_one_connection(int &delay, std::vector<unsigned char> &buffer)
{
  state_.connected.store(false, std::memory_order_release);
  state_.set_source_address(std::nullopt);
  queue_.close();
  phase_.store(Phase::connecting, std::memory_order_release);
  state_.set_status(connecting_status());
  state_.connect_attempts.fetch_add(1, std::memory_order_relaxed);
  if (timing_.before_connect)
    timing_.before_connect();

  const std::unique_ptr<SourceLink> link = open_source();
  ByteStream &connection = link->stream();
  if (stopping())
    return;
  state_.set_source_address(link->local_address());

  // Each connection starts with the frames encoded from now on.
  queue_.open();
  state_.connections.fetch_add(1, std::memory_order_acq_rel);
  state_.connected.store(true);
  // A stop that came in the meantime has cleared the mark before this, or is seen now: a connection
  // it overtook is neither shown nor logged, and gives the title sender nothing to send to.
  if (state_.stop_requested.load()) {
    state_.connected.store(false);
    return;
  }
  phase_.store(Phase::streaming, std::memory_order_release);
  state_.set_status(streaming_status(settings_));
  state_.report({StreamEvent::Kind::connected, std::string(), 0});
  const auto began = std::chrono::steady_clock::now();

  while (!stopping()) {
    switch (queue_.take_fault()) {
    case FrameQueue::Fault::overflow:
      throw TextError(kQueueOverflowMessage);
    case FrameQueue::Fault::encoder:
      throw TextError(kEncodeFailedMessage);
    case FrameQueue::Fault::none:
      break;
    }
    const size_t n = queue_.pop(buffer.data(), buffer.size());
    if (n == 0) {
      // A plain sleep: the loop looks at the stop flag before the next pass.
      Sleep(kQueuePollMs);
      continue;
    }
    // A server that has hung up is noticed before the chunk goes to the socket: a chunk the
    // local socket took after the close would be lost, yet archived and counted.
    if (connection.closed_by_peer())
      throw TextError(kSendStalledMessage);
    // The archive and the count get exactly what the socket took, also the part of a chunk whose
    // send failed.
    size_t handed = 0;
    const auto took = [&] {
      if (archive_)
        archive_->append(buffer.data(), handed);
      state_.bytes_sent.fetch_add(uint64_t(handed), std::memory_order_relaxed);
    };
    try {
      connection.send_all(buffer.data(), n, &handed);
    } catch (...) {
      took();
      throw;
    }
    took();
    // Once the delay is back at its first step it stays there for this connection: no clock read.
    if (delay != kFirstDelaySeconds && std::chrono::steady_clock::now() - began > timing_.fallback_after)
      delay = kFirstDelaySeconds;
  }
}

} // namespace radio
