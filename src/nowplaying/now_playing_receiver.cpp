// SPDX-License-Identifier: GPL-2.0-or-later
#include "nowplaying/now_playing_receiver.h"

#include "locale/locale_text.h"

#include "net/endpoint.h"
#include "net/winsock_session.h"
#include "nowplaying/now_playing_client.h"
#include "nowplaying/now_playing_protocol.h"

#include <chrono>
#include <exception>
#include <random>
#include <stdexcept>

namespace radio {

namespace {

const char *const kCannotStart = "NowPlaying.CannotStart";
const char *const kConnecting = "NowPlaying.Connecting";
const char *const kConnected = "NowPlaying.Connected";

constexpr int kFirstBackoffSeconds = 2;
constexpr int kLongestBackoffSeconds = 30;

std::string new_client_id()
{
  std::random_device source;
  return make_client_id(source(), source(), source());
}

// One connection attempt: connect, then poll until a stop or an error. Raises on every error;
// `backoff_seconds` goes back to its first step once a poll has returned normally after the
// session has lasted longer than `stable_session`.
void run_session(NowPlayingReceiverContext &context, std::chrono::milliseconds stable_session, int &backoff_seconds)
{
  const std::atomic<bool> &stop = context.stop_requested();
  context.set_status(text(kConnecting));
  NowPlayingClient client(context.transport(), [&context](const std::string &title, std::int32_t delay_ms) {
    context.post_title(title, delay_ms);
  });
  const std::string id = new_client_id();
  const Settings &settings = context.settings();
  client.connect(make_endpoint(settings.now_playing_host, settings.now_playing_port), id);
  context.set_status(text(kConnected));

  const auto session_start = std::chrono::steady_clock::now();
  while (!stop.load()) {
    client.poll();
    if (std::chrono::steady_clock::now() - session_start > stable_session)
      backoff_seconds = kFirstBackoffSeconds;
  }
}

} // namespace

void run_now_playing_receiver(NowPlayingReceiverContext &context) noexcept
{
  run_now_playing_receiver(context, ReceiverTiming{});
}

void run_now_playing_receiver(NowPlayingReceiverContext &context, const ReceiverTiming &timing) noexcept
{
  try {
    const std::atomic<bool> &stop = context.stop_requested();
    const WinsockSession winsock(kWinsockFailedMetadata);
    int backoff_seconds = kFirstBackoffSeconds;
    while (!stop.load()) {
      try {
        run_session(context, timing.stable_session, backoff_seconds);
      } catch (const std::exception &error) {
        // A stop cuts the exchange in progress short with an error of its own: not worth showing.
        if (stop.load())
          break;
        context.set_status(text("NowPlaying.ReceiveFailed", {error.what()}));
        if (context.wait_for_stop(backoff_seconds * 1000))
          break;
        backoff_seconds = backoff_seconds * 2 > kLongestBackoffSeconds ? kLongestBackoffSeconds : backoff_seconds * 2;
      }
    }
  } catch (...) {
    try {
      context.set_status(text(kCannotStart));
    } catch (...) {
    }
  }
}

} // namespace radio
