// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON helper and the protocol pieces that need no network: lenient reading, the exact
// packets sent, and what is taken from the configuration and the Engine.IO handshake.
#include "nowplaying/json_value.h"
#include "nowplaying/now_playing_protocol.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Pins down the pure functions under the client, which take text or a parsed document and return a
// value or raise std::runtime_error. Parsing is strict and reading is lenient: malformed text
// raises at once, but a missing or mistyped member reads as null, 0 or "". The configuration and
// handshake functions build on that, so each either falls back to a limit or raises its own
// message. The packet texts are compared byte for byte, which also fixes the separators and key
// order of dump().
const std::string kBadJson = "MetadataのJSON応答が不正です。";
const std::string kBadPort = "Now Playingのポート番号が不正です。";
const std::string kBadSessionId = "Now Playingの接続IDが不正です。";

using radio::Json;
using radio::parse_json;

template <typename Action>
std::string error_of(Action action)
{
  try {
    action();
  } catch (const std::runtime_error &e) {
    return e.what();
  }
  return "";
}

// nested(2) is "[[]]". The parser accepts 200 levels and refuses 201, so the tests sit on both
// sides of that limit.
std::string nested(int depth)
{
  return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

TEST(JsonHelper, ParseErrors)
{
  // Comments, single quotes, bare keys, trailing text and a byte-order mark are all refused. 1e400
  // is beyond the range of a double and must raise instead of becoming infinity; \x80 alone is not
  // valid UTF-8.
  for (const std::string &text :
       std::vector<std::string>{"", " ", "{", "[1,]", "{\"a\":1} x", "// c\n1", "/* c */ 1", "'a'", "{a:1}", "nul",
                                "[\"\x80\"]", "1e400", "\xEF\xBB\xBF{}" /* a byte-order mark */, nested(201)}) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_EQ(error_of([&] { parse_json(text); }), kBadJson);
  }
  for (const std::string &text :
       std::vector<std::string>{"0", "null", " [] ", "\"\"", "{\"a\":[1,{\"b\":null}]}\n", "-0.5e3", nested(200),
                                "[\"" + nested(300) + "\"]" /* brackets in a string do not nest */}) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_EQ(error_of([&] { parse_json(text); }), "");
  }
}

TEST(JsonHelper, LenientReading)
{
  const Json doc = parse_json(R"({"n":1.5,"s":"日本","b":true,"a":[1,"x"],"o":{"k":"v"}})");
  EXPECT_EQ(doc["n"].number_value(), 1.5);
  EXPECT_EQ(doc["s"].string_value(), "日本");
  EXPECT_EQ(doc["o"]["k"].string_value(), "v");
  EXPECT_EQ(doc["a"][1].string_value(), "x");
  EXPECT_EQ(doc["a"].array_items().size(), 2u);

  // Wrong types and missing keys read as null, 0 and "" instead of raising.
  EXPECT_TRUE(doc["missing"].is_null());
  // Each step on a null gives null again, so callers can follow a whole path without checking the
  // levels between.
  EXPECT_TRUE(doc["missing"]["deeper"][3].is_null());
  EXPECT_TRUE(doc["s"]["k"].is_null()) << "member of a string";
  EXPECT_TRUE(doc["a"]["k"].is_null()) << "member of an array";
  EXPECT_TRUE(doc["o"][0].is_null()) << "element of an object";
  EXPECT_TRUE(doc["a"][2].is_null()) << "index past the end";
  EXPECT_EQ(doc["s"].number_value(), 0.0);
  EXPECT_EQ(doc["b"].number_value(), 0.0) << "a boolean is not a number";
  EXPECT_EQ(doc["n"].string_value(), "");
  EXPECT_EQ(doc["o"].string_value(), "");
  EXPECT_TRUE(doc["s"].array_items().empty());

  // A member outlives the document it came from.
  const Json inner = parse_json(R"({"k":{"v":"kept"}})")["k"];
  EXPECT_EQ(inner["v"].string_value(), "kept");
}

