// SPDX-License-Identifier: GPL-2.0-or-later
// The streaming path against the bare encoder, in one run with the same libmp3lame.dll:
//
// 1. CPU per second of audio. The whole path is the streaming thread (run_stream): it takes
//    the audio out of the ring, encodes it and sends it over loopback TCP to a local sink that
//    logs in like a server and discards what it reads. A producer thread feeds audio_callback
//    as fast as the ring has room, so the thread never waits for audio. The bare encoder
//    encodes the same audio in 1152-frame calls on this thread. CPU is the thread's own time
//    (GetThreadTimes, kernel + user) and, steadier here, its busy wall time: neither thread ever
//    waits, so wall time is work unless the machine takes the core away, and the best of
//    several interleaved rounds filters that out. On a shared two-core virtual machine a
//    thread's CPU time (10 ms ticks) also takes in time the machine was busy elsewhere, so one
//    round's CPU ratio can be off by 20% either way; the ratio of the CPU summed over all rounds
//    is printed too, with the per-round median and range. The CPU of handing the bytes to send,
//    measured alone, is the path's own extra work; the encoder with send_all after each call,
//    on this thread, is printed too, so that what the ring and the loop add shows apart from it.
//    Fairness: both sides encode the same signal in the same 1152-frame calls, and the time of
//    each side is that of the thread that encodes. For these rounds the sink takes what has
//    arrived every 20 ms (large receive buffer) instead of waking for every MP3 frame, so that
//    the path's thread does not share the two cores with a wake-up of the sink (and the Wine
//    server) per frame, which the bare encoder never does.
//    Goal: path / bare within 1.05.
// 2. Latency, at real-time pace (1024-frame blocks every 23.2 ms, as a host delivers them):
//    from a block entering audio_callback to the first bytes of the MP3 frame that holds the
//    block's first sample reaching the sink. That frame is found from the byte count: in a
//    CBR stream frame n starts at byte n × 144000 × bitrate / 44100 and carries the input
//    samples from n × 1152 − 576 on (576 is LAME's encoder delay). Measured where the sink's
//    recv returns, i.e. after the loopback hop, which adds well under a millisecond.
//    Also the streaming thread's CPU per second of audio at this pace, which includes its
//    empty-ring polls (10 ms each while it waits for the next block), against the bare
//    encoder's CPU from part 1, and against the bare encoder fed at the same pace on a thread of
//    its own (each call's bytes sent), once waiting for each block in one sleep and once in 10 ms
//    polls like the streaming loop: the difference between the two is what the polls cost.
//    Goal: streaming thread / same-pace encoder within 1.10.
//
// 3. With --servers (or --servers-only, which skips the rest): the streaming thread's cost with
//    one, three and four servers, at one bitrate and at three different ones.
//    Goal: three servers at one bitrate / one server within 1.15.
//
// Usage: stream_path_bench.exe [--seconds S] [--rounds N] [--latency-seconds S] [--servers | --servers-only]
//        [BITRATE...]
// (defaults: 10 s of audio, 9 rounds, 20 s of latency, all four bitrates)
#include "bench_path.h"
#include "fake_peer.h"

#include "audio/audio_ring.h"
#include "audio/lame_library.h"
#include "net/tcp_connection.h"
#include "output/make_sender.h"
#include "plugin/broadcaster.h"
#include "shoutcast/stream_loop.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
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
constexpr int kEncoderDelay = 576;
constexpr double kPi = 3.14159265358979323846;

// Something like music for the encoder: three tones, a slow tremolo and a little noise.
std::vector<float> make_audio(double seconds)
{
  const size_t frames = size_t(seconds * 44100);
  std::vector<float> pcm(frames * 2);
  uint32_t noise = 12345;
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / 44100;
    const double tremolo = 0.75 + 0.25 * std::sin(2 * kPi * 0.5 * t);
    const double tones =
        0.25 * std::sin(2 * kPi * 220 * t) + 0.15 * std::sin(2 * kPi * 554.37 * t) + 0.1 * std::sin(2 * kPi * 3520 * t);
    noise = noise * 1664525u + 1013904223u;
    const double n = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.02;
    pcm[2 * i] = float(tremolo * tones + n);
    pcm[2 * i + 1] = float(tremolo * tones * 0.9 - n);
  }
  return pcm;
}

