// SPDX-License-Identifier: GPL-2.0-or-later
// Track → title: one table of tracks, each with the title it gives or the error it raises.
#include "nowplaying/track_title.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Feeds JSON tracks to radio::track_title and compares the title or the error message with a
// table. Each row is parsed, passed through error_of, which turns a raised error into its text,
// and checked under the row's name. Too long a title and a forbidden character share this one
// message.
const std::string kBadTitle = "曲名が長すぎるか、使用できない文字を含みます。";

// When both title and error are empty, the track must give an empty title without raising.
struct TitleCase {
  std::string name;
  std::string track_json;
  std::string title; // expected result when `error` is empty
  std::string error;
};

// Always writes both members, so an empty artist here is present but blank, unlike a row that
// leaves it out.
std::string track(const std::string &artist, const std::string &title)
{
  return radio::Json(radio::Json::object{{"artist", artist}, {"title", title}}).dump();
}

// Gives "" when nothing was raised. On an error `title` keeps its earlier value; exceptions other
// than std::runtime_error pass through and fail the test.
std::string error_of(const radio::Json &value, std::string &title)
{
  try {
    title = radio::track_title(value);
  } catch (const std::runtime_error &e) {
    return e.what();
  }
  return "";
}

TEST(TrackTitle, Cases)
{
  const std::string t2048(2048, 't');
  const std::vector<TitleCase> cases = {
      {"artist and title trimmed", R"({"artist":"  A ","title":" T\n"})", "A - T", ""},
      {"title alone", R"({"title":"T"})", "T", ""},
      {"artist alone gives nothing", R"({"artist":"A"})", "", ""},
      {"artist that is a number counts as missing", R"({"artist":5,"title":"T"})", "T", ""},
      {"title that is a number gives nothing", R"({"artist":"A","title":7})", "", ""},
      {"title of blanks gives nothing", R"({"artist":"A","title":" \t\r\n"})", "", ""},
      {"other members ignored", R"({"album":"X","title":"T","artist":"A","duration":3})", "A - T", ""},
      {"inner tab raises", R"({"title":"two\twords"})", "", kBadTitle},
      {"inner line feed in the artist raises", R"({"artist":"A\nB","title":"T"})", "", kBadTitle},
      {"NUL raises", R"({"title":"a\u0000b"})", "", kBadTitle},
      {"DEL raises", "{\"title\":\"a\x7f\"}", "", kBadTitle},
      {"control byte in an empty-titled track is never looked at", R"({"artist":"\u0001","title":""})", "", ""},
      {"2048 bytes accepted", track("", t2048), t2048, ""},
      {"2049 bytes raise", track("", t2048 + "t"), "", kBadTitle},
      {"2048 bytes after joining accepted", track(std::string(1000, 'a'), std::string(1045, 't')),
       std::string(1000, 'a') + " - " + std::string(1045, 't'), ""},
      {"joined length 2049 raises", track(std::string(1000, 'a'), std::string(1046, 't')), "", kBadTitle},
      {"length counted after trimming", track("  ", " " + t2048 + " "), t2048, ""},
      {"Japanese passes unchanged", track("アーティスト", "曲名 ♪"), "アーティスト - 曲名 ♪", ""},
      {"array gives nothing", R"([{"title":"T"}])", "", ""},
      {"string gives nothing", R"("T")", "", ""},
      {"null gives nothing", "null", "", ""},
  };
  for (const TitleCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A value no row expects, so a title that was never assigned cannot pass for an empty one.
    std::string title = "unset";
    EXPECT_EQ(error_of(radio::parse_json(c.track_json), title), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(title, c.title);
    }
  }
}

} // namespace
