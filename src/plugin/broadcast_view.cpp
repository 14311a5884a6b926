// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/broadcast_view.h"

#include "plugin/archive_status.h"
#include "plugin/broadcaster.h"

#include <mutex>

namespace radio {

// Answers the dialog's questions by reading the Broadcaster it refers to, keeping no copy between
// calls, so that object must outlive the view. Flags and counters are atomic loads; only the
// status text needs a lock.
bool BroadcastView::running() const
{
  return b_.stream.running.load(std::memory_order_acquire);
}

bool BroadcastView::on_air() const
{
  return b_.stream.connected.load(std::memory_order_acquire);
}

BroadcastView::Status BroadcastView::status() const
{
  // Guards the string copy; the senders raise the counters without this lock, so the figures may
  // be moments apart.
  std::lock_guard<std::mutex> lock(b_.stream.status_mutex);
  return Status{b_.stream.status, b_.stream.bytes_sent.load(), b_.stream.connect_attempts.load(),
                b_.ring.dropped_frames.load()};
}

LevelMeter::Reading BroadcastView::level() const
{
  return b_.stream.level.read();
}

std::optional<ListenerFigures> BroadcastView::listeners() const
{
  return b_.listeners.figures();
}

std::string BroadcastView::archive_status() const
{
  return archive_status_text(b_.archive.facts(), running());
}

MetadataRelay::StatusView BroadcastView::metadata() const
{
  return b_.metadata.status_view();
}

} // namespace radio
