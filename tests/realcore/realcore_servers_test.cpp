// SPDX-License-Identifier: GPL-2.0-or-later
// One broadcast inside the real OBS core to three servers at once, set up as a user does it: the
// main server in the dialog, two more in the other servers' window.
// - Three peers of three kinds (an Icecast mount in SHOUTcast-compatible mode, a second mount at
//   another bitrate, a scripted DNAS at the main one's): every listener's capture is decoded
//   afterwards (check_realcore_capture.py) for the tone's pitch and level; the servers at one
//   bitrate got the same bytes.
// - Trouble of whole server processes (an Icecast frozen with SIGSTOP, another killed and started
//   again) stays with those servers: the third one's sound goes on without a gap, at its full
//   byte rate, while the list shows what each of the two is doing. Titles from the Now Playing
//   stand-in reach the servers that have them on (the main one, the killed one) and not the one
//   that has them off (the frozen one), and the killed one gets its title again once it is back.
#include "../audio/mp3_frames.h"
#include "fake_peer.h"
#include "icecast_mount.h"
#include "realcore_fixture.h"
#include "settings/text_convert.h"
#include "standin_control.h"
#include "stream_listener.h"
#include "ui/dialog_controls.h"
#include "ui/other_servers_dialog.h"
#include "ui_driver.h"
#include "unix_command.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {
namespace {

using namespace std::chrono_literals;

constexpr size_t kSeconds = 6;

using RealCoreServers = RealCoreTest;

// The scripted DNAS: accepts the source and keeps everything it gets.
const std::vector<PeerStep> kDnasScript{peer::accept(), peer::read_until("\r\n"),
                                        peer::send("OK2\r\nicy-caps:11\r\n\r\n"), peer::read_until("\r\n\r\n"),
                                        peer::read_to_close(180s)};

// Clicks 配信停止 in the main `dialog` and returns the MP3 the scripted DNAS got after the source's
// header block ("" when that never came).
std::string stop_and_take_mp3(HWND dialog, FakePeer &dnas)
{
  click(dialog, radio::IDC_STOP);
  EXPECT_TRUE(wait_until([&] { return is_enabled(dialog, radio::IDC_START); }, 10s));
  dnas.join();
  EXPECT_EQ(dnas.failure(), "");
  const std::string wire = dnas.received();
  const size_t head_end = wire.find("\r\n\r\n");
  return head_end == std::string::npos ? "" : wire.substr(head_end + 4);
}

TEST_F(RealCoreServers, ThreeServersHearTheToneAndSameBitrateServersGetTheSameBytes)
{
  IcecastMount main_mount, second_mount;
  ASSERT_EQ(read_icecast_mount(9, main_mount), "");
  ASSERT_EQ(read_icecast_mount(8, second_mount), "");
  WinsockSession winsock;
  FakePeer dnas(kDnasScript);
  ASSERT_EQ(start_core_with_tone(48000, 1 << 0), "");

  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(fill_dialog(dialog, main_mount, 192, 1));
  ASSERT_EQ(add_other_servers(core_.ui_thread_id(), dialog,
                              {{second_mount.host, second_mount.port, 0, second_mount.sid, second_mount.password, 128},
                               {"127.0.0.1", closed_loopback_port(), dnas.port(), 1, "hackme", 192}}),
            "");
  std::string status;
  ASSERT_TRUE(start_broadcast(dialog, status)) << status;
  EXPECT_TRUE(wait_for_others_on_air(dialog, 2, status)) << status;

  StreamListener first(main_mount.host, main_mount.port, main_mount.mount);
  StreamListener second(second_mount.host, second_mount.port, second_mount.mount);
  ASSERT_TRUE(first.capture(192000 / 8 * kSeconds, 30s)) << first.head;
  ASSERT_TRUE(second.capture(128000 / 8 * kSeconds, 30s)) << second.head;
  const std::string dnas_mp3 = stop_and_take_mp3(dialog, dnas);
  ASSERT_FALSE(dnas_mp3.empty());

  EXPECT_EQ(keep_capture("realcore-servers-main-192", first.body, tone_expectation()), "");
  EXPECT_EQ(keep_capture("realcore-servers-second-128", second.body, tone_expectation()), "");
  EXPECT_EQ(keep_capture("realcore-servers-dnas-192", dnas_mp3, tone_expectation()), "");
  const mp3_check::StreamSummary dnas_frames = mp3_check::scan(dnas_mp3, false);
  EXPECT_EQ(dnas_frames.first_frame_at, 0u);
  EXPECT_EQ(dnas_frames.bitrates, std::set<int>{192});
  // What the main mount's listener heard, the DNAS got too: the same frames from one encoder.
  const mp3_check::StreamSummary heard = mp3_check::scan(first.body, true);
  ASSERT_EQ(heard.error, "");
  const std::string sample = first.body.substr(heard.first_frame_at + 20000, 8192);
  EXPECT_NE(dnas_mp3.find(sample), std::string::npos) << "the two 192 kbps servers got different bytes";
  close_dialog(dialog);
}

// What the test sees of the broadcast while servers are in trouble: the state column of each row
// of the other servers' window (every text in turn, with the seconds since the watch began) and
// whether the main status box stayed on the air. Looked at every 50 ms at most, from wait_for.
class BroadcastWatch {
public:
  BroadcastWatch(HWND dialog, HWND list, int rows) : dialog_(dialog), list_(list), states_(size_t(rows)) { look(); }

