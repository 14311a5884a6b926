// SPDX-License-Identifier: GPL-2.0-or-later
// What a broadcast writes into OBS's log for a supporter: its start, a refused login and the
// reconnection with its wait, the connection, a failing title server and its recovery, an archive
// whose folder cannot be made, and the totals at the stop, in that order. The stream and title
// passwords are distinctive, and neither appears anywhere in the log, on any of those paths, nor on
// a refused connection or a login without reply. The streamer sees Japanese; the log is English.
#include "host_control.h"
#include "fake_peer.h"
#include "test_support.h"

#include "plugin/broadcaster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace peer = testing_support::peer;

const char *const kStreamPassword = "Pw-Src-Zq81x";
const char *const kTitlePassword = "Pw-Meta-Kv27y";
const char *const kOtherPassword = "Pw-Other-Jx45w";

std::vector<std::string> log_lines()
{
  std::vector<std::string> lines;
  for (size_t i = 0; i < host_log_count(); ++i) {
    char text[4096] = {};
    host_log_line(i, text, sizeof text);
    lines.push_back(text);
  }
  return lines;
}

// The index of the first line at or after `from` that starts with `prefix`, or -1.
int find_line(const std::vector<std::string> &lines, const std::string &prefix, int from = 0)
{
  for (size_t i = size_t(from); i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0)
      return int(i);
  return -1;
}

// Every line in English: the reasons inside them too, although the plug-in speaks Japanese here.
void expect_english(const std::vector<std::string> &lines)
{
  for (const std::string &line : lines)
    for (const char c : line)
      if (static_cast<unsigned char>(c) >= 0x80) {
        ADD_FAILURE() << "not English: " << line;
        break;
      }
}

void expect_no_password(const std::vector<std::string> &lines)
{
  expect_english(lines);
  for (const std::string &line : lines) {
    EXPECT_EQ(line.find(kStreamPassword), std::string::npos) << line;
    EXPECT_EQ(line.find(kTitlePassword), std::string::npos) << line;
    EXPECT_EQ(line.find(kOtherPassword), std::string::npos) << line;
    EXPECT_EQ(line.find("pass="), std::string::npos) << line;
  }
}

class LogLinesTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    host_log_clear();
    host_audio_set_available(1);
    host_audio_set_refuse_connect(0);
    host_audio_set_source(HOST_AUDIO_SINE, 440.0, 0.3, nullptr);
    host_audio_set_block(1024);
    host_audio_set_speed(1.0);
    b = radio::make_broadcaster();
    settings.host = "127.0.0.1";
    settings.password = kStreamPassword;
    settings.metadata_password = kTitlePassword;
    settings.sid = 3;
    settings.bitrate = 128;
    // Short reconnection waits; no listener poll in the way of the title server's script.
    timing.reconnect_wait_ms = [](int) { return 50; };
    listener_timing.first_poll = std::chrono::hours(1);
  }
  void TearDown() override
  {
    b.reset();
    host_audio_set_source(HOST_AUDIO_SILENCE, 0, 0, nullptr);
  }

  radio::BroadcasterPtr b;
  radio::Settings settings;
  radio::StreamTiming timing;
  radio::ListenerStats::Timing listener_timing;
  std::wstring lame_path = testing_support::exe_dir() + L"libmp3lame.dll";
  testing_support::WinsockSession winsock;
};

