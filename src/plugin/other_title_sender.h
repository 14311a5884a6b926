// SPDX-License-Identifier: GPL-2.0-or-later
// The title sender of one of the other servers of a broadcast: a metadata sender thread of its
// own (shoutcast/metadata_sender.h) that publishes the relay's pending title to that server once
// per title and per connection of that server, so each server gets it again after its own
// reconnection. The relay owns it; the title hand-off, the stop flag and the waits are the
// relay's, the settings, connection number and status line are this server's.
//
// Threads:
// - the relay's owner thread (host user-interface thread): construction, start, join, send_status.
// - the sender thread: the MetadataSenderContext members.
// `mutex_` guards `send_status_` only; it is never held while the relay's mutex is taken.
#pragma once

#include "shoutcast/metadata_sender.h"

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace radio {

class MetadataRelay;

class OtherTitleSender final : public MetadataSenderContext {
public:
  OtherTitleSender(MetadataRelay &relay, Settings settings, std::function<uint64_t()> current_connection,
                   std::function<std::optional<SocketAddress>()> source_address = {});
  ~OtherTitleSender() override { join(); }
  OtherTitleSender(const OtherTitleSender &) = delete;
  OtherTitleSender &operator=(const OtherTitleSender &) = delete;

  // Relay, after its stop flag was cleared. Raises the runtime's error when no thread can be made.
  void start();
  // Relay, after its stop flag was set. Never raises.
  void join() noexcept;
  // Any thread.
  std::string send_status() const;

  const std::atomic<bool> &stop_requested() const override;
  const Settings &settings() const override { return settings_; }
  PendingTitle pending_title() const override;
  uint64_t current_connection() const override { return current_connection_ ? current_connection_() : 0; }
  std::optional<SocketAddress> source_address() const override
  {
    return source_address_ ? source_address_() : std::nullopt;
  }
  void set_send_status(const std::string &text) override;
  void set_send_status_unless_newer(uint64_t seq, const std::string &text, const std::string &text_if_newer) override;
  bool wait_for_stop(int ms) override;

private:
  MetadataRelay &relay_;
  const Settings settings_;
  const std::function<uint64_t()> current_connection_;
  const std::function<std::optional<SocketAddress>()> source_address_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string send_status_; // under mutex_
};

} // namespace radio
