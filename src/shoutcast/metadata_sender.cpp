// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/metadata_sender.h"

#include "icecast/icecast_http.h"
#include "locale/text_error.h"

#include "net/http_exchange.h"
#include "net/endpoint.h"
#include "net/winsock_session.h"

#include <winsock2.h>

#include <exception>
#include <stdexcept>

namespace radio {

namespace {

using Clock = std::chrono::steady_clock;

const char *const kSent = "Metadata.Sent";
const char *const kNewerWaiting = "Metadata.NewerWaiting";
const char *const kThreadEnded = "Metadata.ThreadEnded";

constexpr int kTimeoutSeconds = 5;
constexpr auto kRetryDelay = std::chrono::seconds(5);
// Titles and reconnections are noticed by polling, not by a wake-up, so either may be seen up to
// this much later.
constexpr int kPassMs = 200;

std::string failure_status(const std::exception &e)
{
  return text("Metadata.SendFailed", {e.what()});
}

// Each pass takes a snapshot, sends if something is due, then waits. An exception from a pass is
// turned into a status and a retry time, so one failed update does not end the loop; a stop does.
void run(MetadataSenderContext &context)
{
  const std::atomic<bool> &stop = context.stop_requested();
  const WinsockSession winsock(kWinsockFailedMetadata);

  std::string last_title;
  uint64_t last_connection = 0;
  // The default value is the clock's epoch, so no retry delay holds back the first attempt.
  Clock::time_point retry_at{};

  while (!stop.load(std::memory_order_acquire)) {
    // These copies serve the whole pass and are what is recorded as sent. A title posted or a
    // reconnection made during the exchange therefore still differs from the record and is picked
    // up by a later pass.
    const PendingTitle pending = context.pending_title();
    const uint64_t connection = context.current_connection();
    const auto now = Clock::now();
    // Either difference is enough: after "A" went out on connection 1, connection 2 makes "A" due
    // again, while "A" posted again on connection 1 does not.
    const bool due = !pending.title.empty() && connection != 0 && now >= pending.due && now >= retry_at &&
                     (pending.title != last_title || connection != last_connection);
    try {
      if (due) {
        const Settings &settings = context.settings();
        if (settings.kind == ServerKind::icecast) {
          // The source's own credentials, over TLS when the source is.
          send_icecast_title(stop, settings.icecast_target(), pending.title, context.source_address());
        } else {
          const Endpoint endpoint = make_endpoint(settings.host, settings.port);
          const std::string path = build_fitting_update_path(settings, endpoint, pending.title);
          check_update_reply(http_exchange(stop, endpoint, "GET", path, std::string(), kTimeoutSeconds));
        }
        // A stop during the exchange ends the thread before the status line is touched.
        if (stop.load(std::memory_order_acquire))
          return;
        // Reached only when the exchange and the reply check raised nothing, so a failed title
        // stays unrecorded and remains due.
        last_title = pending.title;
        last_connection = connection;
        context.set_send_status_unless_newer(pending.seq, text(kSent), text(kNewerWaiting));
        context.title_update_result(true, std::string());
        retry_at = Clock::time_point{};
      }
    } catch (const std::exception &e) {
      if (stop.load(std::memory_order_acquire))
        return;
      // The clock is read again because the exchange may have used up seconds: a failure at 12 s
      // is retried from 17 s, whenever the attempt began.
      retry_at = Clock::now() + kRetryDelay;
      context.set_send_status(failure_status(e));
      context.title_update_result(false, log_reason(e));
    }
    try {
      if (context.wait_for_stop(kPassMs))
        return;
    } catch (const std::exception &e) {
      if (stop.load(std::memory_order_acquire))
        return;
      retry_at = Clock::now() + kRetryDelay;
      context.set_send_status(failure_status(e));
    }
  }
}

} // namespace

void run_metadata_sender(MetadataSenderContext &context) noexcept
{
  try {
    run(context);
  } catch (...) {
    // Setting the status can itself raise, and an exception leaving this noexcept function would
    // terminate the process.
    try {
      context.set_send_status(text(kThreadEnded));
    } catch (...) {
    }
  }
}

} // namespace radio
