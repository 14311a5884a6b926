// SPDX-License-Identifier: GPL-2.0-or-later
// The MP3 archive of a broadcast: byte for byte what the server received over every connection
// of the broadcast, in one file named by the start, also when the server hangs up; a write error
// ends the archive with its status line while the server keeps getting audio.
#include "settings/text_convert.h"
#include "shoutcast/source_handshake.h"
#include "stream_common.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace stream_test {
namespace {

using testing_support::FakePeer;
using testing_support::PeerOptions;
using testing_support::WinsockSession;

std::vector<std::wstring> files_in(const std::wstring &folder)
{
  std::vector<std::wstring> names;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().wstring());
  return names;
}

// The MP3 of every connection: what the peer received less each connection's login and headers.
// `sizes` gets the MP3 byte count of each connection.
std::string mp3_on_wire(const std::string &received, const std::string &head, size_t connections,
                        std::vector<size_t> &sizes)
{
  std::string mp3;
  size_t at = 0;
  for (size_t i = 0; i < connections; ++i) {
    if (received.compare(at, head.size(), head) != 0)
      return "(no login at " + std::to_string(at) + ")";
    at += head.size();
    const size_t next = i + 1 < connections ? received.find(head, at) : received.size();
    if (next == std::string::npos)
      return "(no second login)";
    mp3 += received.substr(at, next - at);
    sizes.push_back(next - at);
    at = next;
  }
  return mp3;
}

// The first connection stops reading until the client's send gives up (a forced reconnect); it
// then reads what was on its way. The second streams until the stop.
TEST(Archive, AcrossAReconnectItIsWhatTheServerReceived)
{
  WinsockSession winsock;
  testing_support::TempDir dir;
  const std::wstring folder = dir.path() + L"\\録音";
  const auto stalled = accepting_login() + std::vector<testing_support::PeerStep>{
                                               peer::read_bytes(8000), peer::pause(3500ms), peer::read_to_close()};
  PeerOptions options;
  options.receive_buffer = 4096;
  FakePeer server(stalled + accepting_login() + std::vector<testing_support::PeerStep>{peer::read_to_close(30s)},
                  options);
  play_sine();
  radio::Settings settings = peer_settings(server.port(), 128);
  // The listener statistics poll the main port: not the scripted server, whose next accept is the
  // source's reconnection.
  settings.port = testing_support::closed_loopback_port();
  settings.archive_enabled = true;
  settings.archive_folder = radio::to_utf8(folder);
  radio::StreamTiming timing = scaled_timing(20);
  small_send_buffer(timing);

  Broadcast broadcast;
  broadcast.start(settings, real_lame(), timing);
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.connections == 2; }, 30s))
      << broadcast.status();
  const uint64_t before = broadcast.b().stream.bytes_sent;
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.bytes_sent > before + 16000; }, 10s));
  // While it runs the file has the name of a part.
  const std::vector<std::wstring> during = files_in(folder);
  ASSERT_EQ(during.size(), 1u);
  EXPECT_TRUE(std::regex_match(radio::to_utf8(during[0]), std::regex(R"(Tidecall_\d{8}_\d{6}\.mp3\.part)")))
      << radio::to_utf8(during[0]);
  const double stop_seconds = broadcast.stop();
  server.join();
  EXPECT_EQ(server.failure(), "");
  EXPECT_LT(stop_seconds, 1.0);

  const std::vector<std::wstring> after = files_in(folder);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], during[0].substr(0, during[0].size() - 5)); // ".part" gone
  const std::wstring path = broadcast.b().archive.finished_path();
  EXPECT_EQ(path, folder + L"\\" + after[0]);
  std::string archived;
  ASSERT_TRUE(testing_support::read_file(path, archived));

  const std::string head = radio::login_line(settings) + radio::stream_headers(settings);
  std::vector<size_t> sizes;
  const std::string wire = mp3_on_wire(server.received(), head, 2, sizes);
  ASSERT_GT(wire.size(), 16000u) << wire.substr(0, 40);
  EXPECT_EQ(archived.size(), wire.size());
  EXPECT_TRUE(archived == wire) << "the archive differs from what the server received";
  EXPECT_EQ(broadcast.b().view().archive_status(), "MP3保存済み: " + radio::to_utf8(after[0]));
  std::printf("archive: %zu bytes; the server received %zu bytes of MP3 over 2 connections (and %zu bytes of "
              "login and headers); identical: %s\n",
              archived.size(), wire.size(), server.received().size() - wire.size(), archived == wire ? "yes" : "no");

  // Left for the decoder check on the Linux side (tests/shoutcast/check_archive.py), with the
  // MP3 byte count of the first connection: where the first stream was cut.
  if (const char *capture = std::getenv("TIDECALL_ARCHIVE_CAPTURE_DIR")) {
    const std::wstring base = L"Z:" + radio::to_wide(capture) + L"/archive-reconnect";
    EXPECT_TRUE(testing_support::write_file(base + L".mp3", archived));
    EXPECT_TRUE(testing_support::write_file(base + L".first", std::to_string(sizes.at(0)) + "\n"));
  }
}

