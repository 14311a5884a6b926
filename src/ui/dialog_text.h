// SPDX-License-Identifier: GPL-2.0-or-later
// The texts the settings dialog computes: number fields, the port help under the port fields, the
// two status boxes and the strip under them (level, dead-air warning, listener count). Pure logic: no Windows header, so it also builds natively.
#pragma once

#include "shoutcast/listener_stats_reply.h"

#include <cstdint>
#include <optional>
#include <string>

namespace radio {

// A number field as the dialog reads it: base 10 through the C library's wide-string
// conversion (leading white space and one '+' or '-' accepted), then nothing after the digits.
// Empty when no digit was read, the value overflows 64 bits, anything follows the number, or
// the value is negative or above 2147483647.
std::optional<int32_t> parse_item_int(const std::wstring &text);

// The help text under the port fields (UTF-8). An empty optional is a field that did not read.
std::string port_help_text(std::optional<int32_t> port, std::optional<int32_t> source_port);

// The broadcast status box: status line, then "送信 N KB / 接続試行 N / 欠落 N フレーム".
std::string format_broadcast_status(const std::string &status, uint64_t bytes_sent, uint64_t connect_attempts,
                                    uint64_t dropped_frames);

// The metadata status box: "Metadata: " + status, then the title and the sender's result on
// lines of their own when they are not empty.
std::string format_metadata_status(const std::string &status, const std::string &pending_title,
                                   const std::string &send_status);

// The meter's scale: -60 dBFS (empty) to 0 dBFS (full).
inline constexpr double kMeterFloorDbfs = -60.0;
// Silence this long (in seconds of audio) while on air brings up the dead-air warning.
inline constexpr uint64_t kDeadAirSeconds = 10;

// The figure beside the meter for a linear peak: "-12.3 dBFS" (one decimal, rounded), "< -60 dBFS"
// below the meter's scale, "" without a reading.
std::string format_level_figure(std::optional<float> peak);
// How many of `width` pixels of the meter's bar a linear peak fills: 0 at -60 dBFS or below or
// without a reading, `width` at 0 dBFS or above, in proportion to the dBFS between.
int level_bar_fill(std::optional<float> peak, int width);
// The dead-air warning after `silent_frames` frames (44.1 kHz) of silence on air:
// "無音が続いています（12秒）。OBSの音声トラックの設定を確認してください。" in whole seconds from
// kDeadAirSeconds on, "" before.
std::string dead_air_text(uint64_t silent_frames);
// "聴取者 3 人（最大 5 人）", or "" without figures.
std::string format_listener_line(const std::optional<ListenerFigures> &figures);

} // namespace radio
