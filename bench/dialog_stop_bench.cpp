// SPDX-License-Identifier: GPL-2.0-or-later
// How long "配信停止" blocks the host's user-interface thread. The dialog runs there, and stop
// joins the broadcast's threads there, so this is the time the whole host stops responding.
// The module is loaded on the stand-in host's UI thread and its dialog is open. Each round picks
// one of the states below at random, starts a broadcast against scripted loopback peers, waits
// until the state is reached, waits a further random moment (0-100 ms; 0-3 ms for the name
// lookup, which lasts only milliseconds) to land anywhere inside it, then sends the stop command
// to the dialog and times it from the bench thread until the UI thread has handled it.
//
// States:
// - name lookup: the stop follows the start at once, while the IP literal is resolved (no DNS);
// - connecting: the server never answers the connect;
// - logging in: connected, no reply to the login;
// - streaming;
// - blocked send: the server stopped reading (small socket buffers);
// - four servers, one frozen: the main server and two more stream, the fourth stopped reading;
// - back-off wait: connection refused, in the 2 s wait before the next attempt;
// - relay long-poll: streaming with metadata on; the Now Playing application holds the receiver's
//   poll open (no title yet);
// - sender exchange: a title update in flight that the server's admin port never answers;
// - Now Playing back-off: the receiver waiting to reconnect to an application that is not there.
// A name lookup that the system holds (a real DNS query) is not covered: stop waits for the
// system there by design.
//
// Goal: p99 <= 150 ms overall and in every state.
// Usage: dialog_stop_bench.exe [STOPS] [SEED] [archive|-] [STATE]   (default 200 stops, seed 12345,
// every state; STATE keeps the states whose name contains it; needs an X display under Wine). With "archive" every broadcast also keeps its MP3 archive (in a
// temporary folder): the stop then also writes out the archive's queue and renames its file.
#include "fake_peer.h"
#include "test_support.h"
#include "ui_driver.h"

#include "net/tcp_connection.h"
#include "plugin/module_lifecycle.h"
#include "plugin/plugin_state.h"
#include "ui/dialog_controls.h"

#include <host_control.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::FakePeer;
using testing_support::on_ui;
namespace peer = testing_support::peer;

// A Now Playing application on loopback that answers the configuration, the Engine.IO handshake,
// every POST and the first poll (the namespace acknowledgement), and then holds every further
// poll open without an answer until the client gives it up: the receiver waits for a title.
// One thread per request (the client makes one connection per request).
// Threads: construct, call and destroy on the bench thread; requests are served on threads of
// its own, which end within 20 ms of the destructor.
class NowPlayingApp {
public:
  NowPlayingApp()
  {
    listener_ = testing_support::bind_loopback(false, port_);
    if (listen(listener_, 16) != 0)
      throw std::runtime_error("Now Playing stand-in: cannot listen");
    accepter_ = std::thread([this] { accept_loop(); });
  }
  ~NowPlayingApp()
  {
    stop_ = true;
    accepter_.join();
    for (std::thread &t : handlers_)
      t.join();
    closesocket(listener_);
  }
  NowPlayingApp(const NowPlayingApp &) = delete;
  NowPlayingApp &operator=(const NowPlayingApp &) = delete;

  int port() const { return port_; }
  // Polls held open right now.
  int held_polls() const { return held_.load(); }

private:
  // Readable within 20 ms, or false.
  static bool readable(SOCKET s)
  {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{0, 20000};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
  }

  void accept_loop()
  {
    while (!stop_) {
      if (!readable(listener_))
        continue;
      const SOCKET c = accept(listener_, nullptr, nullptr);
      if (c != INVALID_SOCKET)
        handlers_.emplace_back([this, c] { serve(c); });
    }
  }

