// SPDX-License-Identifier: GPL-2.0-or-later
// The metadata part of a broadcast: owns the Now Playing receiver thread and the metadata sender
// thread, their stop flag, the hand-off of the newest title (with its due time and sequence
// number) and the two metadata status lines.
//
// Threads:
// - host user-interface thread: start, stop (through the Broadcaster); status_text and
//   status_view (the dialog).
// - receiver thread (run_now_playing_receiver): post_title, set_status, wait_for_stop, transport,
//   settings, stop_requested.
// - sender thread (run_metadata_sender): pending_title, current_connection, set_send_status,
//   set_send_status_unless_newer, wait_for_stop, settings, stop_requested.
// `mutex_` guards pending title, due time, sequence number and both status lines; it is never
// held across network I/O or while calling current_connection, and no other lock is taken under
// it. The stop flag is atomic; stop sets it, passes through `mutex_`, then wakes `cv_`.
// settings() and the transport are set by start before the threads exist and are fixed while
// they run.
#pragma once

#include "net/http_types.h"
#include "nowplaying/now_playing_receiver.h"
#include "plugin/other_title_sender.h"
#include "settings/settings.h"
#include "shoutcast/metadata_sender.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace radio {

class MetadataRelay final : public NowPlayingReceiverContext, public MetadataSenderContext {
public:
  // Another server that gets the titles: its view of the settings and its connection number.
  struct TitleTarget {
    Settings settings;
    std::function<uint64_t()> current_connection;
    // Its source connection's own address (MetadataSenderContext::source_address); may be empty.
    std::function<std::optional<SocketAddress>()> source_address;
  };

  MetadataRelay() = default;
  ~MetadataRelay() override { stop(); }
  MetadataRelay(const MetadataRelay &) = delete;
  MetadataRelay &operator=(const MetadataRelay &) = delete;

  // User-interface thread. Stops any previous run, then starts both threads with a copy of the
  // settings and the Broadcaster's connection number. Never raises: a thread that cannot be
  // created is reported in the status line ("Metadataを開始できません。音声配信は継続します。").
  void start(const Settings &settings, std::function<uint64_t()> current_connection) noexcept;
  // Test seam: as above with another body for the receiver thread; the plug-in always runs
  // run_now_playing_receiver.
  void start(const Settings &settings, std::function<uint64_t()> current_connection,
             std::function<void(NowPlayingReceiverContext &)> receiver_body) noexcept;
  // As the first form, and every server of `others` gets the same titles from a sender thread of
  // its own (plugin/other_title_sender.h).
  void start(const Settings &settings, std::function<uint64_t()> current_connection, std::vector<TitleTarget> others,
             std::function<void(NowPlayingReceiverContext &)> receiver_body = {}) noexcept;
  // User-interface thread, while no run has started (the sender thread reads it unguarded): where
  // the main server's source connection sends from (MetadataSenderContext::source_address);
  // empty: nowhere in particular.
  void set_source_address(std::function<std::optional<SocketAddress>()> source_address)
  {
    source_address_ = std::move(source_address);
  }
  // User-interface thread (never one of the relay's own). Never raises; safe when not started;
  // returns after both threads have ended. Status "OFF", no title, no sender line.
  void stop() noexcept;

  // Any thread: the receiver-side status line (shown after "Metadata: ").
  std::string status_text() const;

  // What the dialog shows, read under the relay's mutex in one go.
  struct StatusView {
    std::string status;        // receiver side, shown after "Metadata: "
    std::string pending_title; // empty when none
    std::string send_status;   // sender side; empty when none
  };
  // Any thread.
  StatusView status_view() const;
  // User-interface thread: the status line of the title sender of others[i] ("" when none).
  std::string other_send_status(size_t i) const;

  // Receiver thread (or a test): hands over a title due delay_ms from now. A title equal to the
  // pending one only sets the status to "受信中"; a different one replaces it, renews the due
  // time and counts in the sequence number. Raises "UTF-8文字列が不正です。" on malformed
  // UTF-8, changing nothing.
  void post_title(const std::string &title, int delay_ms) override;
  // Receiver and sender threads: waits up to ms milliseconds (none when ms <= 0) or until a
  // stop; posted titles do not end the wait. True when a stop was requested.
  bool wait_for_stop(int ms) override;

  // Shared by both thread interfaces.
  const std::atomic<bool> &stop_requested() const override { return stop_requested_; }
  const Settings &settings() const override { return settings_; }

  // Receiver thread.
  HttpTransport transport() const override { return transport_; }
  void set_status(const std::string &text) override;

  // Sender thread.
  PendingTitle pending_title() const override;
  uint64_t current_connection() const override;
  std::optional<SocketAddress> source_address() const override
  {
    return source_address_ ? source_address_() : std::nullopt;
  }
  void set_send_status(const std::string &text) override;
  void set_send_status_unless_newer(uint64_t seq, const std::string &text, const std::string &text_if_newer) override;
  // Writes the host's log: the first failure of a run of failures, then at most one line a
  // minute while they go on, and the recovery.
  void title_update_result(bool sent, const std::string &reason) noexcept override;

private:
  std::atomic<bool> stop_requested_{true};
  std::thread receiver_thread_;
  std::thread sender_thread_;
  // Created by start, joined and cleared by stop (user-interface thread only).
  std::vector<std::unique_ptr<OtherTitleSender>> others_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::string pending_title_;                         // under mutex_
  std::string status_ = "OFF";                        // under mutex_
  std::string send_status_;                           // under mutex_
  std::chrono::steady_clock::time_point title_due_{}; // under mutex_
  uint64_t title_seq_ = 0;                            // under mutex_
  HttpTransport transport_;
  // Sender thread only (reset by start before the thread exists): the run of failed updates.
  uint64_t failed_updates_ = 0;
  std::chrono::steady_clock::time_point failure_logged_{};
  std::function<uint64_t()> current_connection_;
  std::function<std::optional<SocketAddress>()> source_address_; // set before start
  Settings settings_;
};

} // namespace radio
