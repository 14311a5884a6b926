// SPDX-License-Identifier: GPL-2.0-or-later
// End to end with real parts: the host stand-in's audio thread plays a 1 kHz sine in real time
// → audio_callback → ring → our libmp3lame.dll → our TCP → Icecast 2 in SHOUTcast-compatible
// mode (CTest fixture). A listener fetches the mount over HTTP and keeps what it got; this
// program checks the MP3 frames, and tests/live/check_capture.py (run by CTest afterwards)
// decodes the captures with Debian's ffmpeg and checks the sound.
#include "../audio/mp3_frames.h"
#include "plugin/broadcaster.h"
#include "fake_peer.h"
#include "icecast_mount.h"
#include "net/base64.h"
#include "plain_http.h"
#include "settings/text_convert.h"
#include "stream_listener.h"
#include "test_support.h"

#include <host_control.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr double kCaptureSeconds = 6.0;

// Icecast's own count of the stream bytes it has read from the mount's source, from its admin
// statistics (refreshed about every 5 s while the source is connected); -1 when not listed.
long long server_bytes_read(const std::string &host, int port, const std::string &mount, const std::string &password)
{
  // The fixture's admin user is "admin" with the stream password.
  const std::string reply = testing_support::plain_http_get(
      host, port, "/admin/stats.xml", "Authorization: Basic " + radio::base64_encode("admin:" + password) + "\r\n");
  const size_t source = reply.find("<source mount=\"" + mount + "\">");
  if (source == std::string::npos)
    return -1;
  const size_t end = reply.find("</source>", source);
  const std::string tag = "<total_bytes_read>";
  const size_t at = reply.find(tag, source);
  if (at == std::string::npos || at > end)
    return -1;
  return std::atoll(reply.c_str() + at + tag.size());
}

class LiveStream : public ::testing::TestWithParam<int> {
protected:
  // Mounts 2..5 of the fixture carry 128, 192, 256, 320 kbps; mount 1 is left to other tests.
  void SetUp() override
  {
    const int bitrate = GetParam();
    const int index = bitrate == 128 ? 2 : bitrate == 192 ? 3 : bitrate == 256 ? 4 : 5;
    ASSERT_EQ(testing_support::read_icecast_mount(index, icecast), "");
  }

  testing_support::WinsockSession winsock;
  testing_support::IcecastMount icecast;
};

TEST_P(LiveStream, ListenerGetsConstantBitrateMp3OfTheSine)
{
  const int bitrate = GetParam();
  radio::Settings settings;
  icecast.connect(settings);
  settings.station = "Tidecall e2e " + std::to_string(bitrate);
  settings.bitrate = bitrate;

  host_audio_set_source(HOST_AUDIO_SINE, 1000.0, 0.5, nullptr);
  host_audio_set_block(1024);
  host_audio_set_speed(1.0);
  radio::BroadcasterPtr broadcaster = radio::make_broadcaster();
  broadcaster->start(settings, testing_support::exe_dir() + L"libmp3lame.dll");
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcaster->stream.connections == 1; }, 10s))
      << broadcaster->status_text();
  EXPECT_EQ(broadcaster->status_text(), "配信中（MP3 / " + std::to_string(bitrate) + " kbps / トラック 1）");

  // Icecast's burst hands a listener that joins this early the stream from its first byte.
  testing_support::StreamListener listener(icecast.host, icecast.port, icecast.mount);
  const size_t wanted = size_t(kCaptureSeconds * bitrate * 1000 / 8);
  ASSERT_TRUE(listener.capture(wanted, 20s)) << "got " << listener.body.size() << " bytes, head: " << listener.head;
  EXPECT_EQ(listener.head.substr(0, 12), "HTTP/1.0 200") << listener.head;

  // bytes_sent against what the server read: silence the host so that nothing more is sent,
  // then wait (while the source stays connected) for Icecast's statistics to catch up.
  host_audio_stop();
  uint64_t sent = 0;
  ASSERT_TRUE(testing_support::wait_until(
      [&] {
        const uint64_t before = broadcaster->stream.bytes_sent;
        std::this_thread::sleep_for(200ms);
        sent = broadcaster->stream.bytes_sent;
        return sent == before;
      },
      5s));
  // Nobody gets more than was sent. (Compared once the sender is idle: while it runs, a frame can
  // reach the listener before the send that carries it has returned and been counted.)
  EXPECT_GE(sent, uint64_t(listener.body.size()));
  long long received = -1;
  testing_support::wait_until(
      [&] {
        received = server_bytes_read(icecast.host, icecast.port, icecast.mount, icecast.password);
        std::this_thread::sleep_for(100ms);
        return received == (long long)sent;
      },
      8s);
  EXPECT_EQ(received, (long long)sent) << "bytes_sent against Icecast's total_bytes_read";
  broadcaster->stop();
  std::printf("[ bytes    ] %d kbps: bytes_sent %llu, server read %lld\n", bitrate, (unsigned long long)sent, received);
  EXPECT_EQ(broadcaster->status_text(), "停止中");
  EXPECT_EQ(broadcaster->stream.connect_attempts, 1u);
  EXPECT_EQ(broadcaster->stream.connections, 1u);
  EXPECT_EQ(broadcaster->ring.dropped_frames, 0u);

  const mp3_check::StreamSummary s = mp3_check::scan(listener.body, true);
  std::printf("[ capture  ] %d kbps: %zu bytes, first frame at byte %zu, %zu frames, %zu trailing\n", bitrate,
              listener.body.size(), s.first_frame_at, s.frames, s.trailing);
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.first_frame_at, 0u) << "the capture did not start at the stream's first byte";
  EXPECT_FALSE(s.vbr_header_frame);
  EXPECT_EQ(s.versions, std::set<int>{1});
  EXPECT_EQ(s.layers, std::set<int>{3});
  EXPECT_EQ(s.bitrates, std::set<int>{bitrate});
  EXPECT_EQ(s.sample_rates, std::set<int>{44100});
  EXPECT_EQ(s.channel_modes.count(3), 0u) << "mono frames";

  // For the decoder check that runs after this program.
  const char *dir = std::getenv("TIDECALL_CAPTURE_DIR");
  ASSERT_NE(dir, nullptr) << "TIDECALL_CAPTURE_DIR is not set";
  const std::wstring path = L"Z:" + radio::to_wide(dir) + L"/capture-" + std::to_wstring(bitrate) + L".mp3";
  EXPECT_TRUE(testing_support::write_file(path, listener.body));
}

INSTANTIATE_TEST_SUITE_P(Bitrates, LiveStream, ::testing::Values(128, 192, 256, 320),
                         ::testing::PrintToStringParamName());

} // namespace