  // Waits at most `limit` until `done`, looking at the windows meanwhile.
  bool wait_for(const std::function<bool()> &done, std::chrono::milliseconds limit)
  {
    return wait_until(
        [&] {
          if (std::chrono::steady_clock::now() - last_look_ >= 50ms)
            look();
          return done();
        },
        limit);
  }
  const std::string &state(int row) const { return states_[size_t(row)].back().second; }
  bool showed(int row, const std::string &part) const
  {
    for (const auto &seen : states_[size_t(row)])
      if (seen.second.find(part) != std::string::npos)
        return true;
    return false;
  }
  // Every text the row showed: "  1.23 s 配信中" lines.
  std::string history(int row) const
  {
    std::string out;
    for (const auto &[at, text] : states_[size_t(row)])
      out += "\n  " + std::to_string(at) + " s " + text;
    return out;
  }
  // The first main status line that was not on the air, or "".
  const std::string &main_off_air() const { return main_off_air_; }

private:
  void look()
  {
    last_look_ = std::chrono::steady_clock::now();
    const double at = std::chrono::duration<double>(last_look_ - began_).count();
    for (size_t row = 0; row < states_.size(); ++row) {
      const std::string text = radio::to_utf8(list_cell(list_, radio::IDC_SERVER_LIST, int(row), 2));
      if (states_[row].empty() || states_[row].back().second != text)
        states_[row].emplace_back(at, text);
    }
    const std::string status = radio::to_utf8(control_text(dialog_, radio::IDC_STATUS));
    if (main_off_air_.empty() && status.rfind("配信中", 0) != 0)
      main_off_air_ = status;
  }

