// The texts the settings dialog computes: number fields, the port help under the port fields and
// the two status boxes. Pure logic: no Windows header, so it also builds natively.
#pragma once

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

} // namespace radio
