// SPDX-License-Identifier: GPL-2.0-or-later
// The strip under the status boxes while on air, driven through the real dialog: the level meter
// of the broadcast mix, the dead-air warning and the listener count, and that nothing of it shows
// off air. The dead-air warning's timing is tested on the real OBS core (tests/realcore_strip/).
#include "dialog_fixture.h"

#include "ui/dialog_controls.h"

#include <host_control.h>

namespace ui_test {
namespace {

using namespace radio;
using testing_support::click;
using testing_support::control_text;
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

} // namespace
} // namespace ui_test
