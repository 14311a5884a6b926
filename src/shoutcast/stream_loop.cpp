// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/stream_loop.h"

#include "audio/lame_library.h"
#include "net/tcp_connection.h"
#include "net/winsock_session.h"
#include "shoutcast/source_handshake.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

namespace radio {

namespace {

constexpr int kFirstDelaySeconds = 2;
constexpr int kLongestDelaySeconds = 30;
constexpr int kAudioPollMs = 10;          // empty ring: look again after this long
constexpr size_t kMp3BufferBytes = 16384; // LAME's output for at most 1152 frames fits

struct StreamBuffers {
  std::vector<float> pcm = std::vector<float>(kMp3FrameFloats); // 9216 bytes
  std::vector<unsigned char> mp3 = std::vector<unsigned char>(kMp3BufferBytes);
};

std::string connecting_status(const Settings &s)
{
  return "接続中…（互換接続ポート " + std::to_string(s.effective_source_port()) + "）";
}

// The empty-ring poll: a plain sleep of kAudioPollMs; the loop looks at the stop flag before the
// next pass, so a stop is seen at most that much later. Under Wine a non-alertable Sleep is one
// system call of this process, while a timed wait on a condition variable goes through the Wine
// server, and a host block arrives only every 23 ms or so: two or three polls for each block.
void poll_for_audio()
{
  Sleep(kAudioPollMs);
}

std::string streaming_status(const Settings &s)
{
  return "配信中（MP3 / " + std::to_string(s.bitrate) + " kbps / トラック " + std::to_string(s.track) + "）";
}

// One connection attempt and, once logged in, the streaming until a stop. Raises on any
// failure; the connection is closed and the encoder released (in that order) on every way out.
void stream_one_connection(StreamState &state, AudioRing &ring, ArchiveWriter &archive, const Settings &settings,
                           const std::wstring &lame_path, const StreamTiming &timing, int &delay,
                           StreamBuffers &buffers)
{
  state.connected.store(false, std::memory_order_release);
  ring.discard();
  ring.overflow.exchange(false, std::memory_order_acq_rel);
  state.set_status(connecting_status(settings));
  state.connect_attempts.fetch_add(1, std::memory_order_relaxed);

  LameLibrary lame;
  lame.load(lame_path, settings.bitrate);
  TcpConnection connection(state.stop_requested);
  connect_source(connection, settings);
  if (timing.on_connected)
    timing.on_connected(connection);
  source_handshake(connection, settings);
  if (state.stop_requested.load(std::memory_order_acquire))
    return;

  ring.discard();
  state.level.restart();
  state.connections.fetch_add(1, std::memory_order_acq_rel);
  state.connected.store(true, std::memory_order_release);
  state.set_status(streaming_status(settings));
  state.report({StreamEvent::Kind::connected, std::string(), 0});
  const auto began = std::chrono::steady_clock::now();
  std::fill(buffers.pcm.begin(), buffers.pcm.end(), 0.0f);
  std::fill(buffers.mp3.begin(), buffers.mp3.end(), static_cast<unsigned char>(0));

  while (!state.stop_requested.load(std::memory_order_acquire)) {
    // Raises the overflow message once when the host audio thread has dropped blocks since the last pass.
    const size_t taken = ring.take(buffers.pcm.data());
    if (taken == 0) {
      poll_for_audio();
      continue;
    }
    if (timing.measure_level)
      state.level.add(buffers.pcm.data(), taken);
    const int produced = lame.lame_encode_buffer_interleaved_ieee_float(
        lame.encoder, buffers.pcm.data(), int(taken / 2), buffers.mp3.data(), int(buffers.mp3.size()));
    if (produced < 0)
      throw std::runtime_error("MP3エンコードに失敗しました。");
    if (produced > 0) {
      // A server that has hung up is noticed before the chunk goes to the socket: a chunk the
      // local socket took after the close would be lost, yet archived and counted.
      if (connection.closed_by_peer())
        throw std::runtime_error(kSendStalledMessage);
      // The archive gets exactly what the socket took, also the part of a chunk whose send failed.
      size_t handed = 0;
      try {
        connection.send_all(buffers.mp3.data(), size_t(produced), &handed);
      } catch (...) {
        archive.append(buffers.mp3.data(), handed);
        throw;
      }
      archive.append(buffers.mp3.data(), handed);
      state.bytes_sent.fetch_add(uint64_t(handed), std::memory_order_relaxed);
    }
    // Once the delay is back at its first step it stays there for this connection: no clock read.
    if (delay != kFirstDelaySeconds && std::chrono::steady_clock::now() - began > timing.fallback_after)
      delay = kFirstDelaySeconds;
  }
}

} // namespace

void run_stream(StreamState &state, AudioRing &ring, ArchiveWriter &archive, Settings settings,
                std::wstring lame_path) noexcept
{
  run_stream(state, ring, archive, std::move(settings), std::move(lame_path), StreamTiming{});
}

void run_stream(StreamState &state, AudioRing &ring, ArchiveWriter &archive, Settings settings, std::wstring lame_path,
                const StreamTiming &timing) noexcept
{
  try {
    const WinsockSession winsock(kWinsockFailed);
    {
      LameLibrary check;
      check.load(lame_path, settings.bitrate);
    }
    int delay = kFirstDelaySeconds;
    StreamBuffers buffers;

    while (!state.stop_requested.load(std::memory_order_acquire)) {
      try {
        stream_one_connection(state, ring, archive, settings, lame_path, timing, delay, buffers);
      } catch (const std::exception &e) {
        state.connected.store(false, std::memory_order_release);
        if (state.stop_requested.load(std::memory_order_acquire))
          break;
        if (!settings.reconnect) {
          state.set_status(std::string("エラー: ") + e.what());
          state.report({StreamEvent::Kind::gave_up, e.what(), 0});
          break;
        }
        state.set_status(std::string(e.what()) + " / " + std::to_string(delay) + "秒後に再接続");
        state.report({StreamEvent::Kind::lost, e.what(), delay});
        const int wait_ms = timing.reconnect_wait_ms ? timing.reconnect_wait_ms(delay) : delay * 1000;
        if (state.wait_for_stop(wait_ms))
          break;
        delay = std::min(2 * delay, kLongestDelaySeconds);
      }
    }
  } catch (const std::exception &e) {
    state.set_status(std::string("エラー: ") + e.what());
    state.report({StreamEvent::Kind::gave_up, e.what(), 0});
  } catch (...) {
    state.set_status("予期しないエラーが発生しました。");
  }
  state.connected.store(false, std::memory_order_release);
  state.running.store(false, std::memory_order_release);
}

} // namespace radio