// A source server on loopback that accepts one login, answers "OK2" and discards the stream,
// logging (time, bytes so far) for every recv once the headers are through. With `in_bursts`
// it logs nothing and, once logged in, reads only every 20 ms, taking all that has arrived.
class Sink {
public:
  explicit Sink(bool in_bursts = false) : in_bursts_(in_bursts)
  {
    listener_ = testing_support::bind_loopback(false, port_);
    if (listen(listener_, 1) != 0)
      throw std::runtime_error("sink: cannot listen");
    thread_ = std::thread([this] { run(); });
  }
  ~Sink()
  {
    closesocket(listener_);
    if (connection_ != INVALID_SOCKET)
      shutdown(connection_, SD_BOTH);
    thread_.join();
    if (connection_ != INVALID_SOCKET)
      closesocket(connection_);
  }
  int port() const { return port_; }
  struct Mark {
    Clock::time_point at;
    uint64_t bytes;
  };
  std::vector<Mark> marks()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return marks_;
  }

private:
  void run()
  {
    connection_ = accept(listener_, nullptr, nullptr);
    if (connection_ == INVALID_SOCKET)
      return;
    std::string head;
    char buffer[65536];
    bool replied = false;
    uint64_t total = 0;
    if (in_bursts_) {
      int bytes = 4 << 20;
      setsockopt(connection_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
    }
    for (;;) {
      if (in_bursts_ && replied)
        Sleep(20);
      int n = recv(connection_, buffer, sizeof buffer, 0);
      const auto now = Clock::now();
      if (n <= 0)
        return;
      if (head.size() < 1 || head.find("\r\n\r\n") == std::string::npos) {
        head.append(buffer, size_t(n));
        if (!replied && head.find("\r\n") != std::string::npos) {
          send(connection_, "OK2\r\nicy-caps:11\r\n\r\n", 20, 0);
          replied = true;
        }
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos)
          continue;
        n = int(head.size() - (end + 4));
        if (n == 0)
          continue;
      }
      total += uint64_t(n);
      if (in_bursts_)
        continue;
      std::lock_guard<std::mutex> lock(mutex_);
      marks_.push_back({now, total});
    }
  }

  const bool in_bursts_;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET connection_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Mark> marks_;
};

// A broadcast whose streaming thread runs run_stream to a Sink, and to one more Sink for each of
// `other_bitrates` (other servers of the same broadcast); the host is played by the caller, who
// calls audio_callback itself.
class Path {
public:
  Path(int bitrate, const std::wstring &lame_path, bool sink_in_bursts, const std::vector<int> &other_bitrates = {})
      : sink_(sink_in_bursts), b_(radio::make_broadcaster())
  {
    radio::Settings s;
    s.host = "127.0.0.1";
    s.port = sink_.port();
    s.source_port = sink_.port();
    s.password = "hackme";
    s.bitrate = bitrate;
    b_->settings = s;
    b_->stream.stop_requested = false;
    b_->stream.running = true;
    // Audio arrives here much faster than real time: queues of a minute, so that a sender that
    // falls a moment behind is not taken for a stalled server.
    radio::StreamTiming timing;
    timing.queue_seconds = 60;
    b_->main_sender = radio::make_sender(b_->stream, s, timing, &b_->archive);
    std::vector<radio::ServerSender *> senders{b_->main_sender.get()};
    for (int other_bitrate : other_bitrates) {
      other_sinks_.push_back(std::make_unique<Sink>(sink_in_bursts));
      auto other = std::make_unique<radio::OtherServer>();
      other->settings = s;
      other->settings.port = other->settings.source_port = other_sinks_.back()->port();
      other->settings.bitrate = other_bitrate;
      other->stream.stop_requested = false;
      other->sender = radio::make_sender(other->stream, other->settings, timing, nullptr);
      senders.push_back(other->sender.get());
      b_->others.push_back(std::move(other));
    }
    b_->stream_thread = std::thread([this, senders, lame_path, timing] {
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread_, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
      handle_ready_ = true;
      radio::run_stream(b_->stream, b_->ring, senders, lame_path, timing);
    });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    auto all_connected = [&] {
      return b_->stream.connected && std::all_of(b_->others.begin(), b_->others.end(),
                                                 [](const auto &o) { return o->stream.connected.load(); });
    };
    // Connected, and the streaming thread has opened the ring to the host's audio.
    while (!(all_connected() && handle_ready_ && b_->stream.audio_open) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!all_connected())
      throw std::runtime_error("the servers did not all connect: " + b_->status_text());
  }
  ~Path()
  {
    b_->stop();
    if (thread_)
      CloseHandle(thread_);
  }
  radio::Broadcaster &b() { return *b_; }
  Sink &sink() { return sink_; }
  double cpu() const { return thread_cpu_seconds(thread_); }

