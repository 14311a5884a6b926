#include "plugin/broadcaster.h"

#include "audio/audio_ring.h"
#include "audio/ring_conversion.h"
#include "shoutcast/stream_loop.h"

#include <obs.h>

#include <chrono>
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

} // namespace

Broadcaster::~Broadcaster()
{
  stop();
}

void Broadcaster::start(const Settings &new_settings, const std::wstring &lame_path)
{
  start(new_settings, lame_path, StreamTiming{});
}

void Broadcaster::start(const Settings &new_settings, const std::wstring &lame_path, StreamTiming timing)
{
  new_settings.validate();
  stop();

  audio = obs_get_audio();
  mix_index = size_t(new_settings.track - 1);
  if (!audio)
    throw std::runtime_error("OBSの音声が初期化されていません。");

  bytes_sent = 0;
  dropped_frames = 0;
  connect_attempts = 0;
  overflow = false;
  connections = 0;
  settings = new_settings;

  if (!audio_output_connect(audio, mix_index, kRingConversion.as_host_type(), audio_callback, this)) {
    audio = nullptr;
    throw std::runtime_error("OBSの音声ミックスを取得できません。");
  }

  stop_requested = false;
  running = true;

  try {
    auto args = std::make_unique<StreamArgs>(StreamArgs{*this, new_settings, lame_path, std::move(timing)});
    stream_thread = std::thread([args = std::move(args)]() mutable {
      run_stream(args->broadcaster, std::move(args->settings), std::move(args->lame_path), args->timing);
    });
  } catch (...) {
    stop();
    throw;
  }

  set_metadata_enabled(new_settings.metadata_enabled);
}

void Broadcaster::request_stop() noexcept
{
  connected = false;
  {
    std::lock_guard<std::mutex> lock(wake_mutex);
    stop_requested = true;
  }
  wake_cv.notify_all();
}

void Broadcaster::stop() noexcept
{
  request_stop();
  if (audio) {
    audio_output_disconnect(audio, mix_index, audio_callback, this);
    audio = nullptr;
  }
  metadata.stop();
  if (stream_thread.joinable())
    stream_thread.join();
  discard_ring(*this);
  running = false;
  std::lock_guard<std::mutex> lock(status_mutex);
  status = "停止中";
}

void Broadcaster::set_metadata_enabled(bool enabled)
{
  settings.metadata_enabled = enabled;
  if (enabled && running) {
    settings.validate();
    metadata.start(settings, [this] { return current_connection(); });
  } else {
    metadata.stop();
  }
}

bool Broadcaster::wait_for_stop(int ms)
{
  using clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(wake_mutex);
  const auto now = clock::now();
  auto deadline = now;
  if (ms > 0) {
    const auto span = std::chrono::milliseconds(ms);
    deadline = (clock::time_point::max() - now > span) ? now + span : clock::time_point::max();
  }
  wake_cv.wait_until(lock, deadline, [this] { return stop_requested.load(); });
  return stop_requested.load();
}

void Broadcaster::set_status(const std::string &text)
{
  std::lock_guard<std::mutex> lock(status_mutex);
  status = text;
}

std::string Broadcaster::status_text() const
{
  std::lock_guard<std::mutex> lock(status_mutex);
  return status;
}

uint64_t Broadcaster::current_connection() const
{
  return connected.load(std::memory_order_acquire) ? connections.load(std::memory_order_acquire) : 0;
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
