// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/metadata_relay.h"

#include "locale/locale_text.h"

#include "net/http_exchange.h"
#include "settings/text_convert.h"

#include <util/base.h>

#include <exception>

namespace radio {

namespace {

// Passes titles from a receiver thread to the sender threads and keeps the status lines the dialog
// reads. post_title stores the newest title with a due time and a sequence number; the sender
// takes all three through pending_title and reports back through the send status and
// title_update_result. start prepares the shared state before it creates threads, and stop joins
// them before it clears that state. Both threads pause in wait_for_stop, which a stop cuts short.
const char *const kPreparing = "Metadata.Preparing";
const char *const kCannotStart = "Metadata.CannotStart";
const char *const kReceiving = "Metadata.Receiving";
const char *const kOff = "OFF";

using Clock = std::chrono::steady_clock;

// now + ms, saturating at the clock's end; now itself when ms is not positive.
Clock::time_point deadline_after(Clock::time_point now, int ms)
{
  if (ms <= 0)
    return now;
  const auto span = std::chrono::milliseconds(ms);
  // Compares the room left on the clock with the span, since adding first could overflow.
  return Clock::time_point::max() - now > span ? now + std::chrono::duration_cast<Clock::duration>(span)
                                               : Clock::time_point::max();
}

} // namespace

void MetadataRelay::start(const Settings &settings, std::function<uint64_t()> current_connection) noexcept
{
  start(settings, std::move(current_connection),
        [](NowPlayingReceiverContext &context) { run_now_playing_receiver(context); });
}

void MetadataRelay::start(const Settings &settings, std::function<uint64_t()> current_connection,
                          std::function<void(NowPlayingReceiverContext &)> receiver_body) noexcept
{
  start(settings, std::move(current_connection), {}, std::move(receiver_body));
}

void MetadataRelay::start(const Settings &settings, std::function<uint64_t()> current_connection,
                          std::vector<TitleTarget> others,
                          std::function<void(NowPlayingReceiverContext &)> receiver_body) noexcept
{
  if (!receiver_body)
    receiver_body = [](NowPlayingReceiverContext &context) { run_now_playing_receiver(context); };
  stop();
  try {
    settings_ = settings;
    current_connection_ = std::move(current_connection);
    failed_updates_ = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_title_.clear();
      title_seq_ = 0;
      status_ = text(kPreparing);
      send_status_.clear();
    }
    stop_requested_ = false;
    transport_ = [this](const Endpoint &endpoint, const std::string &method, const std::string &path,
                        const std::string &body, int timeout_seconds) {
      return http_exchange(stop_requested_, endpoint, method, path, body, timeout_seconds);
    };
    receiver_thread_ = std::thread([this, body = std::move(receiver_body)] { body(*this); });
    sender_thread_ = std::thread([this] { run_metadata_sender(*this); });
    for (TitleTarget &target : others) {
      others_.push_back(std::make_unique<OtherTitleSender>(
          *this, std::move(target.settings), std::move(target.current_connection), std::move(target.source_address)));
      others_.back()->start();
    }
  } catch (...) {
    // Only the receiver, or no thread at all, runs now; the broadcast goes on without titles
    // until the next stop.
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      status_ = text(kCannotStart);
    } catch (...) {
    }
  }
}

void MetadataRelay::stop() noexcept
{
  {
    // Without the lock, the flag could be set between a waiter's check and its wait; the wake-up
    // would be missed and the join would last until that wait's deadline.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_requested_ = true;
  }
  cv_.notify_all();
  if (receiver_thread_.joinable())
    receiver_thread_.join();
  if (sender_thread_.joinable())
    sender_thread_.join();
  for (auto &other : others_)
    other->join();
  // Only after the joins, because the threads use these objects and this relay. The status is
  // reset last, so no thread can overwrite "OFF".
  others_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  pending_title_.clear();
  status_ = kOff;
  send_status_.clear();
}

std::string MetadataRelay::other_send_status(size_t i) const
{
  return i < others_.size() ? others_[i]->send_status() : std::string();
}

std::string MetadataRelay::status_text() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

MetadataRelay::StatusView MetadataRelay::status_view() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return StatusView{status_, pending_title_, send_status_};
}

void MetadataRelay::post_title(const std::string &title, int delay_ms)
{
  // Done before the lock and any assignment, so a malformed title leaves the state unchanged.
  to_wide(title); // raises on malformed UTF-8; the wide text is not needed
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = text(kReceiving);
    // A repeated title keeps its first due time. With a 10 s delay, "A" posted at 0 s and again at
    // 5 s stays due at 10 s with number 1; "B" at 6 s becomes due at 16 s with number 2.
    if (title != pending_title_) {
      pending_title_ = title;
      title_due_ = deadline_after(Clock::now(), delay_ms);
      ++title_seq_;
    }
  }
  cv_.notify_all();
}

bool MetadataRelay::wait_for_stop(int ms)
{
  std::unique_lock<std::mutex> lock(mutex_);
  // Fixed once, so wake-ups by post_title or spurious ones return to the loop without lengthening
  // the wait.
  const auto deadline = deadline_after(Clock::now(), ms);
  while (!stop_requested_.load()) {
    if (Clock::now() >= deadline)
      return stop_requested_.load();
    cv_.wait_until(lock, deadline);
  }
  return true;
}

void MetadataRelay::set_status(const std::string &text)
{
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = text;
}

PendingTitle MetadataRelay::pending_title() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Copied under one lock, so title, due time and number belong together.
  return PendingTitle{pending_title_, title_due_, title_seq_};
}

uint64_t MetadataRelay::current_connection() const
{
  return current_connection_ ? current_connection_() : 0;
}

void MetadataRelay::set_send_status(const std::string &text)
{
  std::lock_guard<std::mutex> lock(mutex_);
  send_status_ = text;
}

void MetadataRelay::set_send_status_unless_newer(uint64_t seq, const std::string &text,
                                                 const std::string &text_if_newer)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Comparing and writing under one lock keeps a title posted meanwhile from being shown with the
  // result of the older one.
  send_status_ = title_seq_ == seq ? text : text_if_newer;
}

void MetadataRelay::title_update_result(bool sent, const std::string &reason) noexcept
{
  constexpr auto kLogEvery = std::chrono::minutes(1);
  const auto now = std::chrono::steady_clock::now();
  if (sent) {
    if (failed_updates_ > 0)
      blog(LOG_INFO, "[tidecall] title updates work again after %llu failed attempts",
           static_cast<unsigned long long>(failed_updates_));
    failed_updates_ = 0;
    return;
  }
  // With failures 5 s apart, the first is logged at 0 s, the next line comes at 60 s with 13
  // attempts, and a success after that reports 13 and resets the count.
  ++failed_updates_;
  if (failed_updates_ == 1) {
    blog(LOG_WARNING, "[tidecall] title update failed: %s (retrying every 5 s)", reason.c_str());
    failure_logged_ = now;
  } else if (now - failure_logged_ >= kLogEvery) {
    blog(LOG_WARNING, "[tidecall] title updates still failing (%llu attempts): %s",
         static_cast<unsigned long long>(failed_updates_), reason.c_str());
    failure_logged_ = now;
  }
}

} // namespace radio
