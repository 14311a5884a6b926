// How long "配信停止" blocks the host's user-interface thread. The dialog runs there, and stop
// joins the broadcast's threads there, so this is the time the whole host stops responding.
// For each state a broadcast can be in, the module is loaded on the stand-in host's UI thread,
// the dialog is open, a broadcast is started against scripted loopback peers, and once the state
// is reached (plus a random 0-100 ms, to land anywhere inside it) the stop command is sent to
// the dialog and timed from the test thread until the UI thread has handled it.
//
// States: connecting (the server never answers the connect), logging in (connected, no reply to
// the login), streaming, blocked send (the server stopped reading; small socket buffers),
// waiting to reconnect (connection refused, in the 2 s back-off), metadata exchange in flight
// (streaming with metadata on: the Now Playing request and the title update both unanswered).
// A name lookup that the system holds is not covered: stop waits for the system there by design.
//
// Goal: p99 ≤ 150 ms in every state.
// Usage: dialog_stop_bench.exe [ROUNDS]   (default 40 per state; needs an X display under Wine)
#include "fake_peer.h"
#include "test_support.h"
#include "ui_driver.h"

#include "net/tcp_connection.h"
#include "plugin/module_lifecycle.h"
#include "plugin/plugin_state.h"
#include "ui/dialog_controls.h"

#include <host_control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::FakePeer;
using testing_support::on_ui;
namespace peer = testing_support::peer;
using Peers = std::vector<std::unique_ptr<FakePeer>>;

struct Scenario {
  const char *name;
  // Makes the peers and the settings of one round; `timing` may be adjusted.
  std::function<radio::Settings(Peers &, radio::StreamTiming &)> prepare;
  // True once the broadcast is in the state.
  std::function<bool(radio::Broadcaster &, Peers &)> reached;
  // Runs after the start, before waiting for the state (on the test thread).
  std::function<void(radio::Broadcaster &)> after_start;
};

radio::Settings base(int source_port)
{
  radio::Settings s;
  s.host = "127.0.0.1";
  s.port = 8000;
  s.source_port = source_port;
  s.password = "hackme";
  s.bitrate = 320;
  return s;
}

std::vector<testing_support::PeerStep> login_then(std::vector<testing_support::PeerStep> rest)
{
  std::vector<testing_support::PeerStep> steps{peer::accept(), peer::read_until("\r\n"),
                                               peer::send("OK2\r\nicy-caps:11\r\n\r\n"), peer::read_until("\r\n\r\n")};
  steps.insert(steps.end(), rest.begin(), rest.end());
  return steps;
}

std::string status_of(radio::Broadcaster &b)
{
  return b.status_text();
}

