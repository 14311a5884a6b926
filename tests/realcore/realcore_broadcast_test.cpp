// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in inside the real OBS core (libobs 31.1.1 under Wine): found by libobs's own module
// search in the ProgramData layout, opened from the Tools menu, broadcasting OBS's own media
// source through the real audio mix to Icecast, where a listener's capture is decoded afterwards
// (check_realcore_capture.py) for the tone's pitch and level.
#include "icecast_mount.h"
#include "realcore_fixture.h"
#include "stream_listener.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace testing_support {
namespace {

using namespace std::chrono_literals;

constexpr int kMount = 9;
constexpr int kBitrate = 192;
constexpr size_t kCaptureBytes = kBitrate * 1000 / 8 * 6; // six seconds

using RealCoreBroadcast = RealCoreTest;

bool has_line(const std::vector<std::string> &lines, const std::string &part)
{
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string &l) { return l.find(part) != std::string::npos; });
}

TEST_F(RealCoreBroadcast, ToolsMenuDialogBroadcastsTheMediaSourceAtItsPitchAndLevel)
{
  IcecastMount mount;
  ASSERT_EQ(read_icecast_mount(kMount, mount), "");
  // 44.1 kHz in the file: libobs resamples it to its 48 kHz mix, the plug-in's connection back.
  ASSERT_EQ(start_core_with_tone(44100, 1 << 0), "");

  // Found by libobs in <ProgramData>/obs-studio/plugins/tidecall/bin/64bit, OBS's media source in
  // the install tree.
  const std::vector<std::string> modules = core_.loaded_modules();
  EXPECT_TRUE(has_line(modules, "/obs-studio/plugins/tidecall/bin/64bit/tidecall.dll"))
      << ::testing::PrintToString(modules);
  EXPECT_TRUE(has_line(modules, "obs-plugins/64bit/obs-ffmpeg.dll")) << ::testing::PrintToString(modules);
  EXPECT_TRUE(has_line(core_.log_lines(), "[tidecall] loaded")) << "the plug-in's load message is not in libobs's log";
  ASSERT_EQ(core_.tools_items(), std::vector<std::string>{"SHOUTcast 配信"});

  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(fill_dialog(dialog, mount, kBitrate, 1));
  std::string status;
  ASSERT_TRUE(start_broadcast(dialog, status)) << status;
  EXPECT_EQ(status.substr(0, status.find_first_of("\r\n")), "配信中（MP3 / 192 kbps / トラック 1）");

  StreamListener listener(mount.host, mount.port, mount.mount);
  ASSERT_TRUE(listener.capture(kCaptureBytes, 30s))
      << "got " << listener.body.size() << " bytes, head: " << listener.head;
  EXPECT_EQ(keep_capture("realcore-media-track1", listener.body, tone_expectation()), "");

  click(dialog, radio::IDC_STOP);
  EXPECT_TRUE(wait_until([&] { return !is_enabled(dialog, radio::IDC_STOP); }, 10s));
  close_dialog(dialog);
}

TEST_F(RealCoreBroadcast, SourceOnMixerTrackThreeOnlyIsHeardOnTrackThreeAndTrackOneIsDigitalSilence)
{
  IcecastMount mount;
  ASSERT_EQ(read_icecast_mount(kMount, mount), "");
  ASSERT_EQ(start_core_with_tone(48000, 1 << 2), "");
  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  const struct {
    int track;
    const char *capture;
    Expectation expected;
  } cases[] = {{3, "realcore-media-on-track3-track3", tone_expectation()},
               {1, "realcore-media-on-track3-track1", {0, 0}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.capture);
    ASSERT_TRUE(fill_dialog(dialog, mount, kBitrate, c.track));
    std::string status;
    ASSERT_TRUE(start_broadcast(dialog, status)) << status;
    EXPECT_EQ(status.substr(0, status.find_first_of("\r\n")),
              "配信中（MP3 / 192 kbps / トラック " + std::to_string(c.track) + "）");
    std::string mp3;
    EXPECT_EQ(capture_mount(mount, kCaptureBytes, mp3), "");
    EXPECT_EQ(keep_capture(c.capture, mp3, c.expected), "");
    click(dialog, radio::IDC_STOP);
    EXPECT_TRUE(wait_until([&] { return is_enabled(dialog, radio::IDC_START); }, 10s));
  }
}

} // namespace
} // namespace testing_support
