// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a server's listener figures: the DNAS 2 /stats JSON and Icecast's status JSON, with
// strict counts. Also built natively under the sanitizers (native/CMakeLists.txt).
#include "shoutcast/listener_stats_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using radio::ListenerFigures;

// Wraps a pair in the optional that the readers return, so one table column can hold either
// figures or std::nullopt. The order is current, then peak.
std::optional<ListenerFigures> figures(uint32_t current, uint32_t peak)
{
  return ListenerFigures{current, peak};
}

TEST(ListenerStatsReply, StatsPathCarriesTheStreamIdAndNoPassword)
{
  // The id goes into the path as plain decimal. The next check uses 2147483647, the largest signed
  // 32-bit value, to show that a long id is neither cut nor given a sign.
  EXPECT_EQ(radio::build_stats_path(1), "/stats?sid=1&json=1");
  EXPECT_EQ(radio::build_stats_path(2147483647), "/stats?sid=2147483647&json=1");
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
  // addresses.
  EXPECT_STREQ(radio::kIcecastStatusPath, "/status-json.xsl");
}

// Figures come back only when the whole body parses as one object, the stream status is the number
// 1 and both counts are plain integers from 0 to 1000000000. One bad field discards both counts,
// so a good current count is never returned with a missing peak.
TEST(ListenerStatsReply, DnasStats)
{
  struct Case {
    const char *name;
    std::string body;
    // std::nullopt means no usable figures, which differs from figures(0, 0): a running stream
    // that nobody hears.
    std::optional<ListenerFigures> expected;
  };
  // Fields the reader has to pass over. The text has no opening or closing brace, so the row that
  // uses it supplies both.
  const std::string rest = R"("maxlisteners":100,"uniquelisteners":3,"servertitle":"局","songtitle":"a - b")";
  // The oversized counts guard against wrapping: 4294967299 is 2^32 + 3, so cutting it to 32 bits
  // would give a believable 3. The rows with -0, 3.0 and 5e0 have whole values and are refused for
  // the way they are written.
  const Case cases[] = {
      {"typical", R"({"currentlisteners":3,"peaklisteners":5,"streamstatus":1,)" + rest + "}", figures(3, 5)},
      {"white space and order", " {\n \"streamstatus\" : 1 , \"peaklisteners\":0,\"currentlisteners\":0 }\n",
       figures(0, 0)},
      {"largest believed", R"({"currentlisteners":1000000000,"peaklisteners":1000000000,"streamstatus":1})",
       figures(1000000000, 1000000000)},
      {"stream down", R"({"currentlisteners":0,"peaklisteners":5,"streamstatus":0})", std::nullopt},
      {"status missing", R"({"currentlisteners":3,"peaklisteners":5})", std::nullopt},
      {"status as text", R"({"currentlisteners":3,"peaklisteners":5,"streamstatus":"1"})", std::nullopt},
      {"peak missing", R"({"currentlisteners":3,"streamstatus":1})", std::nullopt},
      {"too large", R"({"currentlisteners":1000000001,"peaklisteners":5,"streamstatus":1})", std::nullopt},
      {"beyond 32 bits", R"({"currentlisteners":4294967299,"peaklisteners":5,"streamstatus":1})", std::nullopt},
      {"beyond 64 bits", R"({"currentlisteners":3,"peaklisteners":99999999999999999999999,"streamstatus":1})",
       std::nullopt},
      {"negative", R"({"currentlisteners":-1,"peaklisteners":5,"streamstatus":1})", std::nullopt},
      {"minus zero", R"({"currentlisteners":-0,"peaklisteners":5,"streamstatus":1})", std::nullopt},
      {"fraction", R"({"currentlisteners":3.0,"peaklisteners":5,"streamstatus":1})", std::nullopt},
      {"exponent", R"({"currentlisteners":3,"peaklisteners":5e0,"streamstatus":1})", std::nullopt},
      {"as text", R"({"currentlisteners":"3","peaklisteners":5,"streamstatus":1})", std::nullopt},
      {"boolean", R"({"currentlisteners":true,"peaklisteners":5,"streamstatus":1})", std::nullopt},
      {"an array", R"([{"currentlisteners":3,"peaklisteners":5,"streamstatus":1}])", std::nullopt},
      {"cut short", R"({"currentlisteners":3,"peaklisteners":5,"streamstatus":1)", std::nullopt},
      {"trailing bytes", R"({"currentlisteners":3,"peaklisteners":5,"streamstatus":1}x)", std::nullopt},
      {"xml", "<?xml version=\"1.0\"?><SHOUTCASTSERVER><CURRENTLISTENERS>3</CURRENTLISTENERS>", std::nullopt},
      {"html", "<html><body>404 Not Found</body></html>", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A non-fatal check, so a failing row does not hide the rows after it; the trace above names
    // the row.
    EXPECT_EQ(radio::read_dnas_stats(c.body), c.expected);
  }
}

// The arguments are pasted in as raw JSON, so a caller that wants a string must bring its own
// quotes: "3" in quotes makes a count of the wrong type, a bare -3 a negative number. The peak
// stands before the listeners in the object, the reverse of the parameter order.
std::string icecast_source(const std::string &name, const std::string &listeners, const std::string &peak)
{
  return R"({"audio_info":"bitrate=192","genre":"various","listener_peak":)" + peak + R"(,"listeners":)" + listeners +
         R"(,"listenurl":"http://127.0.0.1:8000/stream","server_name":)" + name +
         R"(,"server_type":"audio/mpeg","stream_start":"Mon, 14 Dec 2026 20:00:00 +0000","title":"a - b"})";
}

// `sources` is raw JSON too: a single object, an array of them, or a bare value for the malformed
// row. The two closing braces end icestats and the outer object.
std::string icecast_status(const std::string &sources)
{
  return R"({"icestats":{"admin":"test@localhost","host":"127.0.0.1","location":"here","server_id":"Icecast 2.4.4",)"
         R"("server_start":"Mon, 14 Dec 2026 19:00:00 +0000","source":)" +
         sources + "}}";
}

// Figures are given only when exactly one source carries the station's name, either as it is or in
// its ISO-8859-1 reading. A lone source under another name is not assumed to be ours, and two
// matches are ambiguous even when one is in each form.
TEST(ListenerStatsReply, IcecastStatusTakesOurSourceOnlyWhenItCanBeToldApart)
{
  struct Case {
    const char *name;
    std::string body;
    std::optional<ListenerFigures> expected;
    // Rows that give only three values get this station name.
    std::string station = "夜の局";
  };
  // The sources carry different pairs (3 and 5, 7 and 9, 4 and 6), so the figures returned show
  // which source was picked.
  const std::string ours = icecast_source(R"("夜の局")", "3", "5");
  const std::string other = icecast_source(R"("Other")", "7", "9");
  // Our name as a stock Icecast keeps it for an MP3 mount: the UTF-8 bytes read as ISO-8859-1.
  const std::string ours_as_latin1 =
      icecast_source(R"("\u00e5\u00a4\u009c\u00e3\u0081\u00ae\u00e5\u00b1\u0080")", "4", "6");
  // Both counts are valid here, so only the missing name can be the reason for refusing it.
  const std::string nameless = R"({"listeners":1,"listener_peak":1})";
  const std::string empty_name = icecast_source(R"("")", "2", "2");
  const Case cases[] = {
      {"one source", icecast_status(ours), figures(3, 5)},
      {"one source by another name (ours hidden)", icecast_status(other), std::nullopt},
      {"one source in an array", icecast_status("[" + ours + "]"), figures(3, 5)},
      {"ours among others", icecast_status("[" + other + "," + ours + "," + other + "]"), figures(3, 5)},
      {"ours read as ISO-8859-1, alone", icecast_status(ours_as_latin1), figures(4, 6)},
      {"ours read as ISO-8859-1, among others", icecast_status("[" + other + "," + ours_as_latin1 + "]"),
       figures(4, 6)},
      {"ours in both forms", icecast_status("[" + ours + "," + ours_as_latin1 + "]"), std::nullopt},
      {"ASCII name", icecast_status("[" + other + "," + icecast_source(R"("Night")", "8", "8") + "]"), figures(8, 8),
       "Night"},
      {"two by our name", icecast_status("[" + ours + "," + ours + "]"), std::nullopt},
      {"none by our name", icecast_status("[" + other + "," + other + "]"), std::nullopt},
      {"names missing", icecast_status("[" + nameless + "," + nameless + "]"), std::nullopt},
      {"no name of ours, one nameless source", icecast_status(nameless), std::nullopt, ""},
      {"no name of ours, one source with an empty name", icecast_status("[" + empty_name + "," + other + "]"),
       std::nullopt, ""},
      {"no source", R"({"icestats":{"admin":"a","host":"h"}})", std::nullopt},
      {"empty array", icecast_status("[]"), std::nullopt},
      {"huge count", icecast_status(icecast_source(R"("夜の局")", "123456789012345678901234567890", "5")),
       std::nullopt},
      {"negative count", icecast_status(icecast_source(R"("夜の局")", "-3", "5")), std::nullopt},
      {"fractional peak", icecast_status(icecast_source(R"("夜の局")", "3", "5.5")), std::nullopt},
      {"count as text", icecast_status(icecast_source(R"("夜の局")", R"("3")", "5")), std::nullopt},
      {"not JSON", "{\"icestats\":{\"source\":" + ours, std::nullopt},
      {"source not an object", icecast_status("3"), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(radio::read_icecast_status(c.body, c.station), c.expected);
  }
}

} // namespace