  HWND dialog_, list_;
  const std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_look_;
  std::vector<std::vector<std::pair<double, std::string>>> states_;
  std::string main_off_air_;
};

// The seconds of a "3秒後に再接続（…）" state, or 0 for any other state.
int countdown(const std::string &state)
{
  const size_t at = state.find("秒後に再接続");
  return at == std::string::npos || at == 0 ? 0 : std::atoi(state.substr(0, at).c_str());
}

// One action of fixtures/icecast_process.py on the Icecast whose env file `variable` names.
int icecast_process(const std::string &action, const char *variable)
{
  const char *script = std::getenv("TIDECALL_ICECAST_PROCESS");
  const char *env_file = std::getenv(variable);
  if (!script || !env_file)
    return -1;
  const std::string dir = std::string(env_file).substr(0, std::string(env_file).rfind('/'));
  return run_unix_command("python3 " + std::string(script) + " " + action + " " + dir, 30s);
}

TEST_F(RealCoreServers, AFrozenAndAKilledServerLeaveTheThirdOnTheAirWhileTheListShowsEach)
{
  // Two Icecast processes of this test's own (fixtures/icecast.sh), one mount each.
  IcecastMount frozen, killed;
  ASSERT_EQ(read_icecast_mount(1, frozen, "TIDECALL_ICECAST_FROZEN_ENV"), "");
  ASSERT_EQ(read_icecast_mount(1, killed, "TIDECALL_ICECAST_KILLED_ENV"), "");
  WinsockSession winsock;
  // The main server, healthy all along: the scripted DNAS for the source, and on the main port
  // its admin pages, answering every request (title updates, listener polls) as updated.
  FakePeer dnas(kDnasScript);
  std::vector<PeerStep> admin_script;
  for (int i = 0; i < 12; ++i)
    admin_script.insert(admin_script.end(),
                        {peer::accept(120s), peer::read_until("\r\n\r\n"),
                         peer::send("HTTP/1.0 200 OK\r\n\r\nMetadata update successful"), peer::close()});
  FakePeer admin(admin_script);
  StandinControl standin;
  ASSERT_TRUE(standin.ok()) << "no Now Playing stand-in";
  standin.send("/reset", "{\"track\":{\"title\":\"始まり\"}}");
  ASSERT_EQ(start_core_with_tone(48000, 1 << 0), "");

  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  const IcecastMount main_server{"127.0.0.1", admin.port(), "", "hackme", 1, ""};
  ASSERT_TRUE(fill_dialog(dialog, main_server, 192, 1));
  set_control_text(dialog, radio::IDC_SOURCE_PORT, std::to_wstring(dnas.port()));
  const radio::Settings now_playing = standin.settings();
  click(dialog, radio::IDC_METADATA_ENABLED);
  set_control_text(dialog, radio::IDC_NOW_PLAYING_HOST, radio::to_wide(now_playing.now_playing_host));
  set_control_text(dialog, radio::IDC_NOW_PLAYING_PORT, std::to_wstring(now_playing.now_playing_port));
  // 320 kbps for the one to be frozen: its socket's buffers fill soonest. It has titles off.
  ASSERT_EQ(add_other_servers(core_.ui_thread_id(), dialog,
                              {{frozen.host, frozen.port, 0, frozen.sid, frozen.password, 320, false},
                               {killed.host, killed.port, 0, killed.sid, killed.password, 128, true}}),
            "");
  std::string status;
  ASSERT_TRUE(start_broadcast(dialog, status)) << status;
  ASSERT_TRUE(wait_for_others_on_air(dialog, 2, status)) << status;
  // The list stays open while the servers are in trouble, as a user would watch it.
  click(dialog, radio::IDC_OTHER_SERVERS);
  HWND list = wait_for_window_with_control(core_.ui_thread_id(), radio::IDC_SERVER_LIST, 10s);
  ASSERT_NE(list, nullptr);
  BroadcastWatch watch(dialog, list, 2);
  ASSERT_TRUE(watch.wait_for([&] { return watch.state(0) == "配信中" && watch.state(1) == "配信中"; }, 10s))
      << watch.history(0) << watch.history(1);

  using Clock = std::chrono::steady_clock;
  // A title while all are on the air: to the main server's admin page and the killed one's mount.
  const std::string title = "潮騒 & 波", song = "&song=%E6%BD%AE%E9%A8%92%20%26%20%E6%B3%A2";
  auto main_updates = [&] {
    const std::string wire = admin.received();
    size_t n = 0;
    for (size_t at = wire.find(song); at != std::string::npos; at = wire.find(song, at + 1))
      ++n;
    return n;
  };
  const Clock::time_point posted = Clock::now();
  standin.send("/track", "{\"track\":{\"title\":\"" + title + "\"}}");
  std::string killed_title;
  EXPECT_TRUE(
      watch.wait_for([&] { return main_updates() == 1 && (killed_title = status_title(killed)) == title; }, 10s))
      << killed_title << "\n"
      << admin.received();
  const double title_took = std::chrono::duration<double>(Clock::now() - posted).count();

  // The main server's byte count taken right as a chunk arrives, and when: the pause between two
  // chunks does not count against the rate.
  auto chunk_arrival = [&](size_t &bytes) {
    const size_t before = dnas.received().size();
    wait_until([&] { return (bytes = dnas.received().size()) != before; }, 2s);
    return Clock::now();
  };
  size_t bytes_before = 0, bytes_after = 0;
  const Clock::time_point faults_began = chunk_arrival(bytes_before);
  ASSERT_EQ(icecast_process("freeze", "TIDECALL_ICECAST_FROZEN_ENV"), 0);
  ASSERT_EQ(icecast_process("kill", "TIDECALL_ICECAST_KILLED_ENV"), 0);

  // The killed one: its first attempt after the loss is refused, so the back-off has grown.
  EXPECT_TRUE(watch.wait_for([&] { return countdown(watch.state(1)) >= 3; }, 15s)) << watch.history(1);
  ASSERT_EQ(icecast_process("start-again", "TIDECALL_ICECAST_KILLED_ENV"), 0);
  // Back on the air within the back-off in force once its server is up again, and one second.
  const Clock::time_point restarted = Clock::now();
  Clock::time_point deadline = restarted + 1s;
  bool deadline_set = false;
  EXPECT_TRUE(watch.wait_for(
      [&] {
        if (!deadline_set && countdown(watch.state(1)) > 0) {
          deadline = Clock::now() + std::chrono::seconds(countdown(watch.state(1))) + 1s;
          deadline_set = true;
        }
        return watch.state(1) == "配信中";
      },
      40s))
      << watch.history(1);
  EXPECT_LE(Clock::now(), deadline) << "back " << std::chrono::duration<double>(Clock::now() - restarted).count()
                                    << " s after the restart" << watch.history(1);
  // Its new Icecast knows no title: ours comes again with the new connection, with no new post.
  const Clock::time_point back = Clock::now();
  EXPECT_TRUE(watch.wait_for([&] { return (killed_title = status_title(killed)) == title; }, 10s)) << killed_title;
  std::printf("[   INFO   ] title on the main server and the killed one's Icecast %.2f s after the post, on its"
              " restarted Icecast %.2f s after it was back on the air\n",
              title_took, std::chrono::duration<double>(Clock::now() - back).count());

  // The frozen one: its socket stops taking bytes, the connection is dropped and retried.
  EXPECT_TRUE(watch.wait_for([&] { return watch.state(0) != "配信中"; }, 40s)) << watch.history(0);
  const double frozen_noticed = std::chrono::duration<double>(Clock::now() - faults_began).count();
  ASSERT_EQ(icecast_process("continue", "TIDECALL_ICECAST_FROZEN_ENV"), 0);
  const Clock::time_point continued = Clock::now();
  EXPECT_TRUE(watch.wait_for([&] { return watch.state(0) == "配信中"; }, 40s)) << watch.history(0);
  std::printf("[   INFO   ] frozen server left 配信中 %.1f s after SIGSTOP, back %.1f s after SIGCONT;"
              " its row:%s\n[   INFO   ] the killed server's row:%s\n",
              frozen_noticed, std::chrono::duration<double>(Clock::now() - continued).count(), watch.history(0).c_str(),
              watch.history(1).c_str());
  // Each row said meanwhile why and when it would try again.
  EXPECT_TRUE(watch.showed(0, "秒後に再接続")) << watch.history(0);
  EXPECT_TRUE(watch.showed(1, "秒後に再接続")) << watch.history(1);

  // The main server never noticed: on the air all along, at the full byte rate, measured over 20 s
  // at least (the delivery of its chunks may lag by a tenth of a second now and then).
  watch.wait_for([&] { return Clock::now() - faults_began >= 20s; }, 25s);
  const double seconds = std::chrono::duration<double>(chunk_arrival(bytes_after) - faults_began).count();
  const double rate = double(bytes_after - bytes_before) / seconds;
  EXPECT_EQ(watch.main_off_air(), "");
  EXPECT_GE(rate, 0.99 * 192000 / 8) << "over " << seconds << " s";
  std::printf("[   INFO   ] main server received %.1f %% of 192 kbps over %.1f s of faults\n",
              100 * rate / (192000 / 8), seconds);

  // The main server got the title once (the others' reconnections are theirs); the one with titles
  // off never got it, neither at first nor after its own reconnection.
  EXPECT_EQ(main_updates(), 1u) << admin.received();
  EXPECT_EQ(status_title(frozen), "");

  click(list, IDCANCEL);
  const std::string main_mp3 = stop_and_take_mp3(dialog, dnas);
  ASSERT_FALSE(main_mp3.empty());
  // No gap over 100 ms in what the main server got (decoded afterwards).
  EXPECT_EQ(keep_capture("realcore-servers-isolation-main-192", main_mp3, tone_expectation(100)), "");
  close_dialog(dialog);

  // OBS's log names both troubled servers' disconnections, with their reasons in English although
  // the plug-in speaks Japanese here: every line of ours is plain ASCII.
  const std::vector<std::string> lines = core_.log_lines();
  for (const IcecastMount *m : {&frozen, &killed}) {
    const std::string lost = "[tidecall] server " + m->host + ":" + std::to_string(m->port) + ": disconnected: ";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string &l) {
      return l.find(lost) != std::string::npos;
    })) << lost;
  }
  for (const std::string &line : lines) {
    if (line.find("[tidecall]") == std::string::npos)
      continue;
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << line;
  }
}

} // namespace
} // namespace testing_support