  // Hands one block to audio_callback as the host does.
  void deliver(const float *pcm, uint32_t frames)
  {
    audio_data data{};
    data.data[0] = reinterpret_cast<uint8_t *>(const_cast<float *>(pcm));
    data.frames = frames;
    radio::audio_callback(&b_->ring, 0, &data);
  }

private:
  Sink sink_;
  std::vector<std::unique_ptr<Sink>> other_sinks_;
  radio::BroadcasterPtr b_;
  HANDLE thread_ = nullptr;
  std::atomic<bool> handle_ready_{false};
};

double since(Clock::time_point t)
{
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// This thread's cost for encoding all of `pcm` in 1152-frame calls.
// With `send_to`, each call's bytes are also sent (send_all), as the streaming thread does: the
// encoder and the sending without the ring, the thread hand-over and the loop around them.
Cost bare_cost(int bitrate, const std::wstring &lame_path, const std::vector<float> &pcm,
               radio::TcpConnection *send_to = nullptr)
{
  radio::LameLibrary lame;
  lame.load(lame_path, bitrate);
  std::vector<unsigned char> out(16384);
  volatile int sink = 0;
  const double before = thread_cpu_seconds(GetCurrentThread());
  const auto started = Clock::now();
  for (size_t at = 0; at < pcm.size(); at += radio::kMp3FrameFloats) {
    const int frames = int(std::min<size_t>(radio::kMp3FrameFloats, pcm.size() - at) / 2);
    const int r = lame.lame_encode_buffer_interleaved_ieee_float(lame.encoder, pcm.data() + at, frames, out.data(),
                                                                 int(out.size()));
    if (r < 0)
      throw std::runtime_error("encode failed");
    if (send_to && r > 0)
      send_to->send_all(out.data(), size_t(r));
    sink = sink + r;
  }
  const double wall = since(started);
  return {thread_cpu_seconds(GetCurrentThread()) - before, wall};
}

// Where the path's extra CPU goes: the cost of handing the bytes of one encode call to send
// (TcpConnection::send_all to the sink), on this thread, per second of audio.
Cost send_cost(int bitrate, const std::vector<float> &pcm)
{
  Sink sink(true);
  std::atomic<bool> stop{false};
  radio::TcpConnection connection(stop);
  connection.connect("127.0.0.1", sink.port());
  connection.send_all("hackme:#1\r\n\r\n\r\n", 15);
  const size_t calls = pcm.size() / radio::kMp3FrameFloats;
  const size_t bytes = size_t(144000.0 * bitrate / 44100);
  std::vector<unsigned char> chunk(bytes, 0x55);
  const double before = thread_cpu_seconds(GetCurrentThread());
  const auto started = Clock::now();
  for (size_t i = 0; i < calls; ++i)
    connection.send_all(chunk.data(), chunk.size());
  const double wall = since(started);
  return {thread_cpu_seconds(GetCurrentThread()) - before, wall};
}

double percentile(std::vector<double> v, double p)
{
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

// The bare encoder fed at real-time pace on a thread of its own: a 1024-frame block every 23.2 ms,
// encoded in 1152-frame calls once enough has come, each call's bytes sent to a sink. With
// `poll_ms`, the thread waits for the next block in sleeps of that length (as the streaming loop
// polls its empty ring) instead of one sleep to the block's due time. That thread's CPU per second.
double paced_bare_cpu_per_second(int bitrate, const std::wstring &lame_path, const std::vector<float> &pcm,
                                 double seconds, int poll_ms)
{
  Sink sink(false);
  std::atomic<bool> stop{false};
  radio::TcpConnection connection(stop);
  connection.connect("127.0.0.1", sink.port());
  connection.send_all("hackme:#1\r\n\r\n\r\n", 15);
  double cpu = 0;
  std::thread encoder([&] {
    radio::LameLibrary lame;
    lame.load(lame_path, bitrate);
    std::vector<unsigned char> out(16384);
    std::vector<float> pending;
    const size_t count = size_t(seconds * 44100 / kBlockFrames);
    const double before = thread_cpu_seconds(GetCurrentThread());
    const auto start = Clock::now();
    for (size_t i = 0; i < count; ++i) {
      const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(double(i) * kBlockFrames / 44100));
      if (poll_ms > 0)
        while (Clock::now() < due)
          Sleep(DWORD(poll_ms));
      else
        std::this_thread::sleep_until(due);
      const size_t at = (i * 2 * kBlockFrames) % (pcm.size() - 2 * kBlockFrames);
      pending.insert(pending.end(), pcm.begin() + long(at), pcm.begin() + long(at + 2 * kBlockFrames));
      size_t used = 0;
      for (; pending.size() - used >= radio::kMp3FrameFloats; used += radio::kMp3FrameFloats) {
        const int r = lame.lame_encode_buffer_interleaved_ieee_float(
            lame.encoder, pending.data() + used, int(radio::kMp3FrameFloats / 2), out.data(), int(out.size()));
        if (r > 0)
          connection.send_all(out.data(), size_t(r));
      }
      pending.erase(pending.begin(), pending.begin() + long(used));
    }
    cpu = thread_cpu_seconds(GetCurrentThread()) - before;
  });
  encoder.join();
  return cpu / seconds;
}

// Prints the latency at real-time pace and the streaming thread's CPU per second of audio, against
// `bare_cpu_per_second` (the bare encoder's, from the cost rounds) and the bare encoder fed at the
// same pace, waiting for each block in one sleep and in 10 ms polls.
void latency(int bitrate, const std::wstring &lame_path, const std::vector<float> &pcm, double seconds,
             double bare_cpu_per_second)
{
  Path path(bitrate, lame_path, false);
  radio::Broadcaster &b = path.b();
  const uint64_t origin = b.ring.read_pos.load(); // the ring is empty: the stream's first sample
  struct Block {
    Clock::time_point at;
    uint64_t first_float;
  };
  std::vector<Block> blocks;
  const size_t count = size_t(seconds * 44100 / kBlockFrames);
  const double cpu_before = path.cpu();
  const auto start = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(double(i) * kBlockFrames / 44100));
    std::this_thread::sleep_until(due);
    const size_t at = (i * 2 * kBlockFrames) % (pcm.size() - 2 * kBlockFrames);
    blocks.push_back({Clock::now(), b.ring.write_pos.load()});
    path.deliver(pcm.data() + at, kBlockFrames);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double cpu = path.cpu() - cpu_before;
  const auto marks = path.sink().marks();
  const double frame_bytes = 144000.0 * bitrate / 44100;
  std::vector<double> ms;
  for (const Block &block : blocks) {
    const uint64_t sample = (block.first_float - origin) / 2;
    const uint64_t frame = (sample + kEncoderDelay) / 1152;
    const double first_byte = double(frame) * frame_bytes;
    auto it =
        std::find_if(marks.begin(), marks.end(), [&](const Sink::Mark &m) { return double(m.bytes) > first_byte; });
    if (it == marks.end())
      continue;
    ms.push_back(std::chrono::duration<double, std::milli>(it->at - block.at).count());
  }
  if (b.ring.dropped_frames != 0)
    std::printf("  (dropped %llu frames)\n", (unsigned long long)b.ring.dropped_frames.load());
  std::printf("latency %3d kbps: %zu blocks, median %.1f ms, p99 %.1f ms, max %.1f ms; streaming thread CPU %.2f ms/s "
              "(bare encoder %.2f ms/s, ratio %.3f)\n",
              bitrate, ms.size(), percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0), cpu * 1000 / seconds,
              bare_cpu_per_second * 1000, cpu / seconds / bare_cpu_per_second);
  const double paced = paced_bare_cpu_per_second(bitrate, lame_path, pcm, seconds, 0);
  const double polled = paced_bare_cpu_per_second(bitrate, lame_path, pcm, seconds, 10);
  std::printf("  same pace, one block every 23.2 ms: bare encoder + send %.2f ms/s (streaming thread / that %.3f, goal "
              "<= 1.10); waiting in 10 ms polls instead %.2f ms/s (streaming thread / that %.3f)\n",
              paced * 1000, cpu / seconds / paced, polled * 1000, cpu / seconds / polled);
}

} // namespace

