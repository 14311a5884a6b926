// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/dialog_text.h"

#include "audio/level_meter.h"
#include "locale/locale_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cwchar>

namespace radio {

// Turns field contents, counters and audio levels into what the dialog shows. Number fields are
// parsed first, and an empty result passes on into the port help, which then shows its invalid
// text. The other functions are independent and keep no state; several return an empty string to
// mean that there is nothing to show.
std::optional<int32_t> parse_item_int(const std::wstring &text)
{
  const wchar_t *begin = text.c_str();
  wchar_t *end = nullptr;
  // wcstoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long long value = std::wcstoll(begin, &end, 10);
  // Text after the number, a NUL inside the text included, fails the reading.
  if (end == begin || errno == ERANGE || size_t(end - begin) != text.size())
    return std::nullopt;
  if (value < 0 || value > INT32_MAX)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string port_help_text(std::optional<int32_t> port, std::optional<int32_t> source_port)
{
  if (port && source_port) {
    const int64_t p = *port;
    // A source port of 0 stands for the port after the main one: 8000 gives 8001. At 65535 it
    // gives 65536, which fails the range check below. The 64-bit type keeps p + 1 from overflowing
    // at INT32_MAX.
    const int64_t effective = *source_port != 0 ? int64_t(*source_port) : p + 1;
    const bool valid = p >= 1 && p <= 65535 && *source_port <= 65535 && effective >= 1 && effective <= 65535;
    if (valid && p == effective)
      return text("PortHelp.Same", {std::to_string(p)});
    if (valid)
      return text("PortHelp.Two", {std::to_string(p), std::to_string(effective)});
  }
  return text("PortHelp.Invalid");
}

std::string format_broadcast_status(const std::string &status, uint64_t bytes_sent, uint64_t connect_attempts,
                                    uint64_t dropped_frames)
{
  return status + "\n" +
         text("Status.Counters",
              {std::to_string(bytes_sent / 1024), std::to_string(connect_attempts), std::to_string(dropped_frames)});
}

std::string format_metadata_status(const std::string &status, const std::string &pending_title,
                                   const std::string &send_status)
{
  std::string out = text("Status.Metadata", {status});
  if (!pending_title.empty())
    out += "\n" + text("Status.Title", {pending_title});
  if (!send_status.empty())
    out += "\n" + send_status;
  return out;
}

std::string format_level_figure(std::optional<float> peak)
{
  if (!peak)
    return std::string();
  const double dbfs = to_dbfs(*peak);
  // The negated comparison also catches NaN. Exactly -60 passes and is printed as a figure,
  // although the bar is empty there.
  if (!(dbfs >= kMeterFloorDbfs))
    return "< -60 dBFS";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dBFS", dbfs);
  // "-0.0" for a peak a hair below full scale reads as a fault: it is 0.0.
  return std::string(text) == "-0.0 dBFS" ? "0.0 dBFS" : text;
}

int level_bar_fill(std::optional<float> peak, int width)
{
  if (!peak || width <= 0)
    return 0;
  const double dbfs = to_dbfs(*peak);
  if (!(dbfs > kMeterFloorDbfs))
    return 0;
  if (dbfs >= 0.0)
    return width;
  // Maps -60..0 onto 0..width: -15 dBFS on a 125-pixel bar gives 45 / 60 * 125 = 93.75, rounded to
  // 94.
  return static_cast<int>(std::lround((dbfs - kMeterFloorDbfs) / -kMeterFloorDbfs * width));
}

std::string dead_air_text(uint64_t silent_frames)
{
  // Whole seconds, rounded down: at 44.1 kHz, 440999 frames count as 9 and show nothing, 441000 as
  // 10 and bring up the warning.
  const uint64_t seconds = silent_frames / LevelMeter::kSampleRate;
  if (seconds < kDeadAirSeconds)
    return std::string();
  return text("Strip.DeadAir", {std::to_string(seconds)});
}

std::string format_listener_line(const std::optional<ListenerFigures> &figures)
{
  if (!figures)
    return std::string();
  return text("Strip.Listeners", {std::to_string(figures->current), std::to_string(figures->peak)});
}

} // namespace radio
