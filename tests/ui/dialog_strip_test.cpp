// The strip under the status boxes while on air, driven through the real dialog: the level meter
// of the broadcast mix, the dead-air warning and the listener count, and that nothing of it shows
// off air. The stand-in host plays the source: a tone, 12 s of silence, the tone again.
#include "dialog_fixture.h"

#include "ui/dialog_controls.h"

#include <host_control.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ui_test {
namespace {

using namespace radio;
using Clock = std::chrono::steady_clock;
using testing_support::click;
using testing_support::control_text;
using testing_support::seconds_since;
using testing_support::set_control_text;
using testing_support::wait_until;
namespace peer = testing_support::peer;

constexpr double kToneAmplitude = 0.5; // peak -6.02 dBFS

std::string strip_text(HWND dialog, int id)
{
  return narrow(control_text(dialog, id));
}

void play_tone()
{
  host_audio_set_source(HOST_AUDIO_SINE, 1000.0, kToneAmplitude, nullptr);
  host_audio_set_block(1024);
  host_audio_set_speed(1.0);
}

// "-6.0 dBFS" → -6.0; NaN for anything else.
double figure_dbfs(const std::string &figure)
{
  char *end = nullptr;
  const double value = std::strtod(figure.c_str(), &end);
  return end != figure.c_str() && std::string(end) == " dBFS" ? value : std::nan("");
}

TEST_F(DialogTest, StripShowsLevelAndListenersOnAirOnly)
{
  play_tone();
  testing_support::FakePeer source(accepting_source());
  const std::string stats = R"({"currentlisteners":3,"peaklisteners":5,"streamstatus":1})";
  testing_support::FakePeer server({peer::accept(), peer::read_until("\r\n\r\n"),
                                    peer::send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                               std::to_string(stats.size()) + "\r\n\r\n" + stats),
                                    peer::close()});
  open_filled(source.port());
  set_control_text(dialog, IDC_PORT, std::to_wstring(server.port()));
  for (int id : {IDC_LEVEL_TEXT, IDC_LISTENERS, IDC_DEAD_AIR})
    EXPECT_EQ(strip_text(dialog, id), "") << "idle: control " << id;

  click(dialog, IDC_START);
  ASSERT_TRUE(wait_until([&] { return broadcaster().stream.connected.load(); }, 10s));
  EXPECT_TRUE(wait_until([&] { return strip_text(dialog, IDC_LEVEL_TEXT) == "-6.0 dBFS"; }, 3s))
      << strip_text(dialog, IDC_LEVEL_TEXT);
  EXPECT_TRUE(wait_until([&] { return strip_text(dialog, IDC_LISTENERS) == "聴取者 3 人（最大 5 人）"; }, 10s))
      << strip_text(dialog, IDC_LISTENERS);
  EXPECT_EQ(strip_text(dialog, IDC_DEAD_AIR), "");
  server.join();
  EXPECT_EQ(server.received().rfind("GET /stats?sid=1&json=1 HTTP/1.1\r\n", 0), 0u) << server.received();

  click(dialog, IDC_STOP);
  EXPECT_TRUE(wait_until(
      [&] { return strip_text(dialog, IDC_LEVEL_TEXT).empty() && strip_text(dialog, IDC_LISTENERS).empty(); }, 1s));
}

// Tone, 12 s of silence, tone: the warning comes 10 ± 1 s into the silence, counts up, and is gone
// within 1 s of the tone's return; the meter reads the tone's peak within 1 dB.
TEST_F(DialogTest, DeadAirWarningComesAfterTenSecondsOfSilenceAndGoesWithTheSound)
{
  play_tone();
  testing_support::FakePeer source(accepting_source());
  open_filled(source.port());
  click(dialog, IDC_START);
  ASSERT_TRUE(wait_until([&] { return broadcaster().stream.connected.load(); }, 10s));
  ASSERT_TRUE(wait_until([&] { return !strip_text(dialog, IDC_LEVEL_TEXT).empty(); }, 3s));
  std::this_thread::sleep_for(1s);
  const double tone_dbfs = figure_dbfs(strip_text(dialog, IDC_LEVEL_TEXT));
  EXPECT_NEAR(tone_dbfs, -6.02, 1.0) << strip_text(dialog, IDC_LEVEL_TEXT);

  host_audio_set_source(HOST_AUDIO_SILENCE, 0, 0, nullptr);
  const auto silence_began = Clock::now();
  EXPECT_TRUE(wait_until([&] { return strip_text(dialog, IDC_LEVEL_TEXT) == "< -60 dBFS"; }, 1s))
      << strip_text(dialog, IDC_LEVEL_TEXT);
  std::string warning;
  ASSERT_TRUE(wait_until(
      [&] {
        warning = strip_text(dialog, IDC_DEAD_AIR);
        return !warning.empty();
      },
      12s));
  const double shown_after = seconds_since(silence_began);
  EXPECT_GE(shown_after, 9.0);
  EXPECT_LE(shown_after, 11.0);
  EXPECT_EQ(warning, "無音が続いています（10秒）。OBSの音声トラックの設定を確認してください。");
  EXPECT_TRUE(wait_until(
      [&] {
        return strip_text(dialog, IDC_DEAD_AIR) ==
               "無音が続いています（11秒）。OBSの音声トラックの設定を確認してください。";
      },
      2s))
      << "the seconds count up";
  EXPECT_TRUE(broadcaster().stream.connected) << "the warning never takes the stream off air";

  std::this_thread::sleep_until(silence_began + 12s);
  play_tone();
  const auto tone_back = Clock::now();
  EXPECT_TRUE(wait_until([&] { return strip_text(dialog, IDC_DEAD_AIR).empty(); }, 1s));
  const double gone_after = seconds_since(tone_back);
  EXPECT_TRUE(wait_until([&] { return std::abs(figure_dbfs(strip_text(dialog, IDC_LEVEL_TEXT)) + 6.02) <= 1.0; }, 1s))
      << strip_text(dialog, IDC_LEVEL_TEXT);
  std::printf("[measure] dead air: warning %.2f s into the silence, gone %.2f s after the tone; tone %.1f dBFS\n",
              shown_after, gone_after, tone_dbfs);

  // Off air it never shows, even in silence.
  host_audio_set_source(HOST_AUDIO_SILENCE, 0, 0, nullptr);
  click(dialog, IDC_STOP);
  EXPECT_EQ(strip_text(dialog, IDC_DEAD_AIR), "");
}

} // namespace
} // namespace ui_test
