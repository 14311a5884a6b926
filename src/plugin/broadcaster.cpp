// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/broadcaster.h"

#include "audio/ring_conversion.h"
#include "plugin/archive_status.h"
#include "settings/archive_folder.h"
#include "settings/text_convert.h"
#include "shoutcast/stream_loop.h"

#include <windows.h>

#include <obs.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace radio {

namespace {

struct StreamArgs {
  Broadcaster &broadcaster;
  Settings settings;
  std::wstring lame_path;
  StreamTiming timing;
};

// The writer thread, when the archive ends by a failure: the reason into the host's log.
void log_archive_failure(ArchiveFailure failure)
{
  blog(LOG_WARNING, "[tidecall] MP3 archive stopped: %s", archive_failure_text(failure));
}

ArchiveTime local_now()
{
  SYSTEMTIME t;
  GetLocalTime(&t);
  return ArchiveTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// The host's log: one line per event of the source connection, in English as OBS's own.
void log_stream_event(const StreamEvent &event)
{
  switch (event.kind) {
  case StreamEvent::Kind::connected:
    blog(LOG_INFO, "[tidecall] connected: the server took the stream");
    break;
  case StreamEvent::Kind::lost:
    blog(LOG_WARNING, "[tidecall] disconnected: %s; reconnecting in %d s", event.reason.c_str(), event.retry_seconds);
    break;
  case StreamEvent::Kind::gave_up:
    blog(LOG_WARNING, "[tidecall] broadcast ended: %s", event.reason.c_str());
    break;
  }
}

// What a supporter needs to know about a start: where to, which stream, which audio; never a
// password.
void log_start(const Settings &s)
{
  blog(LOG_INFO,
       "[tidecall] start: server %s:%d, source port %d, Stream ID %d, MP3 %d kbps CBR, OBS audio track %d, "
       "reconnect %s, titles %s, MP3 archive %s",
       s.host.c_str(), s.port, static_cast<int>(s.effective_source_port()), s.sid, s.bitrate, s.track,
       s.reconnect ? "on" : "off", s.metadata_enabled ? "on" : "off", s.archive_enabled ? "on" : "off");
}

} // namespace

Broadcaster::~Broadcaster()
{
  stop();
}

void Broadcaster::start(const Settings &new_settings, const std::wstring &lame_path)
{
  start(new_settings, lame_path, StreamTiming{});
}

void Broadcaster::start(const Settings &new_settings, const std::wstring &lame_path, StreamTiming timing,
                        ListenerStats::Timing listener_timing, ArchiveWriter::Hooks archive_hooks)
{
  new_settings.validate();
  stop();

  audio = obs_get_audio();
  mix_index = size_t(new_settings.track - 1);
  if (!audio)
    throw std::runtime_error("OBSの音声が初期化されていません。");

  stream.reset_counters();
  ring.dropped_frames = 0;
  ring.overflow = false;
  settings = new_settings;

  if (!audio_output_connect(audio, mix_index, kRingConversion.as_host_type(), audio_callback, &ring)) {
    audio = nullptr;
    throw std::runtime_error("OBSの音声ミックスを取得できません。");
  }

  stream.stop_requested = false;
  stream.running = true;
  stream.on_event = log_stream_event;
  started_at = std::chrono::steady_clock::now();
  log_start(new_settings);

  try {
    if (new_settings.archive_enabled) {
      archive.start(to_wide(archive_folder_in_use(new_settings)), local_now(), log_archive_failure,
                    std::move(archive_hooks));
      blog(LOG_INFO, "[tidecall] MP3 archive: recording into %s", archive_folder_in_use(new_settings).c_str());
    } else
      archive.disable();
    auto args = std::make_unique<StreamArgs>(StreamArgs{*this, new_settings, lame_path, std::move(timing)});
    stream_thread = std::thread([args = std::move(args)]() mutable {
      run_stream(args->broadcaster.stream, args->broadcaster.ring, args->broadcaster.archive, std::move(args->settings),
                 std::move(args->lame_path), args->timing);
    });
    listeners.start(
        new_settings, [this] { return stream.current_connection(); }, listener_timing);
    set_metadata_enabled(new_settings.metadata_enabled);
  } catch (...) {
    // Nothing of a start that fails stays running.
    stop();
    throw;
  }
}

void Broadcaster::request_stop() noexcept
{
  stream.request_stop();
  listeners.request_stop();
}

void Broadcaster::stop() noexcept
{
  request_stop();
  if (audio) {
    audio_output_disconnect(audio, mix_index, audio_callback, &ring);
    audio = nullptr;
  }
  metadata.stop();
  listeners.stop();
  const bool was_running = stream_thread.joinable();
  if (stream_thread.joinable())
    stream_thread.join();
  archive.stop();
  if (was_running && settings.archive_enabled)
    blog(LOG_INFO, "[tidecall] MP3 archive: stopped, %llu KB written",
         static_cast<unsigned long long>(archive.bytes_written() / 1024));
  if (was_running) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_at).count();
    const uint64_t attempts = stream.connect_attempts;
    blog(LOG_INFO, "[tidecall] stop: %lld s, %llu KB sent, %llu reconnects, %llu dropped audio frames",
         static_cast<long long>(seconds), static_cast<unsigned long long>(stream.bytes_sent / 1024),
         static_cast<unsigned long long>(attempts > 0 ? attempts - 1 : 0),
         static_cast<unsigned long long>(ring.dropped_frames));
  }
  ring.discard();
  stream.running = false;
  stream.set_status(kIdleStatus);
}

void Broadcaster::set_metadata_enabled(bool enabled)
{
  settings.metadata_enabled = enabled;
  if (enabled && stream.running) {
    settings.validate();
    metadata.start(settings, [this] { return stream.current_connection(); });
  } else {
    metadata.stop();
  }
}

void BroadcasterDeleter::operator()(Broadcaster *b) const noexcept
{
  if (!b)
    return;
  b->stop();
  b->~Broadcaster();
  ::operator delete(static_cast<void *>(b), std::align_val_t(alignof(Broadcaster)));
}

BroadcasterPtr make_broadcaster()
{
  static_assert(alignof(Broadcaster) >= 64, "the ring positions need cache lines of their own");
  void *storage = ::operator new(sizeof(Broadcaster), std::align_val_t(alignof(Broadcaster)));
  std::memset(storage, 0, sizeof(Broadcaster));
  try {
    return BroadcasterPtr(new (storage) Broadcaster());
  } catch (...) {
    ::operator delete(storage, std::align_val_t(alignof(Broadcaster)));
    throw;
  }
}

} // namespace radio
