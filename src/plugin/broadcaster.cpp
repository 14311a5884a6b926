// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/broadcaster.h"

#include "locale/text_error.h"

#include "audio/ring_conversion.h"
#include "plugin/archive_status.h"
#include "settings/archive_folder.h"
#include "settings/text_convert.h"
#include "output/make_sender.h"
#include "shoutcast/stream_loop.h"

#include <windows.h>

#include <obs.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace radio {

namespace {

// Runs one broadcast from start to stop. Host audio enters the ring, the streaming thread feeds
// the senders from it, and the main sender also fills the archive; title updates and listener
// figures run beside this and ask the stream states for the current connection. start calls stop
// when a later step fails, so stop copes with a half-built broadcast. stop sets the flags, cuts
// off the audio, joins the streaming thread and only then ends the archive and empties the ring.
// Threads and callbacks hold plain references into the Broadcaster, which must outlive them.
struct StreamArgs {
  Broadcaster &broadcaster;
  std::vector<ServerSender *> senders;
  std::wstring lame_path;
  StreamTiming timing;
};

// The writer thread, when the archive ends by a failure: the reason into the host's log.
void log_archive_failure(ArchiveFailure failure)
{
  blog(LOG_WARNING, "[tidecall] MP3 archive stopped: %s", archive_failure_log_text(failure));
}

ArchiveTime local_now()
{
  SYSTEMTIME t;
  GetLocalTime(&t);
  return ArchiveTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// The host's log: one line per event of a source connection, in English as OBS's own. The main
// server's lines carry no name; another server's are named by its host and port.
void log_stream_event(const StreamEvent &event, const std::string &server)
{
  // Empty for the main server; for another one at host a, port 8000, it is "server a:8000: ", put
  // in front of the event.
  const std::string who = server.empty() ? std::string() : "server " + server + ": ";
  switch (event.kind) {
  case StreamEvent::Kind::connected:
    blog(LOG_INFO, "[tidecall] %sconnected: the server took the stream", who.c_str());
    break;
  case StreamEvent::Kind::lost:
    blog(LOG_WARNING, "[tidecall] %sdisconnected: %s; reconnecting in %d s", who.c_str(), event.reason.c_str(),
         event.retry_seconds);
    break;
  case StreamEvent::Kind::gave_up:
    blog(LOG_WARNING, "[tidecall] %sbroadcast ended: %s", who.c_str(), event.reason.c_str());
    break;
  }
}

// Where a server's stream goes, for the start line: the SHOUTcast source port and Stream ID, or
// Icecast's mount and whether TLS is on.
std::string stream_log_text(const Settings &s)
{
  if (s.kind == ServerKind::icecast)
    return "Icecast 2 mount " + s.mount + ", TLS " + (s.tls ? "on" : "off");
  return "source port " + std::to_string(s.effective_source_port()) + ", Stream ID " + std::to_string(s.sid);
}

// One of the other servers in the start line: where to, which stream, which bitrate.
std::string other_server_log_text(const ServerSettings &config, const Settings &shared)
{
  const Settings s = config.as_settings(shared);
  return s.host + ":" + std::to_string(s.port) + " (" + stream_log_text(s) + ", MP3 " + std::to_string(s.bitrate) +
         " kbps, titles " + (config.titles ? "on" : "off") + ")";
}

// What a supporter needs to know about a start, in one line: where to, which stream, which audio,
// and every other server the broadcast sends to; never a password.
void log_start(const Settings &s)
{
  // Read from the settings, not from the member `others`, which start fills only after this line
  // is logged.
  std::string others;
  for (const ServerSettings &config : s.servers)
    if (config.enabled)
      others += (others.empty() ? "" : ", ") + other_server_log_text(config, s);
  blog(LOG_INFO,
       "[tidecall] start: server %s:%d, %s, MP3 %d kbps CBR, OBS audio track %d, reconnect %s, titles %s, MP3 "
       "archive %s; other servers: %s",
       s.host.c_str(), s.port, stream_log_text(s).c_str(), s.bitrate, s.track, s.reconnect ? "on" : "off",
       s.metadata_enabled ? "on" : "off", s.archive_enabled ? "on" : "off", others.empty() ? "none" : others.c_str());
}

} // namespace

Broadcaster::Broadcaster()
{
  // The main server's title updates go out from its source connection's own address. Set once,
  // here: the relay's sender thread reads it for as long as the relay runs.
  metadata.set_source_address([this] { return stream.source_address(); });
}

Broadcaster::~Broadcaster()
{
  // Joins the streaming thread; destroying a std::thread that is still joinable would terminate
  // the process.
  stop();
}

void Broadcaster::start(const Settings &new_settings, const std::wstring &lame_path)
{
  start(new_settings, lame_path, StreamTiming{});
}

void Broadcaster::start(const Settings &new_settings, const std::wstring &lame_path, StreamTiming timing,
                        ListenerStats::Timing listener_timing, ArchiveWriter::Hooks archive_hooks)
{
  // Validation comes before stop, so settings that are refused leave the current broadcast
  // untouched.
  new_settings.validate();
  stop();

  audio = obs_get_audio();
  // Tracks count from 1 in the settings and mixes from 0 in OBS: track 1 is mix 0.
  mix_index = size_t(new_settings.track - 1);
  if (!audio)
    throw TextError("Audio.ObsNotReady");

  stream.reset_counters();
  ring.dropped_frames = 0;
  ring.overflow = false;
  settings = new_settings;
  // The old senders can go because stop has joined the streaming thread, which joins theirs. Until
  // here they were kept for display.
  main_sender.reset();
  others.clear();

  if (!audio_output_connect(audio, mix_index, kRingConversion.as_host_type(), audio_callback, &ring)) {
    // Marks that nothing is connected, so a later stop does not disconnect a callback that was
    // never registered.
    audio = nullptr;
    throw TextError("Audio.NoMix");
  }

  // The stop above left the flag set; it must be cleared before a sender or the streaming thread
  // looks at it.
  stream.stop_requested = false;
  stream.running = true;
  stream.on_event = [](const StreamEvent &event) { log_stream_event(event, std::string()); };
  started_at = std::chrono::steady_clock::now();
  log_start(new_settings);

  try {
    if (new_settings.archive_enabled) {
      archive.start(to_wide(archive_folder_in_use(new_settings)), local_now(), log_archive_failure,
                    std::move(archive_hooks));
      blog(LOG_INFO, "[tidecall] MP3 archive: recording into %s", archive_folder_in_use(new_settings).c_str());
    } else
      archive.disable();
    // Only the main server's sender gets the archive; the others get null, so the recording holds
    // one copy of the stream.
    main_sender = make_sender(stream, new_settings, timing, &archive);
    std::vector<ServerSender *> senders{main_sender.get()};
    for (const ServerSettings &config : new_settings.servers) {
      if (!config.enabled)
        continue;
      // On the heap for a fixed address: the sender refers to its stream and callbacks keep the
      // raw pointer, while growth of `others` moves only the owning pointers.
      auto other = std::make_unique<OtherServer>();
      other->config = config;
      other->settings = config.as_settings(new_settings);
      other->stream.stop_requested = false;
      other->stream.running = true;
      const std::string server = other->settings.host + ":" + std::to_string(other->settings.port);
      other->stream.on_event = [server](const StreamEvent &event) { log_stream_event(event, server); };
      other->sender = make_sender(other->stream, other->settings, timing, nullptr);
      senders.push_back(other->sender.get());
      others.push_back(std::move(other));
    }
    // The timing is moved only here, after the last make_sender has read it. The thread owns the
    // arguments, but the sender pointers in them stay owned by main_sender and `others`.
    auto args = std::make_unique<StreamArgs>(StreamArgs{*this, std::move(senders), lame_path, std::move(timing)});
    stream_thread = std::thread([args = std::move(args)]() mutable {
      run_stream(args->broadcaster.stream, args->broadcaster.ring, args->senders, std::move(args->lame_path),
                 args->timing);
    });
    listeners.start(
        new_settings, [this] { return stream.current_connection(); }, listener_timing);
    for (auto &other : others) {
      OtherServer *o = other.get();
      o->listeners.start(
          o->settings, [o] { return o->stream.current_connection(); }, listener_timing);
    }
    // Needs stream.running set and `others` complete, as it builds the title targets from them. A
    // throw here undoes the whole start.
    set_metadata_enabled(new_settings.metadata_enabled);
  } catch (...) {
    // Nothing of a start that fails stays running.
    stop();
    // Passes the original exception on, so the caller can word it for the user.
    throw;
  }
}

void Broadcaster::request_stop() noexcept
{
  // The other servers' flags first: the streaming thread, woken by the main flag, joins them all.
  for (auto &other : others) {
    other->stream.request_stop();
    other->listeners.request_stop();
  }
  stream.request_stop();
  listeners.request_stop();
}

// Can be called repeatedly or after a partial start: the audio pointer and the joinable checks
// skip what does not exist.
void Broadcaster::stop() noexcept
{
  request_stop();
  if (audio) {
    // Takes the same mix, callback and ring pointer as the connect call, since OBS finds the
    // connection by them.
    audio_output_disconnect(audio, mix_index, audio_callback, &ring);
    audio = nullptr;
  }
  metadata.stop();
  listeners.stop();
  for (auto &other : others)
    other->listeners.stop();
  // Taken from the thread, not from stream.running, so a broadcast that ended by itself still gets
  // its totals logged, and a start that failed before the thread existed logs none.
  const bool was_running = stream_thread.joinable();
  if (stream_thread.joinable())
    stream_thread.join();
  // After the join, because the bytes it records come from threads that have ended only then.
  archive.stop();
  if (was_running && settings.archive_enabled)
    blog(LOG_INFO, "[tidecall] MP3 archive: stopped, %llu KB written",
         static_cast<unsigned long long>(archive.bytes_written() / 1024));
  if (was_running) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_at).count();
    // The first attempt is no reconnect: 4 attempts log 3. Zero is handled apart, as the unsigned
    // subtraction would wrap.
    const uint64_t attempts = stream.connect_attempts;
    blog(LOG_INFO, "[tidecall] stop: %lld s, %llu KB sent, %llu reconnects, %llu dropped audio frames",
         static_cast<long long>(seconds), static_cast<unsigned long long>(stream.bytes_sent / 1024),
         static_cast<unsigned long long>(attempts > 0 ? attempts - 1 : 0),
         static_cast<unsigned long long>(ring.dropped_frames + stream.dropped_frames));
  }
  // Only after the disconnect and the join, when neither end of the ring is in use.
  ring.discard();
  stream.running = false;
  stream.set_status(text(kIdleStatus));
  for (auto &other : others) {
    other->stream.running = false;
    other->stream.set_status(text(kIdleStatus));
  }
}

