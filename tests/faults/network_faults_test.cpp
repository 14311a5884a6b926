// SPDX-License-Identifier: GPL-2.0-or-later
// Network faults between the plug-in and real peers (Icecast 2 in SHOUTcast-compatible mode and
// the Now Playing stand-in on Socket.IO, CTest fixtures), one table: a FaultProxy of ours sits on
// the source connection, another on the title updates (/admin.cgi on the main port) and a third
// between the Now Playing receiver and the stand-in. For each fault the table states the exact
// status line the user sees and when it must show; the test then lifts the fault and checks the
// retry timing, that audio (or the title) reaches Icecast again, and that the process is back to
// the handles and threads it held before the broadcast.
//
// The reconnect waits are shortened through the StreamTiming seam (a 2 s delay waits 300 ms);
// the title sender's 5 s retry and the receiver's first back-off of 2 s are the product's own.
#include "fault_proxy.h"
#include "process_resources.h"

#include "plugin/broadcaster.h"
#include "net/tcp_connection.h"
#include "shoutcast/stream_timing.h"

#include "case_name.h"
#include "fake_peer.h"
#include "plain_http.h"
#include "standin_control.h"
#include "stream_listener.h"
#include "test_support.h"

#include <host_control.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using faults::Fault;
using faults::FaultProxy;
using testing_support::wait_until;

// The fixture's mount for this program (RESOURCE_LOCK icecast keeps the other live programs away).
const char *const kMountIndex = "6";
constexpr int kBitrate = 128;
constexpr int kWaitMsPerDelaySecond = 150; // a reconnect delay of 2 s waits 300 ms
const char *const kStreaming = "配信中（MP3 / 128 kbps / トラック 1）";
const char *const kTitleSent = "曲名送信済み（HTTP 200）";

enum class Path { source, title, now_playing };

struct FaultCase {
  const char *name;
  Path path;
  Fault fault;        // Fault::none with reset: the reset action
  bool reset;         // reset_all() once the stream flows
  bool before_start;  // armed before the broadcast starts (faults of the login reply)
  std::string status; // the exact broadcast status (source), title sender status (title) or
                      // metadata status (now_playing)
  double shown_min;   // seconds from arming the fault until the status shows
  double shown_max;
  double retry_min; // seconds from the status to the next attempt (source: connect attempt;
  double retry_max; // title, now_playing: the proxy's next connection); 0, 0: survived, no retry
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
  *os << c.name;
}

std::string reconnecting(const std::string &message)
{
  return message + " / 2秒後に再接続";
}

std::string retrying(const std::string &message)
{
  return "送信エラー: " + message + " / 5秒後に再試行";
}

std::string receive_error(const std::string &message)
{
  return "受信エラー: " + message + " / 再接続待ち";
}