TEST_F(LogLinesTest, BroadcastWithFailuresWritesTheLinesInOrderWithoutPasswords)
{
  // The source: a refused login (the connection closes without OK2), then one that works.
  testing_support::FakePeer source({peer::accept(), peer::read_until("\r\n"), peer::close(), peer::accept(),
                                    peer::read_until("\r\n"), peer::send("OK2\r\nicy-caps:11\r\n\r\n"),
                                    peer::read_until("\r\n\r\n"), peer::read_to_close(60s)});
  // The title server: refuses the first update, takes the second.
  testing_support::FakePeer titles(
      peer::exchanges({peer::exchange("HTTP/1.0 401 Unauthorized\r\n\r\nYou need to authenticate\r\n"),
                       peer::exchange("HTTP/1.0 200 OK\r\n\r\n<html><body>Metadata update successful</body></html>")}));
  settings.port = titles.port();
  settings.source_port = source.port();
  settings.metadata_enabled = true;
  settings.now_playing_host = "127.0.0.1";
  settings.now_playing_port = 1; // nothing there: the receiver keeps failing, quietly
  // An archive folder that cannot be made: its parent is a file.
  testing_support::TempDir dir;
  ASSERT_TRUE(testing_support::write_file(dir.path() + L"\\file", "x"));
  settings.archive_enabled = true;
  settings.archive_folder = dir.utf8() + "\\file\\archive";

  b->start(settings, lame_path, timing, listener_timing);
  ASSERT_TRUE(testing_support::wait_until([&] { return b->stream.connected.load(); }, 10s));
  b->metadata.post_title("Artist - Title", 0);
  ASSERT_TRUE(testing_support::wait_until(
      [&] { return find_line(log_lines(), "[tidecall] title updates work again after 1 failed") >= 0; }, 15s))
      << ::testing::PrintToString(log_lines());
  b->stop();
  titles.join();

  const std::vector<std::string> lines = log_lines();
  SCOPED_TRACE(::testing::PrintToString(lines));
  const int start =
      find_line(lines, "[tidecall] start: server 127.0.0.1:" + std::to_string(titles.port()) + ", source port " +
                           std::to_string(source.port()) + ", Stream ID 3, MP3 128 kbps CBR, OBS audio track 1");
  const int lost = find_line(lines, "[tidecall] disconnected: ", start);
  const int connected = find_line(lines, "[tidecall] connected", lost);
  const int failed = find_line(lines, "[tidecall] title update failed: ", connected);
  const int recovered = find_line(lines, "[tidecall] title updates work again after 1 failed attempts", failed);
  const int stop = find_line(lines, "[tidecall] stop: ", recovered);
  EXPECT_GE(start, 0);
  EXPECT_GT(lost, start);
  EXPECT_EQ(lines[size_t(std::max(lost, 0))], "[tidecall] disconnected: The connection closed during login. Check the "
                                              "password and the Stream ID.; reconnecting in 2 s");
  EXPECT_EQ(lines[size_t(std::max(failed, 0))].rfind("[tidecall] title update failed: HTTP 401: ", 0), 0u);
  EXPECT_GT(connected, lost);
  EXPECT_GT(failed, connected);
  EXPECT_GT(recovered, failed);
  EXPECT_GT(stop, recovered);
  EXPECT_NE(lines[size_t(std::max(stop, 0))].find(" KB sent, 1 reconnects, "), std::string::npos);
  EXPECT_GE(find_line(lines, "[tidecall] MP3 archive: recording into "), 0);
  EXPECT_GE(find_line(lines, "[tidecall] MP3 archive stopped: "), 0);
  EXPECT_GE(find_line(lines, "[tidecall] MP3 archive: stopped, 0 KB written", recovered), 0);
  expect_no_password(lines);
}

// The start line names every server the broadcast sends to, the other servers too (a disabled
// one not); refused connections and a login that gets no reply log no password.
TEST_F(LogLinesTest, StartLineNamesEveryServerAndRefusalsLogNoPassword)
{
  // A server that takes the connection and the login, and never answers.
  testing_support::FakePeer silent({peer::accept(), peer::read_until("\r\n"), peer::read_to_close(30s)});
  settings.port = 1;
  settings.source_port = 1; // nothing listens there
  settings.reconnect = false;
  radio::ServerSettings other;
  other.host = "127.0.0.1";
  other.port = 2;
  other.source_port = 2;
  other.sid = 7;
  other.password = kOtherPassword;
  other.bitrate = 192;
  radio::ServerSettings disabled = other;
  disabled.enabled = false;
  disabled.port = 3;
  radio::ServerSettings no_reply = other;
  no_reply.port = silent.port();
  no_reply.source_port = silent.port();
  // The first of them an Icecast server.
  radio::ServerSettings icecast = other;
  icecast.kind = radio::ServerKind::icecast;
  icecast.mount = "/radio";
  icecast.titles = false;
  settings.servers = {icecast, disabled, no_reply};
  b->start(settings, lame_path, timing, listener_timing);
  ASSERT_TRUE(testing_support::wait_until([&] { return !b->stream.running.load(); }, 15s));
  b->stop();
  silent.join();
  const std::vector<std::string> lines = log_lines();
  SCOPED_TRACE(::testing::PrintToString(lines));
  EXPECT_GE(find_line(lines, "[tidecall] broadcast ended: "), 0);
  EXPECT_GE(find_line(lines, "[tidecall] server 127.0.0.1:2: broadcast ended: Cannot connect. "), 0);
  EXPECT_GE(find_line(lines, "[tidecall] server 127.0.0.1:" + std::to_string(silent.port()) +
                                 ": broadcast ended: No login reply. Check the protocol and the port."),
            0);
  const int start = find_line(lines, "[tidecall] start: server 127.0.0.1:1, source port 1, Stream ID 3, MP3 128 kbps");
  ASSERT_GE(start, 0);
  const std::string &line = lines[size_t(start)];
  EXPECT_NE(line.find("; other servers: 127.0.0.1:2 (Icecast 2 mount /radio, TLS off, MP3 192 kbps, titles off), "
                      "127.0.0.1:" +
                      std::to_string(silent.port()) + " (source port " + std::to_string(silent.port()) +
                      ", Stream ID 7, MP3 192 kbps, titles on)"),
            std::string::npos);
  EXPECT_EQ(line.find("127.0.0.1:3 ("), std::string::npos) << "a disabled server is not in the broadcast";
  expect_no_password(lines);
}

} // namespace
