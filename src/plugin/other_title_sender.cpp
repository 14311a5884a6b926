// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/other_title_sender.h"

#include "plugin/metadata_relay.h"

namespace radio {

// Keeps a reference to the relay, so the relay must outlive this object. The settings are a copy
// of their own, and no thread runs until start().
OtherTitleSender::OtherTitleSender(MetadataRelay &relay, Settings settings,
                                   std::function<uint64_t()> current_connection,
                                   std::function<std::optional<SocketAddress>()> source_address)
    : relay_(relay), settings_(std::move(settings)), current_connection_(std::move(current_connection)),
      source_address_(std::move(source_address))
{
}

void OtherTitleSender::start()
{
  // The thread works on `*this`, which therefore has to stay in place until join() returns.
  // Assigning over a thread that is still joinable ends the process, so a second start() needs a
  // join() first.
  thread_ = std::thread([this] { run_metadata_sender(*this); });
}

void OtherTitleSender::join() noexcept
{
  // False before start() and after an earlier join, which lets the destructor call join() again
  // without harm.
  if (thread_.joinable())
    thread_.join();
}

std::string OtherTitleSender::send_status() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return send_status_;
}

const std::atomic<bool> &OtherTitleSender::stop_requested() const
{
  return relay_.stop_requested();
}

PendingTitle OtherTitleSender::pending_title() const
{
  return relay_.pending_title();
}

void OtherTitleSender::set_send_status(const std::string &text)
{
  std::lock_guard<std::mutex> lock(mutex_);
  send_status_ = text;
}

void OtherTitleSender::set_send_status_unless_newer(uint64_t seq, const std::string &text,
                                                    const std::string &text_if_newer)
{
  // With `seq` 7 while the relay already holds title 8, `text_if_newer` is shown.
  const bool same = relay_.pending_title().seq == seq; // the relay's mutex, then ours: never both
  set_send_status(same ? text : text_if_newer);
}

bool OtherTitleSender::wait_for_stop(int ms)
{
  return relay_.wait_for_stop(ms);
}

} // namespace radio
