// SPDX-License-Identifier: GPL-2.0-or-later
#include "nowplaying/now_playing_protocol.h"

#include "locale/text_error.h"

#include <cmath>
#include <stdexcept>

namespace radio {

namespace {

// Only a bad port or session id raises. The delay and the time-out below are clamped instead.
const char *const kBadPort = "NowPlaying.BadPort";
const char *const kBadSessionId = "NowPlaying.BadSessionId";

// The value a digit string spells, saturated just above the largest port so that a string of
// any length stays out of range instead of overflowing.
double digit_string_value(const std::string &text)
{
  if (text.empty())
    throw radio::TextError(kBadPort);
  double value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      throw radio::TextError(kBadPort);
    // "999999" stops growing at 99999, which the caller's range check refuses. Later characters
    // must still be digits. "08080" gives 8080.
    if (value <= 65535)
      value = value * 10 + (c - '0');
  }
  return value;
}

std::string hex(std::uint32_t value)
{
  static const char kHex[] = "0123456789abcdef";
  std::string digits;
  // The body runs at least once, so 0 gives "0". Digits come out lowest first, hence the insertion
  // at the front: 0x1a2 adds 2, then a, then 1.
  do {
    digits.insert(digits.begin(), kHex[value & 0x0F]);
    value >>= 4;
  } while (value != 0);
  return digits;
}

} // namespace

int port_from_json(const Json &value)
{
  double port = 0;
  if (value.is_number())
    port = value.number_value();
  else if (value.is_string())
    port = digit_string_value(value.string_value());
  // A value of another type is still 0 here and fails the lower bound; 9000.5 fails the floor
  // test. What passes converts to int exactly.
  if (!std::isfinite(port) || port < 1 || port > 65535 || port != std::floor(port))
    throw radio::TextError(kBadPort);
  return static_cast<int>(port);
}

std::int32_t track_update_delay_ms(const Json &config)
{
  double seconds = config["themeSettings"]["trackUpdateDelay"].number_value();
  // 1.5 gives 1500 and 400 gives 300000. The negated test also catches NaN, which must not reach
  // the integer conversion.
  if (seconds > 300)
    seconds = 300;
  else if (!(seconds >= 0))
    seconds = 0;
  return static_cast<std::int32_t>(seconds * 1000);
}

std::int32_t poll_timeout_seconds(const Json &handshake)
{
  // 20000 and 25000 give 45 + 5 = 50 seconds, so the poll outlasts a whole ping cycle. With both
  // missing the sum is 5, raised to 10.
  double seconds = (handshake["pingTimeout"].number_value() + handshake["pingInterval"].number_value()) / 1000 + 5;
  if (seconds > 120)
    seconds = 120;
  else if (!(seconds >= 10))
    seconds = 10;
  return static_cast<std::int32_t>(seconds);
}

std::string session_id_from(const Json &handshake)
{
  // A missing or non-string "sid" reads as empty and is refused below.
  const std::string &sid = handshake["sid"].string_value();
  if (sid.empty() || sid.size() > now_playing::kMaxSessionIdBytes)
    throw TextError(kBadSessionId);
  return sid;
}

std::vector<std::string_view> split_payload(std::string_view payload)
{
  std::vector<std::string_view> packets;
  std::size_t begin = 0;
  while (begin < payload.size()) {
    std::size_t end = payload.find(now_playing::kPacketSeparator, begin);
    if (end == std::string_view::npos)
      end = payload.size();
    // Adjacent, leading or trailing separators yield nothing: "2", 0x1E, 0x1E, "40" gives two
    // packets. Callers may therefore read the first byte unchecked.
    if (end > begin)
      packets.push_back(payload.substr(begin, end - begin));
    begin = end + 1;
  }
  return packets;
}

std::string make_client_id(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
  // 0x1a, 0 and 0xff give "obs-1a0ff".
  return "obs-" + hex(a) + hex(b) + hex(c);
}

std::string receiver_id_packet()
{
  return "42" + Json(Json::array{"id", "NowPlayingTrackReceivers"}).dump();
}

std::string current_track_request_packet(const std::string &client_id)
{
  // "responseId" becomes the name of the answering event, so it must be the same id that
  // handle_event compares with.
  const Json call = Json::object{
      {"args", Json::array{}},   {"fn", "getCurrentTrack"},   {"from", "NowPlayingTrackReceivers"},
      {"responseId", client_id}, {"to", "NowPlayingHistory"},
  };
  return "42" + Json(Json::array{"service-call", call}).dump();
}

} // namespace radio
