// SPDX-License-Identifier: GPL-2.0-or-later
// The metadata sender thread: pushes the newest title to the SHOUTcast server's /admin.cgi once
// it is due and while the source stream is connected, once per title and source connection, and
// again after every reconnection of the source. A failure is shown in send_status and retried
// 5 s later; it never touches the audio stream.
#pragma once

#include "net/socket_address.h"
#include "settings/settings.h"
#include "shoutcast/metadata_update.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace radio {

// The title hand-off as the sender sees it at one moment.
struct PendingTitle {
  std::string title;                           // UTF-8; empty while none has been posted
  std::chrono::steady_clock::time_point due{}; // not to be sent before this
  uint64_t seq = 0;                            // distinct titles posted since the owner's start
};

// What the sender thread needs from its owner. Implemented by the metadata relay; every member is
// called on the sender thread only, none blocks on the network, and none is called with a lock
// of the sender's held.
class MetadataSenderContext {
public:
  virtual ~MetadataSenderContext() = default;
  // Set by the owner's stop; every wait and HTTP exchange of the thread ends on it.
  virtual const std::atomic<bool> &stop_requested() const = 0;
  // The broadcast's settings (host, port, sid, password, metadata_password); fixed while the
  // thread runs.
  virtual const Settings &settings() const = 0;
  // A copy of the pending title, its due time and sequence number, taken under the owner's mutex.
  virtual PendingTitle pending_title() const = 0;
  // The number of the current source connection; 0 while the source is not connected.
  virtual uint64_t current_connection() const = 0;
  // The current source connection's own address, where a server needs the titles to come from
  // it (Icecast); none otherwise. Default: none.
  virtual std::optional<SocketAddress> source_address() const { return std::nullopt; }
  // Replaces the sender's status line under the owner's mutex.
  virtual void set_send_status(const std::string &text) = 0;
  // In one step under the owner's mutex: the status line becomes `text` while the title sequence
  // number still equals `seq`, else `text_if_newer`.
  virtual void set_send_status_unless_newer(uint64_t seq, const std::string &text,
                                            const std::string &text_if_newer) = 0;
  // Waits up to ms milliseconds; a posted title does not end the wait early, a stop does.
  // True when a stop was requested.
  virtual bool wait_for_stop(int ms) = 0;
  // A title update's result, for the host's log: sent, or failed with `reason` (the failure's
  // message). Sender thread; never raises. Default: nothing.
  virtual void title_update_result(bool sent, const std::string &reason) noexcept
  {
    (void)sent;
    (void)reason;
  }
};

// Body of the sender thread (started by the relay after it has cleared its stop flag). Never
// lets an error escape; returns within about 100 ms of a stop, even during an exchange, and then
// leaves send_status as it was.
void run_metadata_sender(MetadataSenderContext &context) noexcept;

} // namespace radio