  void serve(SOCKET c)
  {
    std::string in;
    char buffer[4096];
    size_t head_end = std::string::npos;
    size_t body_length = 0;
    while (!stop_) {
      if (head_end != std::string::npos && in.size() >= head_end + 4 + body_length)
        break;
      if (!readable(c))
        continue;
      const int n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closesocket(c);
        return;
      }
      in.append(buffer, size_t(n));
      if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
        const size_t at = in.find("Content-Length: ");
        if (at != std::string::npos && at < head_end)
          body_length = size_t(std::atoi(in.c_str() + at + 16));
      }
    }
    std::string body;
    if (!stop_) {
      if (in.rfind("GET /config", 0) == 0)
        body = "{}";
      else if (in.rfind("POST ", 0) == 0)
        body = "ok";
      else if (in.find("&sid=") == std::string::npos)
        body =
            "0{\"sid\":\"bench\",\"upgrades\":[],\"pingInterval\":25000,\"pingTimeout\":20000,\"maxPayload\":1000000}";
      else if (!acknowledged_.exchange(true))
        body = "40{\"sid\":\"bench-ns\"}";
    }
    if (!body.empty()) {
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      send(c, reply.data(), int(reply.size()), 0);
    } else {
      // The long-poll: no answer until the client closes or the stand-in ends.
      ++held_;
      while (!stop_) {
        if (readable(c) && recv(c, buffer, sizeof buffer, 0) <= 0)
          break;
      }
      --held_;
    }
    shutdown(c, SD_SEND);
    closesocket(c);
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> acknowledged_{false};
  std::atomic<int> held_{0};
  std::thread accepter_;
  std::vector<std::thread> handlers_; // accepter thread only, until it has been joined
};

// The peers of one round; they end (and join their threads) with the round.
struct Peers {
  std::vector<std::unique_ptr<FakePeer>> scripted;
  std::unique_ptr<NowPlayingApp> now_playing;
  // For "blocked send": when bytes_sent last changed.
  uint64_t last_bytes = 0;
  Clock::time_point changed = Clock::now();
};