const std::vector<FaultCase> &fault_cases()
{
  static const std::vector<FaultCase> cases = {
      // Throttled below the bitrate: the sends keep moving, the ring fills up.
      {"throttle", Path::source, Fault::throttle, false, false,
       reconnecting("送信が追いつかないため再接続します（音声バッファ超過）。"), 1.5, 15, 0.15, 1.5},
      // Nothing moves, nothing closes: a send makes no progress for 3 s.
      {"black_hole", Path::source, Fault::black_hole, false, false,
       reconnecting("送信が停止しました。ネットワークまたはサーバーを確認してください。"), 2.8, 9, 0.15, 1.5},
      {"reset", Path::source, Fault::none, true, false,
       reconnecting("送信が停止しました。ネットワークまたはサーバーを確認してください。"), 0, 2, 0.15, 1.5},
      // "OK2" CR LF reaches the plug-in, then the connection closes.
      {"close_after_ok2", Path::source, Fault::first_line_then_close, false, true,
       reconnecting("認証時に接続が切れました。パスワード・Stream IDを確認してください。"), 0, 2, 0.15, 1.5},
      // The reply is held back: the login has 5 s for the whole reply.
      {"hold_ok2", Path::source, Fault::hold_reply, false, true,
       reconnecting("認証応答がありません。接続方式・ポートを確認してください。"), 4.8, 7.5, 0.15, 1.5},
      // Icecast's 20-byte reply at one byte per 200 ms still completes within the 5 s.
      {"drip_reply", Path::source, Fault::drip_reply, false, true, kStreaming, 3.5, 5.5, 0, 0},
      {"http_stall", Path::title, Fault::hold_reply, false, false, retrying("HTTP応答がタイムアウトしました。"), 4.8,
       7.5, 4.5, 7},
      {"http_cut", Path::title, Fault::first_line_then_close, false, false, retrying("HTTP応答が途中で切れました。"), 0,
       2, 4.5, 7},
      {"http_garbage", Path::title, Fault::garbage_reply, false, false, retrying("HTTP応答が不正です。"), 0, 2, 4.5, 7},
      {"http_endless", Path::title, Fault::endless_reply, false, false, retrying("HTTP応答が大きすぎます。"), 0, 5, 4.5,
       7},
      // The Now Playing session: the stand-in pings every 300 ms, so a pong (POST, 5 s time-out)
      // or a long-poll (10 s, the shortest poll time-out) is the first request the fault meets.
      // The receiver's first back-off is 2 s.
      {"now_playing_stall", Path::now_playing, Fault::hold_reply, false, false,
       receive_error("HTTP応答がタイムアウトしました。"), 4.8, 12, 1.6, 4},
      {"now_playing_cut", Path::now_playing, Fault::first_line_then_close, false, false,
       receive_error("HTTP応答が途中で切れました。"), 0, 2, 1.6, 4},
      {"now_playing_garbage", Path::now_playing, Fault::garbage_reply, false, false,
       receive_error("HTTP応答が不正です。"), 0, 2, 1.6, 4},
      {"now_playing_endless", Path::now_playing, Fault::endless_reply, false, false,
       receive_error("HTTP応答が大きすぎます。"), 0, 5, 1.6, 4},
      // A reset while the long-poll waits for the next packet. Under Wine a reset reads as the
      // peer's close (recv gives 0, not WSAECONNRESET), so the reply ends before its head.
      {"now_playing_reset", Path::now_playing, Fault::none, true, false, receive_error("HTTP応答が途中で切れました。"),
       0, 2, 1.6, 4},
  };
  return cases;
}

struct Result {
  std::string fault;
  std::string status;
  double shown = -1;
  double retry = -1;
  double recovered = -1;
};
std::vector<Result> &results()
{
  static std::vector<Result> all;
  return all;
}

double since(Clock::time_point t)
{
  return testing_support::seconds_since(t);
}

class NetworkFaults : public ::testing::TestWithParam<FaultCase> {
protected:
  static void SetUpTestSuite()
  {
    host_audio_set_source(HOST_AUDIO_SINE, 440.0, 0.3, nullptr);
    host_audio_set_block(1024);
    host_audio_set_speed(1.0);
  }

