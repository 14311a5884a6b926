// SPDX-License-Identifier: GPL-2.0-or-later
// Our source's listener figures in Icecast's /status-json.xsl, found by the mount of its listen
// URL alone; and the check of a title update's reply.

#include "icecast/icecast_status.h"
#include "icecast/icecast_texts.h"

#include "case_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

using radio::ListenerFigures;

// Feeds hand-built JSON to the status parser and compares what it returns. source() writes one
// source object and status() wraps it, or a bracketed list of them, in the outer document; a row
// of kStatus pairs such a body with a mount and the expected figures, and the parameterised test
// runs once per row. Two separate tests give literal inputs to the URL path helper and the title
// reply check. Arguments are pasted in unescaped, so a quote or backslash in one would break the
// JSON.
std::string source(const std::string &listenurl, int listeners, int peak, const std::string &name = "潮騒FM")
{
  return R"({"listenurl":")" + listenurl + R"(","listeners":)" + std::to_string(listeners) + R"(,"listener_peak":)" +
         std::to_string(peak) + R"(,"server_name":")" + name + R"("})";
}

std::string status(const std::string &sources)
{
  return R"({"icestats":{"admin":"x","host":"127.0.0.1","source":)" + sources + "}}";
}

// An expected nullopt means no figures at all, which differs from ListenerFigures{0, 1}, where
// nobody is listening now but the mount was found.
struct StatusCase {
  const char *name;
  std::string body;
  std::string mount;
  std::optional<ListenerFigures> expected;
};

// The whole path must match: /live2, /live.mp3 and /live?x all begin with /live and still don't
// count. Two sources on the mount give nullopt, not a sum or the first one. Junk array entries are
// skipped, but a bad count in our own entry, such as -1, 1.5 or 1000000001, yields nothing.
const StatusCase kStatus[] = {
    {"one_source_object", status(source("http://127.0.0.1:8000/live", 3, 5)), "/live", ListenerFigures{3, 5}},
    {"ours_among_others",
     status("[" + source("http://127.0.0.1:8000/other", 7, 9) + "," + source("http://127.0.0.1:8000/live", 2, 4) + "]"),
     "/live", ListenerFigures{2, 4}},
    {"same_station_name_elsewhere_not_counted",
     status("[" + source("http://127.0.0.1:8000/live2", 7, 9) + "," + source("http://127.0.0.1:8000/live", 0, 1) + "]"),
     "/live", ListenerFigures{0, 1}},
    {"only_another_mount", status(source("http://127.0.0.1:8000/other", 7, 9)), "/live", std::nullopt},
    {"prefix_is_not_the_mount", status(source("http://127.0.0.1:8000/live.mp3", 7, 9)), "/live", std::nullopt},
    {"mount_with_query_is_not_ours", status(source("http://h:1/live?x", 7, 9)), "/live", std::nullopt},
    {"two_sources_on_our_mount",
     status("[" + source("http://a:1/live", 1, 1) + "," + source("http://b:2/live", 2, 2) + "]"), "/live",
     std::nullopt},
    {"no_sources", R"({"icestats":{"admin":"x"}})", "/live", std::nullopt},
    {"listeners_missing", status(R"({"listenurl":"http://h:1/live","listener_peak":1})"), "/live", std::nullopt},
    {"listeners_negative", status(R"({"listenurl":"http://h:1/live","listeners":-1,"listener_peak":1})"), "/live",
     std::nullopt},
    {"listeners_fraction", status(R"({"listenurl":"http://h:1/live","listeners":1.5,"listener_peak":1})"), "/live",
     std::nullopt},
    {"listeners_too_many", status(source("http://h:1/live", 1000000001, 1000000001)), "/live", std::nullopt},
    {"listenurl_not_text", status(R"({"listenurl":5,"listeners":1,"listener_peak":1})"), "/live", std::nullopt},
    {"array_with_junk", status("[5, null, " + source("http://h:1/live", 4, 4) + "]"), "/live", ListenerFigures{4, 4}},
    {"not_json", "<html>", "/live", std::nullopt},
    {"empty", "", "/live", std::nullopt},
};

class IcecastStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(IcecastStatusTest, FindsOurMountOnly)
{
  const StatusCase &c = GetParam();
  EXPECT_EQ(radio::read_icecast_mount_figures(c.body, c.mount), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, IcecastStatusTest, ::testing::ValuesIn(kStatus), testing_support::CaseName());

TEST(IcecastStatus, ListenUrlPath)
{
  // The path starts at the first slash after the host and port, so the colons inside [::1] don't
  // matter. Without a scheme or a path the result is empty, even for "/live" itself.
  EXPECT_EQ(radio::listen_url_path("http://127.0.0.1:8000/live"), "/live");
  EXPECT_EQ(radio::listen_url_path("https://[::1]:8443/a/b"), "/a/b");
  EXPECT_EQ(radio::listen_url_path("http://host"), "");
  EXPECT_EQ(radio::listen_url_path("/live"), "");
}

TEST(IcecastStatus, TitleReply)
{
  const std::string ok = "<?xml version=\"1.0\"?>\n<iceresponse><message>Metadata update successful</message>"
                         "<return>1</return></iceresponse>\n";
  EXPECT_NO_THROW(radio::require_icecast_title_accepted({200, ok}));
  try {
    // Status 200 alone is not acceptance: the body decides here, and this one lacks the success
    // message and return value.
    radio::require_icecast_title_accepted({200, "<iceresponse><message>No such mount</message></iceresponse>"});
    // Reached only if nothing was thrown; without it a wrongly accepted reply would pass, as the
    // catch block would never run.
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(e.what(), radio::text(radio::icecast_text::kTitleRefused));
  }
  try {
    radio::require_icecast_title_accepted({401, "You need to authenticate"});
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error &e) {
    // The std::string makes this compare characters; two char pointers would be compared by
    // address.
    EXPECT_EQ(std::string(e.what()), "HTTP 401：接続先・認証・サーバー設定を確認してください。");
  }
}

} // namespace
