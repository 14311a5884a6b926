// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream_harness.h"

#include "audio/audio_ring.h"
#include "audio/ring_conversion.h"
#include "test_support.h"

#include <host_control.h>
#include <obs.h>

namespace stream_test {

radio::Settings peer_settings(int port, int bitrate, bool reconnect)
{
  radio::Settings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.source_port = port;
  // Password and stream id reach the wire as the login line "hackme:#1\r\n", which tests compare
  // literally.
  s.password = "hackme";
  s.sid = 1;
  s.bitrate = bitrate;
  s.reconnect = reconnect;
  return s;
}

radio::StreamTiming scaled_timing(int ms_per_second)
{
  radio::StreamTiming timing;
  // Shrinks only the wait itself: at 20 ms per second, a 2 second delay lasts 40 ms.
  timing.reconnect_wait_ms = [ms_per_second](int seconds) { return seconds * ms_per_second; };
  return timing;
}

Broadcast::Broadcast() : broadcaster_(radio::make_broadcaster()) {}

Broadcast::~Broadcast()
{
  // Also runs after a test that called stop() or end_thread() itself, so Broadcaster::stop has to
  // accept a repeated call.
  broadcaster_->stop();
}

void Broadcast::start(const radio::Settings &settings, const std::wstring &lame_path, radio::StreamTiming timing,
                      radio::ArchiveWriter::Hooks archive_hooks)
{
  broadcaster_->start(settings, lame_path, std::move(timing), {}, std::move(archive_hooks));
}

double Broadcast::stop()
{
  const auto begin = std::chrono::steady_clock::now();
  broadcaster_->stop();
  return testing_support::seconds_since(begin);
}

double Broadcast::end_thread()
{
  radio::Broadcaster &b = *broadcaster_;
  const auto begin = std::chrono::steady_clock::now();
  // The request has to come before the join, which would otherwise wait on a thread that has no
  // reason to end.
  b.request_stop();
  if (b.stream_thread.joinable())
    b.stream_thread.join();
  return testing_support::seconds_since(begin);
}

StatusTrace::StatusTrace(const radio::Broadcaster &b) : b_(b)
{
  // The status at construction is taken here, on the test thread, so that it is in the trace
  // however late the polling thread first runs.
  sample();
  // Started last because the lambda reads b_, mutex_ and entries_ through this. The trace must
  // also be destroyed before the Broadcaster it refers to.
  thread_ = std::thread([this] {
    while (!quit_.load()) {
      sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

void StatusTrace::sample() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Read under the lock: two threads sample, and an older status appended after a newer one would
  // look like a change.
  std::string now = b_.status_text();
  if (entries_.empty() || entries_.back().text != now)
    entries_.push_back({entries_.empty() ? 0.0 : testing_support::seconds_since(start_), std::move(now)});
}

StatusTrace::~StatusTrace()
{
  quit_ = true;
  thread_.join();
}

double StatusTrace::elapsed() const
{
  return testing_support::seconds_since(start_);
}

std::vector<StatusTrace::Entry> StatusTrace::entries() const
{
  // The status of this moment is in the result, however late the polling thread runs.
  sample();
  // Locked only after sample() has returned, since it takes the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

std::vector<std::string> StatusTrace::texts(const std::string &skip) const
{
  std::vector<std::string> out;
  // Leaving out `skip` can put equal texts side by side: A, skip, A gives A, A.
  for (const Entry &e : entries())
    if (skip.empty() || e.text != skip)
      out.push_back(e.text);
  return out;
}

bool StatusTrace::wait_for(const std::string &text, std::chrono::milliseconds limit, size_t from) const
{
  // Sampling inside the predicate keeps the wait independent of the polling thread. With `from` =
  // 1 the status at construction cannot match, so a wait for "停止中" needs a later entry.
  return testing_support::wait_until(
      [&] {
        sample();
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = from; i < entries_.size(); ++i)
          if (entries_[i].text == text)
            return true;
        return false;
      },
      limit);
}

} // namespace stream_test
