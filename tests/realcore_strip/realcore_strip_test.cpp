// SPDX-License-Identifier: GPL-2.0-or-later
// The dead-air warning and the level meter on the real OBS core (libobs 31.1.1 under Wine): the
// host's tone source plays a tone through OBS's own audio mix, then 12 s of digital silence, then
// the tone again, while the plug-in broadcasts it to Icecast from its dialog. The warning comes
// 10 ± 1 s into the silence, counts up, and is gone within 1 s of the tone's return; the meter
// reads the tone's peak within 1 dB.
#include "icecast_mount.h"
#include "realcore_fixture.h"
#include "settings/text_convert.h"
#include "ui/dialog_controls.h"
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testing_support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMount = 9;
constexpr double kToneHz = 1000.0;
constexpr double kAmplitude = 0.5;
const double kTonePeakDb = 20 * std::log10(kAmplitude); // -6.02 dBFS

using RealCoreStrip = RealCoreTest;

std::string text(HWND dialog, int id)
{
  return radio::to_utf8(control_text(dialog, id));
}

// "-6.0 dBFS" → -6.0; NaN for anything else.
double figure_dbfs(const std::string &figure)
{
  char *end = nullptr;
  const double value = std::strtod(figure.c_str(), &end);
  return end != figure.c_str() && std::string(end) == " dBFS" ? value : std::nan("");
}

std::string warning_after(int seconds)
{
  return "無音が続いています（" + std::to_string(seconds) + "秒）。OBSの音声トラックの設定を確認してください。";
}

TEST_F(RealCoreStrip, DeadAirWarningAfterTenSecondsOfSilenceAndMeterAtTheTonesPeak)
{
  IcecastMount mount;
  ASSERT_EQ(read_icecast_mount(kMount, mount), "");
  realcore::Options options = realcore_options(config_);
  options.source.tone_hz = kToneHz;
  options.source.tone_amplitude = kAmplitude;
  options.source.mixers = 1 << 0;
  ASSERT_EQ(start_core(options), "");

  HWND dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(fill_dialog(dialog, mount, 192, 1));
  std::string status;
  ASSERT_TRUE(start_broadcast(dialog, status)) << status;

  // The meter, once it has settled on the tone.
  ASSERT_TRUE(wait_until([&] { return !text(dialog, radio::IDC_LEVEL_TEXT).empty(); }, 5s));
  std::this_thread::sleep_for(1s);
  const std::string tone_figure = text(dialog, radio::IDC_LEVEL_TEXT);
  EXPECT_NEAR(figure_dbfs(tone_figure), kTonePeakDb, 1.0) << tone_figure;
  EXPECT_EQ(text(dialog, radio::IDC_DEAD_AIR), "");

  core_.set_tone(kToneHz, 0.0);
  const auto silence_began = Clock::now();
  EXPECT_TRUE(wait_until([&] { return text(dialog, radio::IDC_LEVEL_TEXT) == "< -60 dBFS"; }, 2s))
      << text(dialog, radio::IDC_LEVEL_TEXT);
  std::string warning;
  ASSERT_TRUE(wait_until(
      [&] {
        warning = text(dialog, radio::IDC_DEAD_AIR);
        return !warning.empty();
      },
      12s));
  const double shown_after = seconds_since(silence_began);
  EXPECT_GE(shown_after, 9.0);
  EXPECT_LE(shown_after, 11.0);
  EXPECT_EQ(warning, warning_after(10));
  EXPECT_TRUE(wait_until([&] { return text(dialog, radio::IDC_DEAD_AIR) == warning_after(11); }, 2s))
      << "the seconds count up: " << text(dialog, radio::IDC_DEAD_AIR);
  EXPECT_EQ(text(dialog, radio::IDC_STATUS).rfind("配信中", 0), 0u) << "the warning never takes the stream off air";

  std::this_thread::sleep_until(silence_began + 12s);
  core_.set_tone(kToneHz, kAmplitude);
  const auto tone_back = Clock::now();
  EXPECT_TRUE(wait_until([&] { return text(dialog, radio::IDC_DEAD_AIR).empty(); }, 1s))
      << text(dialog, radio::IDC_DEAD_AIR);
  const double gone_after = seconds_since(tone_back);
  EXPECT_TRUE(
      wait_until([&] { return std::abs(figure_dbfs(text(dialog, radio::IDC_LEVEL_TEXT)) - kTonePeakDb) <= 1.0; }, 2s))
      << text(dialog, radio::IDC_LEVEL_TEXT);
  std::printf("[measure] real core: warning %.2f s into the silence, gone %.2f s after the tone's return; "
              "meter %s for a peak of %.2f dBFS\n",
              shown_after, gone_after, tone_figure.c_str(), kTonePeakDb);

  click(dialog, radio::IDC_STOP);
  EXPECT_TRUE(wait_until([&] { return !is_enabled(dialog, radio::IDC_STOP); }, 10s));
  EXPECT_TRUE(wait_until([&] { return text(dialog, radio::IDC_LEVEL_TEXT).empty(); }, 1s)) << "off air: no meter";
  EXPECT_EQ(text(dialog, radio::IDC_DEAD_AIR), "");
  close_dialog(dialog);
}

} // namespace
} // namespace testing_support
