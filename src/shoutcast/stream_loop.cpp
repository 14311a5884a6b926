// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/stream_loop.h"

#include "locale/text_error.h"

#include "audio/lame_library.h"
#include "audio/mp3_frame_splitter.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

namespace radio {

namespace {

constexpr int kAudioPollMs = 10;          // empty ring: look again after this long
constexpr size_t kMp3BufferBytes = 16384; // LAME's output for at most 1152 frames fits
constexpr uint64_t kFramesPerMp3Frame = 1152;

// One encoder and the servers that take its frames.
struct BitrateEncoder {
  int bitrate = 0;
  LameLibrary lame;
  bool broken = false; // failed; made anew before its next use
  bool fed = false;    // holds audio of the connections it has served
  // Its servers stopped taking audio after it was fed: what is left inside it (a frame's worth,
  // from the moment they went) must not start their next connection. Made anew before its next use.
  bool stale = false;
  Mp3FrameSplitter splitter;
  std::vector<ServerSender *> senders;
  std::vector<unsigned char> mp3 = std::vector<unsigned char>(kMp3BufferBytes);

  bool wanted() const
  {
    return std::any_of(senders.begin(), senders.end(), [](ServerSender *s) { return s->queue().accepting(); });
  }
};

// The empty-ring poll: a plain sleep of kAudioPollMs; the loop looks at the stop flag before the
// next pass, so a stop is seen at most that much later. Under Wine a non-alertable Sleep is one
// system call of this process, while a timed wait on a condition variable goes through the Wine
// server, and a host block arrives only every 23 ms or so: two or three polls for each block.
void poll_for_audio()
{
  Sleep(kAudioPollMs);
}

std::vector<std::unique_ptr<BitrateEncoder>> make_encoders(const std::vector<ServerSender *> &senders,
                                                           const std::wstring &lame_path)
{
  std::vector<std::unique_ptr<BitrateEncoder>> encoders;
  for (ServerSender *sender : senders) {
    auto same = std::find_if(encoders.begin(), encoders.end(),
                             [&](const std::unique_ptr<BitrateEncoder> &e) { return e->bitrate == sender->bitrate(); });
    if (same == encoders.end()) {
      auto encoder = std::make_unique<BitrateEncoder>();
      encoder->bitrate = sender->bitrate();
      {
        // The check that the library loads and takes this bitrate, before anything is dialled.
        LameLibrary check;
        check.load(lame_path, encoder->bitrate);
      }
      encoder->lame.load(lame_path, encoder->bitrate);
      encoders.push_back(std::move(encoder));
      same = encoders.end() - 1;
    }
    (*same)->senders.push_back(sender);
  }
  return encoders;
}

// Encodes `count` samples for every server at this bitrate that is connected. An encoder that
// fails ends those servers' connections with its message and is made anew when next wanted.
void encode_for_servers(BitrateEncoder &e, const std::wstring &lame_path, const float *pcm, size_t count)
{
  if (!e.wanted()) {
    e.stale = e.stale || e.fed;
    return;
  }
  if (e.broken || e.stale) {
    e.lame.release();
    e.splitter.clear();
    try {
      e.lame.load(lame_path, e.bitrate);
      e.broken = false;
      e.stale = false;
      e.fed = false;
    } catch (const std::exception &) {
      for (ServerSender *s : e.senders)
        s->queue().fail(FrameQueue::Fault::encoder);
      return;
    }
  }
  const int produced = e.lame.lame_encode_buffer_interleaved_ieee_float(e.lame.encoder, pcm, int(count / 2),
                                                                        e.mp3.data(), int(e.mp3.size()));
  if (produced < 0) {
    e.broken = true;
    for (ServerSender *s : e.senders)
      s->queue().fail(FrameQueue::Fault::encoder);
    return;
  }
  e.fed = true;
  e.splitter.feed(e.mp3.data(), size_t(produced), [&](const unsigned char *frame, size_t size) {
    for (ServerSender *s : e.senders)
      if (!s->queue().push(frame, size))
        s->state().dropped_frames.fetch_add(kFramesPerMp3Frame, std::memory_order_relaxed);
  });
}

void set_status_of_all(const std::vector<ServerSender *> &senders, const std::string &text)
{
  for (ServerSender *s : senders)
    s->state().set_status(text);
}

} // namespace

void run_stream(StreamState &state, AudioRing &ring, const std::vector<ServerSender *> &senders, std::wstring lame_path,
                const StreamTiming &timing) noexcept
{
  std::vector<ServerSender *> started;
  try {
    auto encoders = make_encoders(senders, lame_path);
    for (ServerSender *s : senders) {
      s->start();
      started.push_back(s);
    }
    std::vector<float> pcm(kMp3FrameFloats); // 9216 bytes
    uint64_t level_connection = 0;

    while (!state.stop_requested.load(std::memory_order_acquire)) {
      bool any_connected = false;
      bool all_ended = true;
      for (ServerSender *s : senders) {
        any_connected = any_connected || s->queue().accepting();
        all_ended = all_ended && s->ended();
      }
      if (all_ended)
        break;
      if (!any_connected) {
        // No server takes audio: the ring stays closed and empty, so each connection starts with
        // the audio of its own moment.
        state.audio_open.store(false, std::memory_order_release);
        ring.discard();
        ring.overflow.store(false, std::memory_order_release);
        for (auto &e : encoders)
          e->stale = e->stale || e->fed;
        poll_for_audio();
        continue;
      }
      if (!state.audio_open.load(std::memory_order_relaxed))
        state.audio_open.store(true, std::memory_order_release);
      // The level starts afresh with every connection of the main server.
      const uint64_t connection = state.current_connection();
      if (connection != 0 && connection != level_connection) {
        level_connection = connection;
        state.level.restart();
      }

      size_t taken = 0;
      try {
        taken = ring.take(pcm.data());
      } catch (const std::runtime_error &) {
        // The host dropped blocks while this thread fell behind (counted in the ring): every
        // server hears the same gap, no connection is at fault.
        continue;
      }
      if (taken == 0) {
        poll_for_audio();
        continue;
      }
      if (timing.measure_level)
        state.level.add(pcm.data(), taken);
      for (auto &e : encoders)
        encode_for_servers(*e, lame_path, pcm.data(), taken);
    }
  } catch (const std::exception &e) {
    set_status_of_all(senders, text("Stream.Error", {e.what()}));
    state.report({StreamEvent::Kind::gave_up, log_reason(e), 0});
  } catch (...) {
    set_status_of_all(senders, text("Message.Unexpected"));
  }
  state.audio_open.store(false, std::memory_order_release);
  // A sender still running here is being stopped (its flag is set before the broadcast's) or
  // must be: the thread cannot go on without the streaming thread.
  for (ServerSender *s : started)
    if (!s->ended())
      s->state().request_stop();
  for (ServerSender *s : started)
    s->join();
  state.connected.store(false, std::memory_order_release);
  state.running.store(false, std::memory_order_release);
}

} // namespace radio