// A send that gives up part-way through a chunk: the part the socket took went out, is archived
// and counted as sent. Chunks of 320 kbit/s against a tiny receive window span more than one segment, so the
// stall cuts one of them.
TEST(Archive, ThePartOfAChunkSentBeforeAFailureIsArchived)
{
  WinsockSession winsock;
  testing_support::TempDir dir;
  const std::wstring folder = dir.path() + L"\\archive";
  PeerOptions options;
  options.receive_buffer = 1024;
  FakePeer server(
      accepting_login() +
          std::vector<testing_support::PeerStep>{peer::read_bytes(6000), peer::pause(3500ms), peer::read_to_close()} +
          accepting_login() + std::vector<testing_support::PeerStep>{peer::read_to_close(30s)},
      options);
  play_sine();
  radio::Settings settings = peer_settings(server.port(), 320);
  settings.port = testing_support::closed_loopback_port();
  settings.archive_enabled = true;
  settings.archive_folder = radio::to_utf8(folder);
  radio::StreamTiming timing = scaled_timing(20);
  timing.on_connected = [](radio::TcpConnection &c) {
    int bytes = 1;
    setsockopt(c.socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
  };

  Broadcast broadcast;
  broadcast.start(settings, real_lame(), timing);
  ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.connections == 2; }, 30s))
      << broadcast.status();
  broadcast.stop();
  server.join();
  EXPECT_EQ(server.failure(), "");
  std::string archived;
  ASSERT_TRUE(testing_support::read_file(broadcast.b().archive.finished_path(), archived));
  const std::string head = radio::login_line(settings) + radio::stream_headers(settings);
  std::vector<size_t> sizes;
  const std::string wire = mp3_on_wire(server.received(), head, 2, sizes);
  EXPECT_EQ(archived.size(), wire.size()) << "first connection: " << sizes.at(0) << " bytes";
  EXPECT_TRUE(archived == wire) << "the archive differs from what the server received";
  EXPECT_EQ(broadcast.b().stream.bytes_sent.load(), wire.size());
}