void Broadcaster::set_metadata_enabled(bool enabled)
{
  // Stored before validate runs, so the check sees the settings with titles switched on.
  settings.metadata_enabled = enabled;
  if (enabled && stream.running) {
    settings.validate();
    std::vector<MetadataRelay::TitleTarget> targets;
    for (auto &other : others) {
      OtherServer *o = other.get();
      // The index counts only servers with titles on: on, off, on gives 0, -1, 1. It must match
      // the position in `targets`, because other_servers_view asks the relay by it.
      o->title_index = -1;
      if (!o->config.titles)
        continue;
      o->title_index = int(targets.size());
      targets.push_back(
          {o->settings, [o] { return o->stream.current_connection(); }, [o] { return o->stream.source_address(); }});
    }
    metadata.start(
        settings, [this] { return stream.current_connection(); }, std::move(targets));
  } else {
    metadata.stop();
  }
}

std::vector<OtherServerView> Broadcaster::other_servers_view() const
{
  std::vector<OtherServerView> views;
  for (const auto &other : others) {
    OtherServerView v;
    v.config = other->config;
    v.label = other->config.label();
    v.bitrate = other->config.bitrate;
    // Once the broadcast is over, phase, error and retry time keep their defaults, while the
    // counters below still show the last totals.
    if (other->sender && stream.running.load()) {
      v.phase = other->sender->phase();
      v.error = other->sender->error();
      v.retry_in = other->sender->retry_in();
    }
    v.bytes_sent = other->stream.bytes_sent.load();
    v.connect_attempts = other->stream.connect_attempts.load();
    v.listeners = other->listeners.figures();
    if (other->title_index >= 0)
      v.title_status = metadata.other_send_status(size_t(other->title_index));
    views.push_back(std::move(v));
  }
  return views;
}

void BroadcasterDeleter::operator()(Broadcaster *b) const noexcept
{
  if (!b)
    return;
  b->stop();
  // Object and storage are released separately, since make_broadcaster constructs in place on
  // aligned storage; the delete has to name the same alignment.
  b->~Broadcaster();
  ::operator delete(static_cast<void *>(b), std::align_val_t(alignof(Broadcaster)));
}

BroadcasterPtr make_broadcaster()
{
  static_assert(alignof(Broadcaster) >= 64, "the ring positions need cache lines of their own");
  void *storage = ::operator new(sizeof(Broadcaster), std::align_val_t(alignof(Broadcaster)));
  // Must precede the construction, or it would wipe the initialised members.
  std::memset(storage, 0, sizeof(Broadcaster));
  try {
    return BroadcasterPtr(new (storage) Broadcaster());
  } catch (...) {
    ::operator delete(storage, std::align_val_t(alignof(Broadcaster)));
    // No BroadcasterPtr exists yet when the constructor throws, so the storage is freed by hand.
    throw;
  }
}

} // namespace radio
