// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/listener_stats.h"

#include "icecast/icecast_http.h"
#include "net/endpoint.h"
#include "net/http_exchange.h"
#include "net/winsock_session.h"

#include <util/base.h>

#include <exception>
#include <string>

namespace radio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPassSpan = std::chrono::milliseconds(200);

} // namespace

void ListenerStats::start(const Settings &settings, std::function<uint64_t()> current_connection,
                          Timing timing) noexcept
{
  stop();
  try {
    settings_ = settings;
    current_connection_ = std::move(current_connection);
    timing_ = timing;
    icecast_answered_ = false;
    polls_ = 0;
    stop_requested_ = false;
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    stop_requested_ = true;
  }
}

void ListenerStats::request_stop() noexcept
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_requested_ = true;
  }
  cv_.notify_all();
}

void ListenerStats::stop() noexcept
{
  request_stop();
  if (thread_.joinable())
    thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  figures_.reset();
}

std::optional<ListenerFigures> ListenerStats::figures() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return figures_;
}

void ListenerStats::set_figures(const std::optional<ListenerFigures> &figures)
{
  std::lock_guard<std::mutex> lock(mutex_);
  figures_ = figures;
}

bool ListenerStats::wait_for_stop(std::chrono::milliseconds span)
{
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait_for(lock, span, [this] { return stop_requested_.load(); });
  return stop_requested_.load();
}

void ListenerStats::run() noexcept
{
  try {
    poll_loop();
  } catch (...) {
    // Without Winsock there is nothing to ask with; the broadcast goes on without the count.
  }
  try {
    set_figures(std::nullopt);
  } catch (...) {
  }
}

void ListenerStats::poll_loop()
{
  const WinsockSession winsock(kWinsockFailed);
  uint64_t polled_connection = 0;
  Clock::time_point next_poll{};
  bool failure_logged = false; // the host's log gets one line per broadcast
  while (!stop_requested_.load(std::memory_order_acquire)) {
    const uint64_t connection = current_connection_ ? current_connection_() : 0;
    if (connection != polled_connection) {
      // Figures belong to one source connection: none until that connection has been asked.
      set_figures(std::nullopt);
      polled_connection = connection;
      next_poll = Clock::now() + timing_.first_poll;
    } else if (connection != 0 && Clock::now() >= next_poll) {
      const std::optional<ListenerFigures> figures = poll_server();
      if (stop_requested_.load(std::memory_order_acquire))
        break;
      if (!figures && !failure_logged) {
        if (settings_.kind == ServerKind::icecast)
          blog(LOG_INFO,
               "[tidecall] listener count unavailable: Icecast's /status-json.xsl does not list mount %s "
               "once; logged once per broadcast",
               settings_.mount.c_str());
        else
          blog(LOG_INFO, "[tidecall] listener count unavailable: the server answered neither /stats (SHOUTcast) "
                         "nor /status-json.xsl (Icecast); logged once per broadcast");
        failure_logged = true;
      }
      // A reconnection during the exchange makes its answer stale.
      set_figures(current_connection_() == connection ? figures : std::nullopt);
      polls_.fetch_add(1, std::memory_order_acq_rel);
      next_poll = Clock::now() + timing_.interval;
    }
    if (wait_for_stop(kPassSpan))
      break;
  }
}

// One or two exchanges: the kind of server that answered last time first. A failure of the
// exchange itself (no connection, time-out, a reply that is not HTTP) ends the poll with nothing.
std::optional<ListenerFigures> ListenerStats::poll_server()
{
  try {
    // An Icecast server of its own kind: our mount's figures only, over TLS when the source is.
    if (settings_.kind == ServerKind::icecast)
      return fetch_icecast_figures(stop_requested_, settings_.icecast_target());
    const Endpoint endpoint = make_endpoint(settings_.host, settings_.port);
    auto ask = [&](const std::string &path) {
      return http_exchange(stop_requested_, endpoint, "GET", path, std::string(), timing_.timeout_seconds);
    };
    auto ask_dnas = [&]() -> std::optional<ListenerFigures> {
      const HttpReply reply = ask(build_stats_path(settings_.sid));
      return reply.status == 200 ? read_dnas_stats(reply.body) : std::nullopt;
    };
    auto ask_icecast = [&]() -> std::optional<ListenerFigures> {
      const HttpReply reply = ask(kIcecastStatusPath);
      return reply.status == 200 ? read_icecast_status(reply.body, settings_.station) : std::nullopt;
    };
    if (icecast_answered_) {
      if (std::optional<ListenerFigures> figures = ask_icecast())
        return figures;
      icecast_answered_ = false;
      return std::nullopt;
    }
    if (std::optional<ListenerFigures> figures = ask_dnas())
      return figures;
    if (stop_requested_.load(std::memory_order_acquire))
      return std::nullopt;
    std::optional<ListenerFigures> figures = ask_icecast();
    icecast_answered_ = figures.has_value();
    return figures;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

} // namespace radio
