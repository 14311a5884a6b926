// SPDX-License-Identifier: GPL-2.0-or-later
// What the level meter and the listener count cost the streaming thread: its CPU per second of
// audio with the level measured and the listener statistics thread polling a local server,
// against the same thread with neither, in one run with the same libmp3lame.dll.
//
// Two broadcasts stream to local sinks that log in like a server and discard the stream. For each
// round both are fed the same audio as fast as their rings have room (so neither thread waits for
// audio: busy wall time is work unless the machine takes the core away), one after the other; the
// rounds interleave, and the best round of each is compared (busy time), as well as the thread's
// CPU time summed over all rounds. The listener poll runs every 200 ms here instead of every
// 15 s, against a local server answering a DNAS 2 /stats JSON: 75 times the plug-in's rate, so
// that its effect on the streaming thread (two threads on two cores, the Wine server) shows if
// there is any. Goal: with / without within 1.01.
//
// Usage: level_poll_bench.exe [--seconds S] [--rounds N] [BITRATE] (defaults: 10 s, 9 rounds, 192)
#include "bench_path.h"
#include "fake_peer.h"

#include "audio/audio_ring.h"
#include "output/make_sender.h"
#include "plugin/broadcaster.h"
#include "plugin/listener_stats.h"
#include "shoutcast/stream_loop.h"

#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::Cost;
using bench::kBlockFrames;
using bench::path_cost;
using bench::thread_cpu_seconds;
constexpr double kPi = 3.14159265358979323846;

std::vector<float> make_audio(double seconds)
{
  const size_t frames = size_t(seconds * 44100);
  std::vector<float> pcm(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / 44100;
    const double v = 0.3 * std::sin(2 * kPi * 220 * t) + 0.1 * std::sin(2 * kPi * 3520 * t);
    pcm[2 * i] = float(v);
    pcm[2 * i + 1] = float(v * 0.9);
  }
  return pcm;
}

// A loopback server for one source login ("OK2") that reads and discards every 20 ms; or, with
// `stats`, one that answers every HTTP request with a DNAS 2 /stats JSON and closes.
class Sink {
public:
  explicit Sink(bool stats) : stats_(stats)
  {
    listener_ = testing_support::bind_loopback(false, port_);
    if (listen(listener_, 8) != 0)
      throw std::runtime_error("sink: cannot listen");
    thread_ = std::thread([this] { stats_ ? answer_stats() : take_stream(); });
  }
  ~Sink()
  {
    stop_ = true;
    closesocket(listener_);
    thread_.join();
  }
  int port() const { return port_; }
  uint64_t answered() const { return answered_; }

private:
  void take_stream()
  {
    SOCKET c = accept(listener_, nullptr, nullptr);
    if (c == INVALID_SOCKET)
      return;
    int bytes = 4 << 20;
    setsockopt(c, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
    char buffer[65536];
    bool replied = false;
    while (!stop_) {
      const int n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      if (!replied) {
        send(c, "OK2\r\nicy-caps:11\r\n\r\n", 20, 0);
        replied = true;
      }
      Sleep(20);
    }
    closesocket(c);
  }
  void answer_stats()
  {
    const std::string body = R"({"currentlisteners":3,"peaklisteners":5,"streamstatus":1})";
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    while (!stop_) {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET)
        return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = recv(c, buffer, sizeof buffer, 0);
        if (n <= 0)
          break;
        request.append(buffer, size_t(n));
      }
      send(c, reply.data(), int(reply.size()), 0);
      shutdown(c, SD_SEND);
      closesocket(c);
      ++answered_;
    }
  }

  const bool stats_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> answered_{0};
  std::thread thread_;
};

// One broadcast's streaming thread (run_stream) to a sink, fed by the caller; with `measured`, the
// level is measured and a listener statistics thread polls `stats_port`.
class Path {
public:
  Path(int bitrate, const std::wstring &lame_path, bool measured, int stats_port)
      : sink_(false), b_(radio::make_broadcaster())
  {
    radio::Settings s;
    s.host = "127.0.0.1";
    s.port = stats_port;
    s.source_port = sink_.port();
    s.password = "hackme";
    s.bitrate = bitrate;
    radio::StreamTiming timing;
    timing.measure_level = measured;
    b_->stream.stop_requested = false;
    b_->stream.running = true;
    b_->main_sender = radio::make_sender(b_->stream, s, timing, &b_->archive);
    b_->stream_thread = std::thread([this, lame_path, timing] {
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread_, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
      handle_ready_ = true;
      radio::run_stream(b_->stream, b_->ring, {b_->main_sender.get()}, lame_path, timing);
    });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!(b_->stream.connected && handle_ready_ && b_->stream.audio_open) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!b_->stream.connected)
      throw std::runtime_error("the streaming thread did not connect: " + b_->status_text());
    if (measured) {
      radio::ListenerStats::Timing poll;
      poll.first_poll = std::chrono::milliseconds(0);
      poll.interval = std::chrono::milliseconds(200);
      b_->listeners.start(
          s, [this] { return b_->stream.current_connection(); }, poll);
    }
  }
  ~Path()
  {
    b_->stop();
    if (thread_)
      CloseHandle(thread_);
  }
  radio::Broadcaster &b() { return *b_; }
  double cpu() const { return thread_cpu_seconds(thread_); }
  void deliver(const float *pcm, uint32_t frames)
  {
    audio_data data{};
    data.data[0] = reinterpret_cast<uint8_t *>(const_cast<float *>(pcm));
    data.frames = frames;
    radio::audio_callback(&b_->ring, 0, &data);
  }

private:
  Sink sink_;
  radio::BroadcasterPtr b_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> handle_ready_{false};
};

} // namespace

int main(int argc, char **argv)
{
  double seconds = 10;
  int rounds = 9, bitrate = 192;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (arg == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else
      bitrate = std::atoi(arg.c_str());
  }
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  wchar_t exe[MAX_PATH];
  std::wstring dir(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
  dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
  const std::wstring lame_path = dir + L"libmp3lame.dll";
  const std::vector<float> pcm = make_audio(seconds);

  try {
    Sink stats(true);
    Path with(bitrate, lame_path, true, stats.port());
    Path without(bitrate, lame_path, false, testing_support::closed_loopback_port());
    double best_with = 1e9, best_without = 1e9, cpu_with = 0, cpu_without = 0;
    for (int round = 0; round < rounds; ++round) {
      const Cost a = path_cost(without, pcm);
      const Cost b = path_cost(with, pcm);
      best_without = std::min(best_without, a.wall);
      best_with = std::min(best_with, b.wall);
      cpu_without += a.cpu;
      cpu_with += b.cpu;
    }
    if (!with.b().stream.level.read().peak || !with.b().listeners.figures())
      throw std::runtime_error("the measured path has no level or no listener figures");
    std::printf("%d kbps, %d rounds of %.0f s of audio: streaming thread with level and listener poll %.2f ms/s, "
                "without %.2f ms/s, ratio %.4f (busy time, best round); CPU time over all rounds %.2f / %.2f ms/s, "
                "ratio %.4f; %llu polls answered\n",
                bitrate, rounds, seconds, best_with * 1000 / seconds, best_without * 1000 / seconds,
                best_with / best_without, cpu_with * 1000 / seconds / rounds, cpu_without * 1000 / seconds / rounds,
                cpu_with / cpu_without, (unsigned long long)stats.answered());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "level_poll_bench: %s\n", e.what());
    return 1;
  }
  WSACleanup();
  return 0;
}
