// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/stream_state.h"

#include <chrono>

namespace radio {

// Clears the figures only; the flags, the status line and the source address keep their values.
void StreamState::reset_counters()
{
  bytes_sent = 0;
  connect_attempts = 0;
  connections = 0;
  dropped_frames = 0;
  level.reset();
}

void StreamState::request_stop() noexcept
{
  {
    // The flag changes under the mutex that wait_for_stop holds while testing it. Otherwise the
    // change and its notification could fall between that test and the sleep, and the waiter would
    // sleep on to its deadline.
    std::lock_guard<std::mutex> lock(wake_mutex);
    stop_requested = true;
  }
  // After the flag: a sender that marks itself connected from now on sees the flag, and takes the
  // mark back (ServerSender).
  connected = false;
  audio_open = false;
  wake_cv.notify_all();
}

bool StreamState::wait_for_stop(int ms)
{
  using clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(wake_mutex);
  const auto now = clock::now();
  auto deadline = now;
  // With zero or a negative ms the deadline stays at now, so the call just reports the flag.
  if (ms > 0) {
    const auto span = std::chrono::milliseconds(ms);
    // Compares against the room left before the clock's maximum, because adding first could
    // overflow; a span that does not fit becomes the maximum itself.
    deadline = (clock::time_point::max() - now > span) ? now + span : clock::time_point::max();
  }
  // The predicate absorbs spurious wake-ups and returns at once when the stop was already set.
  wake_cv.wait_until(lock, deadline, [this] { return stop_requested.load(); });
  return stop_requested.load();
}

void StreamState::set_status(const std::string &text)
{
  std::lock_guard<std::mutex> lock(status_mutex);
  status = text;
}

std::string StreamState::status_text() const
{
  std::lock_guard<std::mutex> lock(status_mutex);
  return status;
}

uint64_t StreamState::current_connection() const
{
  // Connection numbers start at 1 if counted up before the flag is set, which leaves 0 free to
  // mean "not connected".
  return connected.load(std::memory_order_acquire) ? connections.load(std::memory_order_acquire) : 0;
}

void StreamState::set_source_address(const std::optional<SocketAddress> &address)
{
  std::lock_guard<std::mutex> lock(status_mutex);
  source_local_address = address;
}

std::optional<SocketAddress> StreamState::source_address() const
{
  std::lock_guard<std::mutex> lock(status_mutex);
  return source_local_address;
}

void StreamState::report(const StreamEvent &event) noexcept
{
  // An exception from the owner's callback is swallowed here, so logging cannot end the calling
  // thread.
  try {
    if (on_event)
      on_event(event);
  } catch (...) {
  }
}

} // namespace radio
