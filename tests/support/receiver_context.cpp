// SPDX-License-Identifier: GPL-2.0-or-later
#include "receiver_context.h"

#include "test_support.h"

#include "net/http_exchange.h"
#include "settings/text_convert.h"

namespace testing_support {

// Runs the receiver loop on its own thread and keeps a timed record of what it reports. start()
// hands this object to the loop, which calls back into post_title, set_status and wait_for_stop;
// these append under mutex_, while the test side reads copies or polls them. stop() raises the
// flag, wakes a waiting loop and joins, and the destructor does the same.
ReceiverContext::ReceiverContext(radio::Settings settings, int instant_waits)
    : settings_(std::move(settings)), instant_waits_(instant_waits)
{
}

ReceiverContext::~ReceiverContext()
{
  stop();
}

void ReceiverContext::start(radio::ReceiverTiming timing)
{
  // Clears the flag an earlier stop() left set, so the object can be started again. That thread
  // must be joined first: assigning over a joinable std::thread ends the program.
  stop_ = false;
  thread_ = std::thread([this, timing] { radio::run_now_playing_receiver(*this, timing); });
}

double ReceiverContext::stop()
{
  if (!thread_.joinable())
    return 0;
  const auto start = Clock::now();
  stop_ = true;
  {
    // wait_for_stop holds this mutex from testing the flag until it sleeps. Without taking it
    // here, the notify could fall between the two and be lost, and join would last the whole wait.
    std::lock_guard<std::mutex> lock(mutex_);
  }
  cv_.notify_all();
  thread_.join();
  return seconds_since(start);
}

std::vector<std::string> ReceiverContext::statuses() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_;
}

std::string ReceiverContext::status() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_.empty() ? std::string() : statuses_.back();
}

std::vector<ReceiverContext::Title> ReceiverContext::titles() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return titles_;
}

std::vector<ReceiverContext::Wait> ReceiverContext::waits() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return waits_;
}

bool ReceiverContext::wait_for_status(const std::string &text, std::chrono::milliseconds limit, size_t count) const
{
  return wait_until(
      [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t seen = 0;
        for (const std::string &s : statuses_)
          seen += s == text ? 1 : 0;
        return seen >= count;
      },
      limit);
}

bool ReceiverContext::wait_for_titles(size_t count, std::chrono::milliseconds limit) const
{
  return wait_until([&] { return titles().size() >= count; }, limit);
}

bool ReceiverContext::wait_for_waits(size_t count, std::chrono::milliseconds limit) const
{
  return wait_until([&] { return waits().size() >= count; }, limit);
}

radio::HttpTransport ReceiverContext::transport() const
{
  // The returned function keeps a pointer to this flag, so it must not outlive the context.
  const std::atomic<bool> *stop = &stop_;
  return [stop](const radio::Endpoint &endpoint, const std::string &method, const std::string &path,
                const std::string &body,
                int timeout) { return radio::http_exchange(*stop, endpoint, method, path, body, timeout); };
}

void ReceiverContext::post_title(const std::string &title, int delay_ms)
{
  radio::to_wide(title); // malformed UTF-8 raises, as the relay's does
  std::lock_guard<std::mutex> lock(mutex_);
  titles_.push_back({title, delay_ms, Clock::now()});
  statuses_.push_back("受信中");
}

void ReceiverContext::set_status(const std::string &text)
{
  std::lock_guard<std::mutex> lock(mutex_);
  statuses_.push_back(text);
}

bool ReceiverContext::wait_for_stop(int ms)
{
  std::unique_lock<std::mutex> lock(mutex_);
  waits_.push_back({ms, Clock::now()});
  // With instant_waits 2, the first two waits return at once and the third sleeps.
  if (instant_waits_ > 0) {
    --instant_waits_;
    return stop_;
  }
  cv_.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), [this] { return stop_.load(); });
  return stop_;
}

} // namespace testing_support
