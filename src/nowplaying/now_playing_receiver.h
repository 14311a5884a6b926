// SPDX-License-Identifier: GPL-2.0-or-later
// The Now Playing receiver thread: follows the Now Playing application's track changes and hands
// each title to its owner (the metadata relay), reconnecting with back-off.
#pragma once

#include "net/http_types.h"
#include "settings/settings.h"

#include <atomic>
#include <chrono>
#include <string>

namespace radio {

// What the receiver thread needs from its owner. Implemented by the metadata relay; every member
// is called on the receiver thread only, and none of them blocks on the network.
class NowPlayingReceiverContext {
public:
  virtual ~NowPlayingReceiverContext() = default;
  // Set by the owner's stop; the thread ends soon after it becomes true.
  virtual const std::atomic<bool> &stop_requested() const = 0;
  // The broadcast's settings (now_playing_host, now_playing_port).
  virtual const Settings &settings() const = 0;
  // One HTTP exchange, cancelled by stop_requested.
  virtual HttpTransport transport() const = 0;
  // Hands over a title (UTF-8) due after delay_ms. Raises "UTF-8文字列が不正です。" on malformed UTF-8.
  virtual void post_title(const std::string &title, int delay_ms) = 0;
  // Replaces the metadata status line (shown after "Metadata: ").
  virtual void set_status(const std::string &text) = 0;
  // Waits up to ms milliseconds or until a stop; true when a stop was requested.
  virtual bool wait_for_stop(int ms) = 0;
};

// Test seam of the receiver thread: the plug-in always runs with the defaults.
struct ReceiverTiming {
  // A session in which a poll returned normally this long after its start puts the back-off
  // back to its first step.
  std::chrono::milliseconds stable_session{30000};
};

// Body of the receiver thread. Never lets an error escape; returns soon after stop_requested.
void run_now_playing_receiver(NowPlayingReceiverContext &context) noexcept;
// Test seam: as above with another stable-session time.
void run_now_playing_receiver(NowPlayingReceiverContext &context, const ReceiverTiming &timing) noexcept;

} // namespace radio
