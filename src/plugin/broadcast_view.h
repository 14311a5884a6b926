// SPDX-License-Identifier: GPL-2.0-or-later
// What the dialog reads of a broadcast, and all it reads: one read-only view of the Broadcaster.
// Any thread; each figure is as fresh as its owner makes it (see the owners' contracts).
#pragma once

#include "audio/level_meter.h"
#include "plugin/metadata_relay.h"
#include "shoutcast/listener_stats_reply.h"

#include <cstdint>
#include <optional>
#include <string>

namespace radio {

class Broadcaster;

class BroadcastView {
public:
  explicit BroadcastView(const Broadcaster &broadcaster) : b_(broadcaster) {}

  // The status line with the figures shown beside it, read together.
  struct Status {
    std::string text;
    uint64_t bytes_sent = 0;
    uint64_t connect_attempts = 0;
    uint64_t dropped_frames = 0;
  };

  // A broadcast runs (from its start until its streaming thread has ended).
  bool running() const;
  // The source is connected and streaming.
  bool on_air() const;
  Status status() const;
  LevelMeter::Reading level() const;
  std::optional<ListenerFigures> listeners() const;
  // The archive's status line, worded by the plug-in (plugin/archive_status.h).
  std::string archive_status() const;
  MetadataRelay::StatusView metadata() const;

private:
  const Broadcaster &b_;
};

} // namespace radio