std::vector<Scenario> scenarios()
{
  std::vector<Scenario> list;
  list.push_back({"connecting",
                  [](Peers &peers, radio::StreamTiming &) {
                    testing_support::PeerOptions o;
                    o.full_backlog = true;
                    peers.push_back(std::make_unique<FakePeer>(std::vector<testing_support::PeerStep>{}, o));
                    return base(peers[0]->port());
                  },
                  [](radio::Broadcaster &b, Peers &) {
                    return b.stream.connect_attempts > 0 && status_of(b).rfind("接続中", 0) == 0;
                  },
                  nullptr});
  list.push_back({"logging in",
                  [](Peers &peers, radio::StreamTiming &) {
                    peers.push_back(std::make_unique<FakePeer>(std::vector<testing_support::PeerStep>{
                        peer::accept(), peer::read_until("\r\n"), peer::pause(peer::kForever)}));
                    return base(peers[0]->port());
                  },
                  [](radio::Broadcaster &, Peers &peers) { return !peers[0]->received().empty(); }, nullptr});
  list.push_back({"streaming",
                  [](Peers &peers, radio::StreamTiming &) {
                    peers.push_back(std::make_unique<FakePeer>(login_then({peer::read_to_close(peer::kForever)})));
                    return base(peers[0]->port());
                  },
                  [](radio::Broadcaster &b, Peers &) { return b.stream.connected && b.stream.bytes_sent > 0; },
                  nullptr});
  list.push_back({"blocked send",
                  [](Peers &peers, radio::StreamTiming &timing) {
                    testing_support::PeerOptions o;
                    o.receive_buffer = 4096;
                    peers.push_back(std::make_unique<FakePeer>(
                        login_then({peer::read_bytes(20000), peer::pause(peer::kForever)}), o));
                    timing.on_connected = [](radio::TcpConnection &c) {
                      int bytes = 4096;
                      setsockopt(c.socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
                    };
                    return base(peers[0]->port());
                  },
                  [](radio::Broadcaster &b, Peers &) {
                    // Blocked: bytes_sent has stopped growing for 300 ms (well inside the 3 s budget).
                    static uint64_t last = 0;
                    static auto changed = std::chrono::steady_clock::now();
                    const uint64_t now = b.stream.bytes_sent;
                    if (now != last || now == 0) {
                      last = now;
                      changed = std::chrono::steady_clock::now();
                      return false;
                    }
                    return std::chrono::steady_clock::now() - changed > 300ms;
                  },
                  nullptr});
  list.push_back({"waiting to reconnect",
                  [](Peers &, radio::StreamTiming &) { return base(testing_support::closed_loopback_port()); },
                  [](radio::Broadcaster &b, Peers &) { return status_of(b).find("秒後に再接続") != std::string::npos; },
                  nullptr});
  list.push_back({"metadata exchange in flight",
                  [](Peers &peers, radio::StreamTiming &) {
                    peers.push_back(std::make_unique<FakePeer>(login_then({peer::read_to_close(peer::kForever)})));
                    // The Now Playing application and the server's admin interface: both silent.
                    peers.push_back(std::make_unique<FakePeer>(
                        std::vector<testing_support::PeerStep>{peer::accept(), peer::read_to_close(peer::kForever)}));
                    peers.push_back(std::make_unique<FakePeer>(
                        std::vector<testing_support::PeerStep>{peer::accept(), peer::read_to_close(peer::kForever)}));
                    radio::Settings s = base(peers[0]->port());
                    s.metadata_enabled = true;
                    s.now_playing_port = peers[1]->port();
                    s.port = peers[2]->port();
                    return s;
                  },
                  [](radio::Broadcaster &, Peers &peers) {
                    return !peers[1]->received().empty() && !peers[2]->received().empty();
                  },
                  [](radio::Broadcaster &b) { b.metadata.post_title("Artist - Title", 0); }});
  return list;
}

double percentile(std::vector<double> v, double p)
{
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

} // namespace

int main(int argc, char **argv)
{
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  testing_support::WinsockSession winsock;
  testing_support::TempDir config;
  host_set_config_dir(config.utf8().c_str());
  host_audio_set_source(HOST_AUDIO_SINE, 1000.0, 0.5, nullptr);
  host_audio_set_speed(1.0);
  if (!host_ui_start()) {
    std::fprintf(stderr, "no UI thread (is DISPLAY set?)\n");
    return 1;
  }
  bool loaded = false;
  on_ui([&] {
    radio::plugin_state().obs_module_pointer = host_module_object();
    loaded = radio::load_module(reinterpret_cast<const void *>(&radio::load_module));
  });
  if (!loaded)
    return 1;
  host_frontend_click_tools_item(0);
  HWND dialog = nullptr;
  testing_support::wait_until(
      [&] {
        on_ui([&] { dialog = radio::plugin_state().dialog_window; });
        return dialog && IsWindowVisible(dialog);
      },
      10s);
  if (!dialog) {
    std::fprintf(stderr, "the dialog did not open\n");
    return 1;
  }
  HWND stop_button = GetDlgItem(dialog, radio::IDC_STOP);
  radio::Broadcaster *b = nullptr;
  on_ui([&] { b = radio::plugin_state().broadcaster.get(); });
  const std::wstring lame = radio::plugin_state().lame_path;

  std::mt19937 random(12345);
  std::printf("UI thread blocked by 配信停止 (ms), %d rounds per state; goal p99 <= 150 ms\n", rounds);
  std::printf("%-28s %5s %8s %8s %8s %8s\n", "state", "n", "p50", "p90", "p99", "max");
  int status = 0;
  for (const Scenario &scenario : scenarios()) {
    std::vector<double> samples;
    int missed = 0;
    for (int round = 0; round < rounds; ++round) {
      Peers peers;
      radio::StreamTiming timing;
      const radio::Settings settings = scenario.prepare(peers, timing);
      std::string error;
      on_ui([&] {
        try {
          b->start(settings, lame, timing);
        } catch (const std::exception &e) {
          error = e.what();
        }
      });
      if (!error.empty()) {
        std::fprintf(stderr, "%s: start failed: %s\n", scenario.name, error.c_str());
        return 1;
      }
      if (scenario.after_start)
        scenario.after_start(*b);
      if (!testing_support::wait_until([&] { return scenario.reached(*b, peers); }, 10s)) {
        ++missed;
        on_ui([&] { b->stop(); });
        continue;
      }
      Sleep(DWORD(std::uniform_int_distribution<int>(0, 100)(random)));
      const auto t0 = std::chrono::steady_clock::now();
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(radio::IDC_STOP, BN_CLICKED), LPARAM(stop_button));
      samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    if (samples.empty()) {
      std::printf("%-28s state never reached\n", scenario.name);
      status = 1;
      continue;
    }
    const double p99 = percentile(samples, 0.99);
    std::printf("%-28s %5zu %8.1f %8.1f %8.1f %8.1f%s%s\n", scenario.name, samples.size(), percentile(samples, 0.5),
                percentile(samples, 0.9), p99, *std::max_element(samples.begin(), samples.end()),
                p99 <= 150.0 ? "" : "  OVER GOAL", missed ? "  (some rounds missed the state)" : "");
    std::fflush(stdout);
  }

  testing_support::post_and_settle(dialog, WM_COMMAND, IDCANCEL);
  testing_support::wait_until(
      [&] {
        HWND d = nullptr;
        on_ui([&] { d = radio::plugin_state().dialog_window; });
        return d == nullptr;
      },
      10s);
  on_ui([] { radio::unload_module(); });
  host_ui_stop();
  return status;
}