TEST(JsonHelper, DumpSeparatorsOrderAndEscapes)
{
  // The object is filled out of order on purpose. Output is sorted by byte value: "B" (0x42) comes
  // before "a" (0x61), "a" before the longer "aa", and the two-byte \xc3\xa9 last. Control
  // characters below 0x20 are escaped, while \x7f and the Japanese text pass through unchanged.
  const Json value =
      Json::array{"s",
                  1,
                  2.5,
                  true,
                  nullptr,
                  Json::array{},
                  Json::object{},
                  Json::object{{"b", 1}, {"a", Json::array{1, 2}}, {"B", "x"}, {"\xc3\xa9", 0}, {"aa", false}},
                  "q\"\\\b\f\n\r\t\x01\x1f日本\x7f"};
  EXPECT_EQ(value.dump(), "[\"s\", 1, 2.5, true, null, [], {}, "
                          "{\"B\": \"x\", \"a\": [1, 2], \"aa\": false, \"b\": 1, \"\xc3\xa9\": 0}, "
                          "\"q\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f日本\x7f\"]");
  // Seventeen significant digits are enough to read back the same double, yet 2.5 above still
  // prints in its short form.
  EXPECT_EQ(Json(1.0 / 3).dump(), "0.33333333333333331");
}

TEST(NowPlayingPackets, SubscriptionEventsExact)
{
  EXPECT_EQ(radio::receiver_id_packet(), "42[\"id\", \"NowPlayingTrackReceivers\"]");
  EXPECT_EQ(radio::current_track_request_packet("obs-1a2b"),
            "42[\"service-call\", {\"args\": [], \"fn\": \"getCurrentTrack\", \"from\": \"NowPlayingTrackReceivers\", "
            "\"responseId\": \"obs-1a2b\", \"to\": \"NowPlayingHistory\"}]");
  // The id goes through the JSON writer, so a quote in it is escaped and cannot end the string
  // early.
  EXPECT_EQ(radio::current_track_request_packet("a\"b"),
            "42[\"service-call\", {\"args\": [], \"fn\": \"getCurrentTrack\", \"from\": \"NowPlayingTrackReceivers\", "
            "\"responseId\": \"a\\\"b\", \"to\": \"NowPlayingHistory\"}]");
}

TEST(NowPlayingPackets, ClientId)
{
  // The three numbers are joined as lower-case hex without padding: 0 gives "0", 0xffffffff gives
  // "ffffffff" and 0x0a0b loses its leading zero to give "a0b".
  EXPECT_EQ(radio::make_client_id(0, 0xffffffffu, 0x0a0b), "obs-0ffffffffa0b");
  EXPECT_EQ(radio::make_client_id(0x10, 1, 0xabcdef12u), "obs-101abcdef12");
}

