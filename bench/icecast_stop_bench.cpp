// SPDX-License-Identifier: GPL-2.0-or-later
// How soon an Icecast server's waits end after a stop, where the server stalls: the source's
// "100 Continue" held back, a TLS handshake never answered, a title update never answered. Each
// round starts the wait against a scripted loopback peer, sets the stop flag after a random
// 20-200 ms, and times from the stop until the call has returned.
//
// Goal: p99 <= 150 ms in every state.
// Usage: icecast_stop_bench.exe [STOPS PER STATE] [SEED]   (default 200, seed 12345)
#include "delayed_stop.h"
#include "fake_peer.h"
#include "test_support.h"

#include "icecast/icecast_http.h"
#include "icecast/icecast_source.h"
#include "net/tcp_connection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::FakePeer;
namespace peer = testing_support::peer;

struct Stall {
  const char *name;
  bool tls;
  std::function<void(const std::atomic<bool> &, const radio::IcecastTarget &)> run;
};

} // namespace

int main(int argc, char **argv)
{
  const int stops = argc > 1 ? std::atoi(argv[1]) : 200;
  std::mt19937 random(argc > 2 ? unsigned(std::atoi(argv[2])) : 12345u);
  testing_support::WinsockSession winsock;
  const auto open = [](const std::atomic<bool> &stop, const radio::IcecastTarget &t) {
    radio::IcecastSourceConnection connection(stop);
    connection.open(t);
  };
  const Stall stalls[] = {
      {"stalled 100 Continue", false, open},
      {"stalled TLS handshake", true, open},
      {"stalled title reply", false,
       [](const std::atomic<bool> &stop, const radio::IcecastTarget &t) { radio::send_icecast_title(stop, t, "x"); }},
  };
  bool met = true;
  for (const Stall &stall : stalls) {
    std::vector<double> ms;
    int wrong = 0;
    for (int i = 0; i < stops; ++i) {
      FakePeer server({peer::accept(), peer::read_to_close(20s)});
      radio::IcecastTarget t;
      t.host = "127.0.0.1";
      t.port = server.port();
      t.password = "bench";
      t.tls = stall.tls;
      std::atomic<bool> stop{false};
      std::string message;
      {
        testing_support::DelayedStop stopper(stop, std::chrono::milliseconds(20 + random() % 181));
        message = testing_support::error_message([&] { stall.run(stop, t); });
        ms.push_back(1000 * stopper.seconds_since_stop());
      }
      wrong += message != radio::text(radio::kStoppedMessage);
    }
    std::sort(ms.begin(), ms.end());
    const double p50 = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("%-24s stops %d: p50 %.1f ms, p99 %.1f ms, max %.1f ms%s\n", stall.name, stops, p50, p99, ms.back(),
                wrong ? " (some ended otherwise than by the stop)" : "");
    met = met && p99 <= 150 && wrong == 0;
  }
  std::printf("goal p99 <= 150 ms: %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}