// A server that reads all that has arrived and then hangs up, with a close or with a reset, or
// with a few words first (Icecast's "403 Mountpoint in use"): the archive and the count of bytes
// sent hold what it received, not the chunk after its close.
TEST(Archive, AServerThatHangsUpGotWhatTheArchiveHolds)
{
  WinsockSession winsock;
  using Steps = std::vector<testing_support::PeerStep>;
  const std::pair<const char *, Steps> rows[] = {
      {"close", {peer::close()}},
      {"reset", {peer::reset()}},
      {"words, then close", {peer::send("HTTP/1.0 403 Forbidden\r\n\r\nMountpoint in use"), peer::close()}},
  };
  for (const auto &[name, hang_up] : rows) {
    SCOPED_TRACE(name);
    testing_support::TempDir dir;
    const std::wstring folder = dir.path() + L"\\archive";
    const auto first = accepting_login() + Steps{peer::read_bytes(12000), peer::read_arrived()} + hang_up;
    FakePeer server(first + accepting_login() + std::vector<testing_support::PeerStep>{peer::read_to_close(30s)});
    play_sine();
    radio::Settings settings = peer_settings(server.port(), 192);
    settings.port = testing_support::closed_loopback_port();
    settings.archive_enabled = true;
    settings.archive_folder = radio::to_utf8(folder);

    Broadcast broadcast;
    broadcast.start(settings, real_lame(), scaled_timing(20));
    ASSERT_TRUE(testing_support::wait_until([&] { return broadcast.b().stream.connections == 2; }, 30s))
        << broadcast.status();
    const size_t heard = server.received().size();
    ASSERT_TRUE(testing_support::wait_until([&] { return server.received().size() > heard + 8000; }, 10s));
    broadcast.stop();
    server.join();
    EXPECT_EQ(server.failure(), "");

    std::string archived;
    ASSERT_TRUE(testing_support::read_file(broadcast.b().archive.finished_path(), archived));
    const std::string head = radio::login_line(settings) + radio::stream_headers(settings);
    std::vector<size_t> sizes;
    const std::string wire = mp3_on_wire(server.received(), head, 2, sizes);
    ASSERT_GT(wire.size(), 20000u) << wire.substr(0, 40);
    EXPECT_EQ(archived.size(), wire.size()) << "first connection: " << sizes.at(0) << " bytes";
    EXPECT_TRUE(archived == wire) << "the archive differs from what the server received";
    EXPECT_EQ(broadcast.b().stream.bytes_sent.load(), wire.size());
  }
}

// A disk that refuses a write (full, gone, no access) ends the archive, not the broadcast; once
// the broadcast has stopped, the status no longer says that it goes on.
TEST(Archive, AWriteErrorEndsTheArchiveNotTheBroadcast)
{
  WinsockSession winsock;
  testing_support::TempDir dir;
  const std::wstring folder = dir.path() + L"\\archive";
  FakePeer server(accepting_login() + std::vector<testing_support::PeerStep>{peer::read_to_close(30s)});
  play_sine();
  radio::Settings settings = peer_settings(server.port(), 128);
  settings.archive_enabled = true;
  settings.archive_folder = radio::to_utf8(folder);
  std::atomic<bool> disk_full{false};
  radio::ArchiveWriter::Hooks hooks;
  hooks.before_write = [&disk_full](size_t) { return !disk_full.load(); };

  Broadcast broadcast;
  broadcast.start(settings, real_lame(), scaled_timing(20), hooks);
  radio::Broadcaster &b = broadcast.b();
  ASSERT_TRUE(testing_support::wait_until([&] { return b.archive.bytes_written() > 4000; }, 10s))
      << b.view().archive_status();
  disk_full = true;

  const std::string reason = "MP3ファイルに書き込めません。空き容量・保存先フォルダー・アクセス権を確認してください。";
  ASSERT_TRUE(testing_support::wait_until(
      [&] { return b.view().archive_status() == "MP3保存を停止しました（配信は継続）: " + reason; }, 5s))
      << b.view().archive_status();
  // The server keeps getting audio, on the same connection.
  const size_t heard = server.received().size();
  ASSERT_TRUE(testing_support::wait_until([&] { return server.received().size() > heard + 16000; }, 10s));
  EXPECT_EQ(b.stream.connections, 1u);
  EXPECT_EQ(broadcast.status(), "配信中（MP3 / 128 kbps / トラック 1）");
  EXPECT_TRUE(b.stream.running);

  broadcast.stop();
  server.join();
  EXPECT_EQ(server.failure(), "");
  EXPECT_EQ(b.view().archive_status(), "MP3保存を停止しました: " + reason); // the reason stays on display
  // What was written stays, under the name that says it is not the whole broadcast.
  const std::vector<std::wstring> left = files_in(folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(std::regex_match(radio::to_utf8(left[0]), std::regex(R"(Tidecall_\d{8}_\d{6}_incomplete\.mp3)")))
      << radio::to_utf8(left[0]);
}

} // namespace
} // namespace stream_test
