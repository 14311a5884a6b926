// SPDX-License-Identifier: GPL-2.0-or-later
// A test on the real OBS core: the host (host/realcore) started as OBS starts, with this build's
// plug-in found by libobs in the ProgramData-style folder of the build and a configuration folder
// of the test's own; the plug-in's dialog opened from the Tools menu and filled in as a user does;
// the sound a listener gets kept for the decoder check (check_realcore_capture.py).
//
// Threads: the test thread only (the dialog runs modally on the host's UI thread).
#pragma once

#include "icecast_mount.h"
#include "real_core.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

// Options for a test's core: `config` as obs_startup's module config folder, the build's
// ProgramData-style plug-in folder (TIDECALL_OBS_PROGRAMDATA), libobs's log echoed to stderr when
// TIDECALL_OBS_LOG is set.
realcore::Options realcore_options(const TempDir &config);

// Writes a WAV file (16-bit PCM, stereo) holding a sine of `hz` at peak `amplitude` on both
// channels, `seconds` long at `rate` Hz; a whole number of periods, so that it loops seamlessly.
bool write_tone_wav(const std::wstring &path, double hz, double amplitude, int rate, double seconds);

// What a listener should decode (check_realcore_capture.py): a sine at `hz` with RMS level
// `rms_db` dBFS, or digital silence (hz 0); with `max_gap_ms` above 0, no stretch of the sine
// longer than that may drop out.
struct Expectation {
  double hz = 0;
  double rms_db = 0;
  int max_gap_ms = 0;
};

// The tone the real-core tests broadcast (OBS's media source looping write_tone_wav's sine), and
// what a listener should decode of it.
inline constexpr double kToneHz = 1000.0;
inline constexpr double kToneAmplitude = 0.5;
Expectation tone_expectation(int max_gap_ms = 0);
// Keeps `mp3` as <TIDECALL_CAPTURE_DIR>/<name>.mp3 with its expectation beside it; "" or why not.
std::string keep_capture(const std::string &name, const std::string &mp3, const Expectation &expected);

// Listens to `mount` until `bytes` of stream arrived (30 s at most); "" or what went wrong.
std::string capture_mount(const IcecastMount &mount, size_t bytes, std::string &mp3);

// How often Icecast's error log says that the source of `mount` ended with a clean close ("End of
// Stream"), as opposed to a time-out or an error.
int clean_source_ends(const IcecastMount &mount);

// The "title" of `mount`'s source in its Icecast's status JSON; "<none>" when the mount is not
// listed (or its Icecast does not answer).
std::string status_title(const IcecastMount &mount);

// Runs this test program again as a child process with `gtest_filter` (a DISABLED_ case: a child
// of the calling test), `variable`=`value` in its environment; its exit code, or -1.
int run_child_case(const std::string &gtest_filter, const char *variable, const std::wstring &value);

// A server as the other servers' edit dialog takes it (`source_port` 0: port + 1).
struct OtherServer {
  std::string host;
  int port = 0;
  int source_port = 0;
  int sid = 1;
  std::string password;
  int bitrate = 192;
  bool titles = true;
};
// Opens the other servers' window from the main `dialog` (its UI thread `ui_thread`), adds each
// server with 追加… and OK, and closes the window; "" once every server was taken, else what went
// wrong.
std::string add_other_servers(DWORD ui_thread, HWND dialog, const std::vector<OtherServer> &servers);
// Waits at most `limit` until the main status box says that all `count` other servers are on the
// air ("他の配信先：n/n 配信中"); `status` gets the box's last text.
bool wait_for_others_on_air(HWND dialog, size_t count, std::string &status,
                            std::chrono::milliseconds limit = std::chrono::seconds(20));

// libobs starts once per process (its OpenGL renderer cannot be started again in the same
// process), so CTest runs each TEST_F of a realcore* program as a process of its own, and a test
// that restarts the core does so in a child process (run_child_case).
class RealCoreTest : public ::testing::Test {
protected:
  void TearDown() override;

  // Starts the core; "" or what failed (assert on it).
  std::string start_core(const realcore::Options &options);
  // Starts the core with OBS's media source looping the tone from a WAV file at `rate` Hz, on the
  // mixer tracks `mixers` (bit 0: track 1); "" or what failed.
  std::string start_core_with_tone(int rate, uint32_t mixers);
  // Clicks Tools-menu item 0 and returns the dialog once it shows (null after 10 s).
  HWND open_dialog();
  // Types `mount`'s server, ports, Stream ID and password into the dialog and chooses `bitrate` and
  // `track`; false when a choice is not offered.
  bool fill_dialog(HWND dialog, const IcecastMount &mount, int bitrate, int track);
  // Clicks 配信開始 and waits until the status box shows 配信中; its text, or the message box
  // text / last status when that does not happen within `limit`.
  bool start_broadcast(HWND dialog, std::string &status, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Closes the dialog (its close button) and waits until it is gone.
  void close_dialog(HWND dialog);

  TempDir config_;
  TempDir media_; // the tone's WAV file
  realcore::RealCore core_;
};

} // namespace testing_support