struct Scenario {
  const char *name;
  int max_extra_ms; // the random moment after the state is reached: 0 to this many ms
  // Makes the peers and the settings of one round; `timing` may be adjusted.
  std::function<radio::Settings(Peers &, radio::StreamTiming &)> prepare;
  // True once the broadcast is in the state.
  std::function<bool(radio::Broadcaster &, Peers &)> reached;
  // Runs after the start, before waiting for the state (on the bench thread).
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

std::unique_ptr<FakePeer> streaming_server()
{
  return std::make_unique<FakePeer>(login_then({peer::read_to_close(peer::kForever)}));
}

std::unique_ptr<FakePeer> silent_server()
{
  return std::make_unique<FakePeer>(
      std::vector<testing_support::PeerStep>{peer::accept(), peer::read_to_close(peer::kForever)});
}

std::unique_ptr<FakePeer> unanswered_connect()
{
  testing_support::PeerOptions o;
  o.full_backlog = true;
  return std::make_unique<FakePeer>(std::vector<testing_support::PeerStep>{}, o);
}

bool streaming(radio::Broadcaster &b)
{
  return b.stream.connected && b.stream.bytes_sent > 0;
}

std::vector<Scenario> scenarios()
{
  std::vector<Scenario> list;
  list.push_back({"name lookup", 3,
                  [](Peers &peers, radio::StreamTiming &) {
                    peers.scripted.push_back(unanswered_connect());
                    return base(peers.scripted[0]->port());
                  },
                  [](radio::Broadcaster &, Peers &) { return true; }, nullptr});
  list.push_back({"connecting", 100,
                  [](Peers &peers, radio::StreamTiming &) {
                    peers.scripted.push_back(unanswered_connect());
                    return base(peers.scripted[0]->port());
                  },
                  [](radio::Broadcaster &b, Peers &) {
                    return b.stream.connect_attempts > 0 && b.status_text().rfind("接続中", 0) == 0;
                  },
                  nullptr});
  list.push_back({"logging in", 100,
                  [](Peers &peers, radio::StreamTiming &) {
                    peers.scripted.push_back(std::make_unique<FakePeer>(std::vector<testing_support::PeerStep>{
                        peer::accept(), peer::read_until("\r\n"), peer::pause(peer::kForever)}));
                    return base(peers.scripted[0]->port());
                  },
                  [](radio::Broadcaster &, Peers &peers) { return !peers.scripted[0]->received().empty(); }, nullptr});
  list.push_back({"streaming", 100,
                  [](Peers &peers, radio::StreamTiming &) {
                    peers.scripted.push_back(streaming_server());
                    return base(peers.scripted[0]->port());
                  },
                  [](radio::Broadcaster &b, Peers &) { return streaming(b); }, nullptr});
  list.push_back({"blocked send", 100,
                  [](Peers &peers, radio::StreamTiming &timing) {
                    testing_support::PeerOptions o;
                    o.receive_buffer = 4096;
                    peers.scripted.push_back(std::make_unique<FakePeer>(
                        login_then({peer::read_bytes(20000), peer::pause(peer::kForever)}), o));
                    timing.on_connected = [](radio::TcpConnection &c) {
                      int bytes = 4096;
                      setsockopt(c.socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
                    };
                    return base(peers.scripted[0]->port());
                  },
                  [](radio::Broadcaster &b, Peers &peers) {
                    // Blocked: bytes_sent has stopped growing for 300 ms (well inside the 3 s budget).
                    const uint64_t now = b.stream.bytes_sent;
                    if (now != peers.last_bytes || now == 0) {
                      peers.last_bytes = now;
                      peers.changed = Clock::now();
                      return false;
                    }
                    return Clock::now() - peers.changed > 300ms;
                  },
                  nullptr});
  list.push_back({"four servers, one frozen", 100,
                  [](Peers &peers, radio::StreamTiming &timing) {
                    // The main server and two others stream; the fourth stopped reading (small
                    // socket buffers), so its sender is blocked in a send.
                    testing_support::PeerOptions o;
                    o.receive_buffer = 4096;
                    for (int i = 0; i < 3; ++i)
                      peers.scripted.push_back(streaming_server());
                    peers.scripted.push_back(std::make_unique<FakePeer>(
                        login_then({peer::read_bytes(20000), peer::pause(peer::kForever)}), o));
                    timing.on_connected = [](radio::TcpConnection &c) {
                      int bytes = 4096;
                      setsockopt(c.socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
                    };
                    radio::Settings s = base(peers.scripted[0]->port());
                    for (size_t i = 1; i < peers.scripted.size(); ++i) {
                      radio::ServerSettings other;
                      other.host = "127.0.0.1";
                      other.port = 8000;
                      other.source_port = peers.scripted[i]->port();
                      other.password = "hackme";
                      other.bitrate = i == 2 ? 128 : 320;
                      other.titles = false;
                      s.servers.push_back(other);
                    }
                    return s;
                  },
                  [](radio::Broadcaster &b, Peers &peers) {
                    if (!streaming(b) || b.others.size() != 3)
                      return false;
                    // Blocked: the frozen server's bytes_sent has stopped growing for 300 ms.
                    const uint64_t now = b.others[2]->stream.bytes_sent;
                    if (now != peers.last_bytes || now == 0) {
                      peers.last_bytes = now;
                      peers.changed = Clock::now();
                      return false;
                    }
                    return Clock::now() - peers.changed > 300ms;
                  },
                  nullptr});
  list.push_back(
      {"back-off wait", 100,
       [](Peers &, radio::StreamTiming &) { return base(testing_support::closed_loopback_port()); },
       [](radio::Broadcaster &b, Peers &) { return b.status_text().find("秒後に再接続") != std::string::npos; },
       nullptr});
  list.push_back(
      {"relay long-poll", 100,
       [](Peers &peers, radio::StreamTiming &) {
         peers.scripted.push_back(streaming_server());
         peers.now_playing = std::make_unique<NowPlayingApp>();
         radio::Settings s = base(peers.scripted[0]->port());
         s.metadata_enabled = true;
         s.now_playing_port = peers.now_playing->port();
         s.port = testing_support::closed_loopback_port();
         return s;
       },
       [](radio::Broadcaster &b, Peers &peers) { return streaming(b) && peers.now_playing->held_polls() > 0; },
       nullptr});
  list.push_back({"sender exchange", 100,
                  [](Peers &peers, radio::StreamTiming &) {
                    peers.scripted.push_back(streaming_server());
                    peers.scripted.push_back(silent_server()); // the server's admin port
                    peers.now_playing = std::make_unique<NowPlayingApp>();
                    radio::Settings s = base(peers.scripted[0]->port());
                    s.metadata_enabled = true;
                    s.now_playing_port = peers.now_playing->port();
                    s.port = peers.scripted[1]->port();
                    return s;
                  },
                  [](radio::Broadcaster &, Peers &peers) { return !peers.scripted[1]->received().empty(); },
                  [](radio::Broadcaster &b) { b.metadata.post_title("Artist - Title", 0); }});
  list.push_back(
      {"Now Playing back-off", 100,
       [](Peers &peers, radio::StreamTiming &) {
         peers.scripted.push_back(streaming_server());
         radio::Settings s = base(peers.scripted[0]->port());
         s.metadata_enabled = true;
         s.now_playing_port = testing_support::closed_loopback_port();
         s.port = testing_support::closed_loopback_port();
         return s;
       },
       [](radio::Broadcaster &b, Peers &) { return b.metadata.status_text().find("再接続待ち") != std::string::npos; },
       nullptr});
  return list;
}

double percentile(std::vector<double> v, double p)
{
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

bool print_row(const char *name, const std::vector<double> &samples, int missed)
{
  if (samples.empty()) {
    if (missed)
      std::printf("%-22s %5d  state never reached (%d rounds missed it)\n", name, 0, missed);
    else
      std::printf("%-22s %5d  not drawn\n", name, 0);
    return missed == 0;
  }
  const double p99 = percentile(samples, 0.99);
  std::printf("%-22s %5zu %8.1f %8.1f %8.1f %8.1f%s", name, samples.size(), percentile(samples, 0.5),
              percentile(samples, 0.9), p99, *std::max_element(samples.begin(), samples.end()),
              p99 <= 150.0 ? "" : "  OVER GOAL");
  if (missed)
    std::printf("  (%d rounds missed the state)", missed);
  std::printf("\n");
  return p99 <= 150.0;
}

} // namespace

int main(int argc, char **argv)
{
  const int stops = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const unsigned seed = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 12345u;
  const bool archive = argc > 3 && std::string(argv[3]) == "archive";
  // A fourth argument picks the states whose name contains it (all when absent).
  const std::string only = argc > 4 ? argv[4] : "";
  testing_support::TempDir archive_dir;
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

  std::vector<Scenario> states = scenarios();
  if (!only.empty())
    states.erase(std::remove_if(states.begin(), states.end(),
                                [&](const Scenario &s) { return std::string(s.name).find(only) == std::string::npos; }),
                 states.end());
  if (states.empty())
    return 1;
  std::vector<std::vector<double>> samples(states.size());
  std::vector<int> missed(states.size(), 0);
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, states.size() - 1);
  for (int round = 0; round < stops; ++round) {
    const size_t which = pick(random);
    const Scenario &scenario = states[which];
    const int extra_ms = std::uniform_int_distribution<int>(0, scenario.max_extra_ms)(random);
    Peers peers;
    radio::StreamTiming timing;
    radio::Settings settings = scenario.prepare(peers, timing);
    if (archive) {
      settings.archive_enabled = true;
      settings.archive_folder = archive_dir.utf8();
    }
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
      ++missed[which];
      std::fprintf(stderr, "%3d %-22s state not reached: %s / %s\n", round + 1, scenario.name, b->status_text().c_str(),
                   b->metadata.status_text().c_str());
      on_ui([&] { b->stop(); });
      continue;
    }
    if (extra_ms > 0)
      Sleep(DWORD(extra_ms));
    const auto t0 = Clock::now();
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(radio::IDC_STOP, BN_CLICKED), LPARAM(stop_button));
    samples[which].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::fprintf(stderr, "%3d %-22s %7.1f ms\n", round + 1, scenario.name, samples[which].back());
  }

  std::printf("UI thread blocked by 配信停止 (ms): %d stops at random moments, seed %u, MP3 archive %s; goal p99 <= "
              "150 ms\n",
              stops, seed, archive ? "on" : "off");
  std::printf("%-22s %5s %8s %8s %8s %8s\n", "state", "n", "p50", "p90", "p99", "max");
  int status = 0;
  std::vector<double> all;
  int all_missed = 0;
  for (size_t i = 0; i < states.size(); ++i) {
    if (!print_row(states[i].name, samples[i], missed[i]))
      status = 1;
    all.insert(all.end(), samples[i].begin(), samples[i].end());
    all_missed += missed[i];
  }
  if (!print_row("all states", all, all_missed))
    status = 1;
  std::fflush(stdout);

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