int main(int argc, char **argv)
{
  double seconds = 10, latency_seconds = 20;
  int rounds = 9;
  bool servers = false, servers_only = false;
  std::vector<int> bitrates;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (arg == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else if (arg == "--servers")
      servers = true;
    else if (arg == "--servers-only")
      servers = servers_only = true;
    else if (arg == "--latency-seconds" && i + 1 < argc)
      latency_seconds = std::atof(argv[++i]);
    else
      bitrates.push_back(std::atoi(arg.c_str()));
  }
  if (bitrates.empty())
    bitrates = {128, 192, 256, 320};

  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  wchar_t exe[MAX_PATH];
  std::wstring dir(exe, GetModuleFileNameW(nullptr, exe, MAX_PATH));
  dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
  const std::wstring lame_path = dir + L"libmp3lame.dll";
  const std::vector<float> pcm = make_audio(seconds);

  try {
    std::printf("Cost per second of audio (%.0f s of audio per round)\n", seconds);
    std::vector<double> bare_cpu_per_second;
    for (int bitrate : servers_only ? std::vector<int>{} : bitrates) {
      Path path(bitrate, lame_path, true);
      // Interleaved rounds. Busy wall time, best of the rounds, is the steady figure here; the
      // CPU-time ratio is printed too, over the sums of all rounds and as the per-round median
      // and range.
      std::vector<double> ratios;
      double best_path = 1e9, best_bare = 1e9, best_sending = 1e9, path_cpu = 0, bare_cpu = 0, sending_cpu = 0;
      Sink sink(true);
      std::atomic<bool> never{false};
      radio::TcpConnection connection(never);
      connection.connect("127.0.0.1", sink.port());
      connection.send_all("hackme:#1\r\n\r\n\r\n", 15);
      for (int round = 0; round < rounds; ++round) {
        const Cost bare = bare_cost(bitrate, lame_path, pcm);
        const Cost streamed = path_cost(path, pcm);
        const Cost sending = bare_cost(bitrate, lame_path, pcm, &connection);
        best_bare = std::min(best_bare, bare.wall);
        best_path = std::min(best_path, streamed.wall);
        best_sending = std::min(best_sending, sending.wall);
        path_cpu += streamed.cpu;
        bare_cpu += bare.cpu;
        sending_cpu += sending.cpu;
        ratios.push_back(streamed.cpu / bare.cpu);
      }
      bare_cpu_per_second.push_back(bare_cpu / rounds / seconds);
      const Cost sends = send_cost(bitrate, pcm);
      std::printf("%3d kbps: path %.2f ms/s, bare encoder %.2f ms/s, ratio %.3f (busy time, best of %d); "
                  "CPU-time ratio %.3f over all rounds, median %.3f [%.3f .. %.3f]; "
                  "sending alone %.2f ms/s busy, %.2f ms/s CPU\n",
                  bitrate, best_path * 1000 / seconds, best_bare * 1000 / seconds, best_path / best_bare, rounds,
                  path_cpu / bare_cpu, percentile(ratios, 0.5), percentile(ratios, 0.0), percentile(ratios, 1.0),
                  sends.wall * 1000 / seconds, sends.cpu * 1000 / seconds);
      std::printf("         encoder and send_all on one thread %.2f ms/s: path / that %.3f (busy time), %.3f (CPU over "
                  "all rounds): the ring, the hand-over between threads and the loop\n",
                  best_sending * 1000 / seconds, best_path / best_sending, path_cpu / sending_cpu);
      std::fflush(stdout);
    }
    if (servers) {
      // The streaming thread's cost with several servers: the audio is encoded once per distinct
      // bitrate, and each frame is copied into every server's queue.
      std::printf("Several servers (%.0f s of audio per round, %d rounds)\n", seconds, rounds);
      const struct {
        const char *name;
        std::vector<int> others;
      } setups[] = {{"one server at 192", {}},
                    {"three servers at 192", {192, 192}},
                    {"three servers at 192, 128, 320", {128, 320}},
                    {"four servers at 192", {192, 192, 192}}};
      std::vector<std::unique_ptr<Path>> paths;
      for (const auto &setup : setups)
        paths.push_back(std::make_unique<Path>(192, lame_path, true, setup.others));
      std::vector<double> best(paths.size(), 1e9), cpu(paths.size(), 0);
      for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < paths.size(); ++i) {
          const Cost c = path_cost(*paths[i], pcm);
          best[i] = std::min(best[i], c.wall);
          cpu[i] += c.cpu;
        }
      for (size_t i = 0; i < paths.size(); ++i)
        std::printf("  %-32s %.2f ms/s busy (best), %.2f ms/s CPU (mean); / one server: %.3f busy, %.3f CPU\n",
                    setups[i].name, best[i] * 1000 / seconds, cpu[i] * 1000 / rounds / seconds, best[i] / best[0],
                    cpu[i] / cpu[0]);
      std::fflush(stdout);
      paths.clear();
      if (servers_only)
        return 0;
    }
    std::printf("Latency at real-time pace (%.0f s)\n", latency_seconds);
    for (size_t i = 0; i < bitrates.size(); ++i)
      latency(bitrates[i], lame_path, pcm, latency_seconds, bare_cpu_per_second[i]);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "stream_path_bench: %s\n", e.what());
    return 1;
  }
  WSACleanup();
  return 0;
}
