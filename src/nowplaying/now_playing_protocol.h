// SPDX-License-Identifier: GPL-2.0-or-later
// The pieces of the Now Playing protocol that need no network: what the client reads from the
// application's configuration and Engine.IO handshake, how a polling payload splits into
// packets, and the exact packets the client sends. Pure logic: no Windows header, so it also
// builds natively. Every function here may be called on any thread.
#pragma once

#include "nowplaying/json_value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace radio {

namespace now_playing {

constexpr const char *kConfigPath = "/config";
constexpr const char *kHandshakePath = "/socket.io/?EIO=4&transport=polling";
constexpr const char *kSessionPathPrefix = "/socket.io/?EIO=4&transport=polling&sid=";
// Time-out of the configuration request, the handshake and every POST, in seconds.
constexpr int kRequestTimeoutSeconds = 5;
constexpr char kPacketSeparator = '\x1e';
// Longest accepted Engine.IO session id, in bytes.
constexpr std::size_t kMaxSessionIdBytes = 256;

} // namespace now_playing

// The remote port of the application's configuration: a JSON number, or a string of the digits
// 0-9 only (leading zeros allowed), must be integral and 1 to 65535; any other type counts as 0.
// Raises std::runtime_error("Now Playingのポート番号が不正です。") otherwise.
int port_from_json(const Json &value);

// config["themeSettings"]["trackUpdateDelay"] in seconds (0 when missing or not a number),
// held to 0..300, in milliseconds truncated toward zero.
std::int32_t track_update_delay_ms(const Json &config);

// The long-poll time-out from the handshake's "pingTimeout" + "pingInterval" (milliseconds)
// / 1000 + 5, held to 10..120 seconds and truncated.
std::int32_t poll_timeout_seconds(const Json &handshake);

// handshake["sid"]: 1 to 256 bytes, content unchecked. Raises
// std::runtime_error("Now Playingの接続IDが不正です。") when empty or longer.
std::string session_id_from(const Json &handshake);

// The packets of one polling payload, in order: the pieces between 0x1E separators, without
// the empty ones. The views point into `payload`.
std::vector<std::string_view> split_payload(std::string_view payload);

// "obs-" and the three values in lowercase hexadecimal, unpadded, no separator.
std::string make_client_id(std::uint32_t a, std::uint32_t b, std::uint32_t c);

// The two events that subscribe a client to track changes, sent after the connect
// acknowledgement: 42["id", "NowPlayingTrackReceivers"] and the "service-call" asking
// "NowPlayingHistory" for "getCurrentTrack" with the answer named by `client_id`.
std::string receiver_id_packet();
std::string current_track_request_packet(const std::string &client_id);

} // namespace radio