// Empty pieces are dropped wherever they occur, so no caller sees an empty packet. Cutting at the
// byte \x1e cannot split a character, since multi-byte UTF-8 uses only bytes from 0x80 up.
TEST(NowPlayingPackets, SplitPayload)
{
  const struct {
    const char *name;
    std::string payload;
    std::vector<std::string> packets;
  } cases[] = {
      {"empty", "", {}},
      {"one", "2", {"2"}},
      {"two",
       "6\x1e"
       "2",
       {"6", "2"}},
      {"separator at the start",
       "\x1e"
       "40",
       {"40"}},
      {"separators in a row",
       "2\x1e\x1e\x1e"
       "3",
       {"2", "3"}},
      {"separator at the end", "42[1]\x1e", {"42[1]"}},
      {"separators only", "\x1e\x1e", {}},
      {"UTF-8 kept whole",
       "42[\"曲\"]\x1e"
       "2",
       {"42[\"曲\"]", "2"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto views = radio::split_payload(c.payload);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.packets);
  }
}

TEST(NowPlayingConfig, PortFromJson)
{
  // A JSON number counts by value, so 8080.0 is a port and 80.5 is not. A string must consist of
  // digits alone, so "80.0", "+80" and " 80" raise although they look numeric. Both forms must lie
  // within 1 to 65535.
  const struct {
    const char *json; // the port value as JSON text
    int port;         // 0: raises
  } cases[] = {
      {"8080", 8080}, {"\"08080\"", 8080}, {"1", 1},        {"65535", 65535}, {"\"65535\"", 65535},   {"8080.0", 8080},
      {"0", 0},       {"65536", 0},        {"80.5", 0},     {"-1", 0},        {"\"80a\"", 0},         {"\" 80\"", 0},
      {"\"\"", 0},    {"\"+80\"", 0},      {"\"80.0\"", 0}, {"\"0\"", 0},     {"\"65536\"", 0},       {"1e300", 0},
      {"true", 0},    {"false", 0},        {"null", 0},     {"[8080]", 0},    {"{\"port\":8080}", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    int port = -1;
    const std::string error = error_of([&] { port = radio::port_from_json(parse_json(c.json)); });
    if (c.port == 0) {
      EXPECT_EQ(error, kBadPort);
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(port, c.port);
    }
  }
  // Far too large for any integer type, so the digits must be refused without wrapping round to a
  // number that looks like a port.
  const std::string many_digits = "\"" + std::string(300, '9') + "\"";
  EXPECT_EQ(error_of([&] { radio::port_from_json(parse_json(many_digits)); }), kBadPort);
  const std::string zeros_then_port = "\"" + std::string(300, '0') + "80\"";
  EXPECT_EQ(radio::port_from_json(parse_json(zeros_then_port)), 80) << "leading zeros of any number";
  EXPECT_EQ(error_of([] { radio::port_from_json(Json()); }), kBadPort) << "missing";
}

TEST(NowPlayingConfig, TrackUpdateDelay)
{
  // Seconds become whole milliseconds, cut off and not rounded: 0.0019 s is 1.9 ms and gives 1.
  // The result is held between 0 and 300000, so -3 gives 0 and 1000 s gives five minutes. The text
  // "5" reads as 0 because a string is not a number.
  const struct {
    const char *config;
    int ms;
  } cases[] = {
      {R"({"themeSettings":{"trackUpdateDelay":1.5}})", 1500},
      {R"({"themeSettings":{"trackUpdateDelay":-3}})", 0},
      {R"({"themeSettings":{"trackUpdateDelay":1000}})", 300000},
      {R"({"themeSettings":{"trackUpdateDelay":300}})", 300000},
      {R"({"themeSettings":{"trackUpdateDelay":0.0019}})", 1},
      {R"({"themeSettings":{"trackUpdateDelay":"5"}})", 0},
      {R"({"themeSettings":{}})", 0},
      {R"({"themeSettings":5})", 0},
      {R"({})", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(radio::track_update_delay_ms(parse_json(c.config)), c.ms);
  }
}

TEST(NowPlayingHandshake, PollTimeoutAndSessionId)
{
  // The time-out is the sum of both values plus 5 s, held between 10 and 120: 25 + 20 + 5 is 50.
  // An interval given as text reads as 0, which leaves 20 + 5 = 25. Two values of 1e308 add up to
  // infinity, so the upper limit has to apply before any conversion to an integer.
  const struct {
    const char *handshake;
    int seconds;
  } timeouts[] = {
      {R"({"pingInterval":25000,"pingTimeout":20000})", 50},    {R"({})", 10},
      {R"({"pingInterval":100000,"pingTimeout":100000})", 120}, {R"({"pingInterval":3500,"pingTimeout":2000})", 10},
      {R"({"pingInterval":300,"pingTimeout":200})", 10},        {R"({"pingInterval":-90000,"pingTimeout":0})", 10},
      {R"({"pingInterval":"25000","pingTimeout":20000})", 25},  {R"({"pingInterval":1e308,"pingTimeout":1e308})", 120},
  };
  for (const auto &c : timeouts) {
    SCOPED_TRACE(c.handshake);
    EXPECT_EQ(radio::poll_timeout_seconds(parse_json(c.handshake)), c.seconds);
  }

  const std::string sid256(256, 's');
  EXPECT_EQ(radio::session_id_from(parse_json("{\"sid\":\"" + sid256 + "\"}")), sid256);
  EXPECT_EQ(radio::session_id_from(parse_json(R"({"sid":"a b/+"})")), "a b/+") << "content is not checked";
  // A number as sid and a sid looked up in an array both read as "", so they fail like an empty
  // one. The last entry is 257 bytes long, one over the limit.
  for (const std::string &bad : {std::string(R"({"sid":""})"), std::string(R"({})"), std::string(R"({"sid":7})"),
                                 std::string(R"(["sid"])"), "{\"sid\":\"" + sid256 + "s\"}"}) {
    SCOPED_TRACE(bad.substr(0, 20));
    EXPECT_EQ(error_of([&] { radio::session_id_from(parse_json(bad)); }), kBadSessionId);
  }
}

} // namespace