  // The table for the project's notes: seconds from arming the fault until the status showed,
  // from the status (with the fault lifted) to the next attempt, and to streaming or the title
  // sent again; "-" where the fault is survived without a retry.
  static void TearDownTestSuite()
  {
    auto seconds = [](double s) {
      char text[32] = "-";
      if (s >= 0)
        std::snprintf(text, sizeof text, "%.2f", s);
      return std::string(text);
    };
    std::printf("\n| fault | status shown | shown after s | retry after s | recovered after s |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Result &r : results())
      std::printf("| %s | %s | %s | %s | %s |\n", r.fault.c_str(), r.status.c_str(), seconds(r.shown).c_str(),
                  seconds(r.retry).c_str(), seconds(r.recovered).c_str());
    std::fflush(stdout);
  }

  void SetUp() override
  {
    env = testing_support::read_env_file("TIDECALL_ICECAST_ENV");
    ASSERT_FALSE(env["ICECAST_PORT"].empty()) << "no running Icecast: TIDECALL_ICECAST_ENV names no env file";
    const std::string port = env[std::string("ICECAST_PORT_") + kMountIndex];
    ASSERT_FALSE(port.empty()) << "the fixture runs fewer than " << kMountIndex << " mounts";
    icecast_port = std::stoi(port);
    mount = env[std::string("ICECAST_MOUNT_") + kMountIndex];
    if (GetParam().path == Path::now_playing) {
      ASSERT_TRUE(standin.ok()) << "no stand-in: TIDECALL_NOW_PLAYING_ENV names no env file";
    }
  }

  // Where the Now Playing proxy forwards to (a closed port when there is no stand-in).
  std::string standin_host() const { return standin.ok() ? standin.settings().now_playing_host : "127.0.0.1"; }
  int standin_port() const { return standin.ok() ? standin.port() : testing_support::closed_loopback_port(); }

  // The Now Playing receiver reaches the stand-in through `now_playing` when that is given.
  radio::Settings settings_via(const FaultProxy &source, const FaultProxy &title,
                               const FaultProxy *now_playing = nullptr) const
  {
    radio::Settings s;
    s.host = "127.0.0.1";
    s.port = title.port();
    s.source_port = source.port();
    s.password = env.at("ICECAST_PASSWORD");
    s.sid = std::stoi(env.at("ICECAST_SID"));
    s.station = "Tidecall faults";
    s.bitrate = kBitrate;
    s.metadata_enabled = true;
    // Without it the test posts the titles itself; the relay's receiver finds nobody to ask.
    s.now_playing_host = "127.0.0.1";
    s.now_playing_port = now_playing ? now_playing->port() : testing_support::closed_loopback_port();
    return s;
  }

  static radio::StreamTiming short_waits()
  {
    radio::StreamTiming timing;
    timing.reconnect_wait_ms = [](int delay_seconds) { return delay_seconds * kWaitMsPerDelaySecond; };
    // A small send buffer, so that a proxy that stops reading holds the plug-in's sends at once.
    timing.on_connected = [](radio::TcpConnection &c) {
      int bytes = FaultProxy::kBufferBytes;
      setsockopt(c.socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
    };
    return timing;
  }

  // The listener count's requests would share the title proxy and its faults, which these rows
  // time for the title updates alone; its own faults are in tests/plugin/listener_stats_test.cpp.
  static radio::ListenerStats::Timing no_listener_polls()
  {
    radio::ListenerStats::Timing timing;
    timing.first_poll = std::chrono::hours(1);
    return timing;
  }

  // The mount's title in Icecast's status JSON ("" when not listed).
  std::string icecast_title()
  {
    const std::string body = testing_support::http_body(
        testing_support::plain_http_get(env["ICECAST_HOST"], icecast_port, "/status-json.xsl"));
    const std::string key = "\"title\":\"";
    const size_t at = body.find(key);
    if (at == std::string::npos)
      return std::string();
    const size_t end = body.find('"', at + key.size());
    return body.substr(at + key.size(), end - at - key.size());
  }

  testing_support::WinsockSession winsock;
  testing_support::StandinControl standin;
  std::map<std::string, std::string> env;
  int icecast_port = 0;
  std::string mount;
};

TEST_P(NetworkFaults, StatusRetryRecoveryAndNoLeak)
{
  const FaultCase &c = GetParam();
  Result result;
  result.fault = c.name;
  FaultProxy source_proxy(env["ICECAST_HOST"], icecast_port + 1);
  FaultProxy title_proxy(env["ICECAST_HOST"], icecast_port);
  FaultProxy now_playing_proxy(standin_host(), standin_port());
  const bool now_playing = c.path == Path::now_playing;
  const radio::Settings settings = settings_via(source_proxy, title_proxy, now_playing ? &now_playing_proxy : nullptr);
  auto all_closed = [&] {
    return source_proxy.open_connections() == 0 && title_proxy.open_connections() == 0 &&
           now_playing_proxy.open_connections() == 0;
  };

  // Once per process: a plain broadcast first, so that what Wine and the host stand-in start on
  // first use (the host's audio thread, worker threads of the name lookups) is in the baseline.
  static bool warmed_up = false;
  if (!warmed_up) {
    warmed_up = true;
    radio::BroadcasterPtr warm = radio::make_broadcaster();
    warm->start(settings, testing_support::exe_dir() + L"libmp3lame.dll", short_waits(), no_listener_polls());
    ASSERT_TRUE(wait_until([&] { return warm->stream.connected.load(); }, 15s)) << warm->status_text();
    warm->metadata.post_title("Tidecall faults warm-up", 0);
    EXPECT_TRUE(wait_until([&] { return warm->metadata.status_view().send_status == kTitleSent; }, 10s));
    warm->stop();
    wait_until(all_closed, 5s);
  }

  // The socket count sees sockets of ours.
  {
    const long idle = testing_support::process_socket_count();
    SOCKET probes[4];
    for (SOCKET &s : probes)
      s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(testing_support::process_socket_count(), idle + 4) << "the socket count does not see sockets";
    for (SOCKET s : probes)
      closesocket(s);
  }

  // What the process holds with the proxies up and no broadcast.
  const long handles_before = testing_support::process_handle_count();
  const long sockets_before = testing_support::process_socket_count();
  const long threads_before = testing_support::process_thread_count();
  ASSERT_GT(handles_before, 0);
  ASSERT_GE(sockets_before, 3); // the proxies' listeners
  ASSERT_GT(threads_before, 0);

  FaultProxy &proxy = c.path == Path::source ? source_proxy : c.path == Path::title ? title_proxy : now_playing_proxy;
  const std::string title = std::string("Fault ") + c.name + " " + std::to_string(GetTickCount());
  // Now Playing: the stand-in's track while the session runs, and the one it plays once the fault
  // is lifted (the receiver's next session asks for it).
  const std::string track_before = title + " before";
  if (now_playing)
    standin.send("/reset", "{\"track\":{\"title\":\"" + track_before + "\"}}");
  {
    radio::BroadcasterPtr broadcaster = radio::make_broadcaster();
    auto &stream = broadcaster->stream;
    auto status = [&] {
      const radio::MetadataRelay::StatusView view = broadcaster->metadata.status_view();
      return c.path == Path::source ? broadcaster->status_text() : now_playing ? view.status : view.send_status;
    };
    auto title_sent = [&](const std::string &t) {
      const radio::MetadataRelay::StatusView view = broadcaster->metadata.status_view();
      return view.pending_title == t && view.send_status == kTitleSent;
    };

    if (c.before_start)
      proxy.set_fault(c.fault);
    const Clock::time_point started = Clock::now();
    broadcaster->start(settings, testing_support::exe_dir() + L"libmp3lame.dll", short_waits(), no_listener_polls());
    Clock::time_point armed = started;
    if (!c.before_start) {
      ASSERT_TRUE(wait_until([&] { return stream.connected && source_proxy.bytes_upstream() > 8000; }, 15s))
          << broadcaster->status_text();
      if (now_playing) {
        // The session runs: the stand-in's track has reached Icecast.
        ASSERT_TRUE(wait_until([&] { return title_sent(track_before) && status() == "受信中"; }, 10s))
            << status() << " / " << broadcaster->metadata.status_view().send_status;
      }
      armed = Clock::now();
      if (c.reset && now_playing) {
        // Requests come and go between the long-polls: reset only while one is open, and again
        // in the rare case that it had just ended.
        for (int tries = 0; tries < 3 && status() != c.status; ++tries) {
          wait_until([&] { return proxy.open_connections() > 0; }, 2s);
          proxy.reset_all();
          wait_until([&] { return status() == c.status; }, 1s);
        }
      } else if (c.reset) {
        proxy.reset_all();
      } else {
        proxy.set_fault(c.fault);
      }
      if (c.path == Path::title)
        broadcaster->metadata.post_title(title, 0);
    }

    // The status the user sees, byte for byte, within its time.
    ASSERT_TRUE(
        wait_until([&] { return status() == c.status; }, std::chrono::milliseconds(int(c.shown_max * 1000) + 3000)))
        << "status: " << status() << "\nexpected: " << c.status;
    result.status = c.status;
    result.shown = since(armed);
    EXPECT_GE(result.shown, c.shown_min);
    EXPECT_LE(result.shown, c.shown_max);
    if (c.fault == Fault::endless_reply) {
      // The body was read up to its limit (1 MiB) and no further than the socket buffers allow.
      EXPECT_GE(proxy.bytes_downstream(), 1048576u);
      EXPECT_LE(proxy.bytes_downstream(), 8u * 1048576u);
    }

    // Lift the fault; the next attempt comes after the retry wait.
    const uint64_t attempts = c.path == Path::source ? stream.connect_attempts.load() : proxy.accepted();
    proxy.set_fault(Fault::none);
    const Clock::time_point lifted = Clock::now();
    if (now_playing) // a new track, for the receiver's next session to hand on
      standin.send("/track", "{\"track\":{\"title\":\"" + title + "\"}}");
    const bool retries = c.retry_max > 0;
    if (retries) {
      ASSERT_TRUE(wait_until(
          [&] { return (c.path == Path::source ? stream.connect_attempts.load() : proxy.accepted()) > attempts; },
          std::chrono::milliseconds(int(c.retry_max * 1000) + 3000)));
      result.retry = since(lifted);
      EXPECT_GE(result.retry, c.retry_min);
      EXPECT_LE(result.retry, c.retry_max);
    }

    // Flowing again: the source connected anew and audio reaches Icecast, or the title is there.
    // A fault of the login reply failed the first attempt before it counted as a connection.
    const uint64_t connections = retries && !c.before_start ? 2 : 1;
    if (c.path == Path::source) {
      ASSERT_TRUE(wait_until([&] { return stream.connections == connections && stream.connected; }, 10s))
          << broadcaster->status_text();
      if (retries)
        result.recovered = since(lifted);
      const uint64_t up = source_proxy.bytes_upstream();
      const uint64_t sent = stream.bytes_sent;
      EXPECT_TRUE(wait_until([&] { return source_proxy.bytes_upstream() >= up + 16000; }, 5s))
          << "audio does not reach Icecast again";
      EXPECT_GT(stream.bytes_sent.load(), sent);
      EXPECT_EQ(broadcaster->status_text(), kStreaming);
      testing_support::StreamListener listener(env["ICECAST_HOST"], icecast_port, mount);
      EXPECT_TRUE(listener.capture(16000, 10s)) << "listener got " << listener.body.size() << " bytes";
    } else {
      ASSERT_TRUE(wait_until([&] { return title_sent(title); }, 10s))
          << status() << " / " << broadcaster->metadata.status_view().pending_title;
      result.recovered = since(lifted);
      EXPECT_TRUE(wait_until([&] { return icecast_title() == title; }, 3s)) << icecast_title();
      if (now_playing) {
        EXPECT_EQ(status(), "受信中");
      }
      // The title updates never touched the audio stream.
      EXPECT_EQ(stream.connect_attempts.load(), 1u);
      EXPECT_EQ(stream.connections.load(), 1u);
      EXPECT_TRUE(stream.connected.load());
    }
    broadcaster->stop();
    EXPECT_EQ(broadcaster->status_text(), "停止中");
  }
  results().push_back(result);

  // Every socket and thread of the broadcast is gone (the proxies close theirs once the plug-in's
  // side has closed).
  EXPECT_TRUE(wait_until(all_closed, 5s));
  // Sockets and threads exactly; other handles with a margin for those Wine opens and closes
  // on its own.
  long handles = 0, sockets = 0, threads = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        handles = testing_support::process_handle_count();
        sockets = testing_support::process_socket_count();
        threads = testing_support::process_thread_count();
        return sockets <= sockets_before && threads <= threads_before && handles <= handles_before + 3;
      },
      5s))
      << "sockets " << sockets_before << " → " << sockets << ", threads " << threads_before << " → " << threads
      << ", handles " << handles_before << " → " << handles;
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkFaults, ::testing::ValuesIn(fault_cases()), testing_support::CaseName());

} // namespace
