// The metadata part of a broadcast: owns the title threads, the title hand-off and the two
// metadata status lines. start/stop run on the host's user-interface thread only.
#pragma once

#include "settings/settings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace radio {

class MetadataRelay {
public:
  MetadataRelay() = default;
  ~MetadataRelay() { stop(); }
  MetadataRelay(const MetadataRelay &) = delete;
  MetadataRelay &operator=(const MetadataRelay &) = delete;

  // User-interface thread. Never raises.
  void start(const Settings &settings, std::function<uint64_t()> current_connection);
  // User-interface thread. Never raises; safe when not started.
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

  std::atomic<bool> stop_requested{true};

private:
  mutable std::mutex mutex_;
  std::string status_ = "OFF";
  Settings settings_;
  std::function<uint64_t()> current_connection_;
};

} // namespace radio
