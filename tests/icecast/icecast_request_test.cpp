// SPDX-License-Identifier: GPL-2.0-or-later
// The Icecast server record's checks and the exact bytes of the source, title and status
// requests.

#include "tidecall_version.h"
#include "icecast/icecast_request.h"
#include "icecast/icecast_target.h"
#include "icecast/icecast_texts.h"
#include "worded.h"
#include "net/base64.h"

#include "case_name.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

radio::IcecastTarget sample()
{
  radio::IcecastTarget target;
  target.host = "127.0.0.1";
  target.port = 8000;
  target.mount = "/live";
  target.user = "";
  target.password = "hack:me";
  target.station = "潮騒FM";
  target.url = "https://example.jp/";
  target.bitrate = 192;
  return target;
}

TEST(Base64, Rfc4648Vectors)
{
  const std::vector<std::pair<std::string, std::string>> vectors = {{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foob", "Zm9vYg=="},
                                                                    {"fooba", "Zm9vYmE="},
                                                                    {"foobar", "Zm9vYmFy"},
                                                                    {"\xff\xfe\x80", "//6A"}};
  for (const auto &[plain, encoded] : vectors)
    EXPECT_EQ(radio::base64_encode(plain), encoded) << plain;
}

TEST(IcecastRequest, PutCarriesEveryFieldInOrder)
{
  EXPECT_EQ(radio::build_icecast_put(sample()),
            "PUT /live HTTP/1.1\r\n"
            "Host: 127.0.0.1:8000\r\n"
            "Authorization: Basic c291cmNlOmhhY2s6bWU=\r\n"
            "User-Agent: Tidecall/" TIDECALL_VERSION "\r\n"
            "Content-Type: audio/mpeg\r\n"
            "ice-name: 潮騒FM\r\n"
            "ice-url: https://example.jp/\r\n"
            "ice-public: 0\r\n"
            "ice-audio-info: ice-bitrate=192;ice-channels=2;ice-samplerate=44100\r\n"
            "Expect: 100-continue\r\n"
            "\r\n");
}

TEST(IcecastRequest, LegacySourceFormHasNoExpect)
{
  radio::IcecastTarget target = sample();
  target.user = "dj";
  target.password = "pw";
  target.bitrate = 320;
  target.host = "::1";
  EXPECT_EQ(radio::build_icecast_source(target),
            "SOURCE /live HTTP/1.0\r\n"
            "Host: [::1]:8000\r\n"
            "Authorization: Basic ZGo6cHc=\r\n"
            "User-Agent: Tidecall/" TIDECALL_VERSION "\r\n"
            "Content-Type: audio/mpeg\r\n"
            "ice-name: 潮騒FM\r\n"
            "ice-url: https://example.jp/\r\n"
            "ice-public: 0\r\n"
            "ice-audio-info: ice-bitrate=320;ice-channels=2;ice-samplerate=44100\r\n"
            "\r\n");
}

TEST(IcecastRequest, TitleUpdateSaysItsCharsetAndCarriesTheSourceCredentials)
{
  const radio::IcecastTarget target = sample();
  const std::string path = radio::build_icecast_metadata_path(target, "潮騒 - A&B 🎵");
  EXPECT_EQ(path, "/admin/metadata?mount=%2Flive&mode=updinfo&song=%E6%BD%AE%E9%A8%92%20-%20A%26B%20%F0%9F%8E%B5"
                  "&charset=UTF-8");
  EXPECT_EQ(radio::build_icecast_get(target, path, true), "GET " + path +
                                                              " HTTP/1.1\r\n"
                                                              "Host: 127.0.0.1:8000\r\n"
                                                              "Authorization: Basic c291cmNlOmhhY2s6bWU=\r\n"
                                                              "User-Agent: Tidecall/" TIDECALL_VERSION "\r\n"
                                                              "Connection: close\r\n"
                                                              "\r\n");
  EXPECT_EQ(radio::build_icecast_get(target, "/status-json.xsl", false), "GET /status-json.xsl HTTP/1.1\r\n"
                                                                         "Host: 127.0.0.1:8000\r\n"
                                                                         "User-Agent: Tidecall/" TIDECALL_VERSION "\r\n"
                                                                         "Connection: close\r\n"
                                                                         "\r\n");
}

std::string percent_decoded(const std::string &encoded)
{
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      out += char(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += encoded[i];
    }
  }
  return out;
}

// Icecast 2.4 never answers a request whose head passes 4095 bytes: the longest titles (2048
// bytes of kana become three times as long encoded) are cut at a character and marked, with the
// longest mount and credentials too; a title that fits goes as it is.
TEST(IcecastRequest, TitleUpdateFitsIcecastsRequestLimit)
{
  radio::IcecastTarget longest = sample();
  longest.mount = "/" + std::string(254, 'm');
  longest.user = std::string(255, 'u');
  longest.password = std::string(512, 'p');
  std::string kana;
  while (kana.size() + 3 <= 2046)
    kana += "あ";
  const std::string mixed = kana + "ab";      // the cut falls between characters of three bytes
  const std::string emoji = "x" + kana + "🎵"; // and here inside the run, past a four-byte one
  for (const radio::IcecastTarget &target : {sample(), longest}) {
    for (const std::string &title : {mixed, emoji}) {
      const std::string request = radio::build_icecast_title_request(target, title);
      EXPECT_LE(request.size(), radio::kIcecastMaxHeadBytes);
      const size_t song = request.find("&song=") + 6;
      const std::string sent = percent_decoded(request.substr(song, request.find("&charset=") - song));
      ASSERT_GT(sent.size(), 3u);
      EXPECT_EQ(sent.substr(sent.size() - 3), "…");
      const std::string kept = sent.substr(0, sent.size() - 3);
      EXPECT_EQ(title.compare(0, kept.size(), kept), 0) << "not the title's start";
      // Cut no more than needed: one more character (12 bytes encoded at most) would not fit.
      EXPECT_GT(request.size() + 12, radio::kIcecastMaxHeadBytes);
    }
  }
  const std::string short_title = "潮騒 - A&B 🎵";
  EXPECT_EQ(radio::build_icecast_title_request(sample(), short_title),
            radio::build_icecast_get(sample(), radio::build_icecast_metadata_path(sample(), short_title), true));
}

struct TargetCase {
  const char *name;
  std::string mount;
  std::string user;
  std::string password;
  const char *error;          // nullptr: accepted
  std::string station = "局"; // ice-name
};

class IcecastTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(IcecastTargetTest, ValidatesMountUserAndPassword)
{
  const TargetCase &c = GetParam();
  radio::IcecastTarget target = sample();
  target.mount = c.mount;
  target.user = c.user;
  target.password = c.password;
  target.station = c.station;
  if (!c.error) {
    EXPECT_NO_THROW(target.validate());
    return;
  }
  try {
    radio::build_icecast_put(target);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(e.what(), testing_support::worded(c.error));
    EXPECT_EQ(std::string(e.what()).find(c.password.empty() ? "\x01" : c.password), std::string::npos);
  }
}

namespace text = radio::icecast_text;
const std::string k255(254, 'a');

const TargetCase kTargets[] = {
    {"plain", "/live", "source", "pw", nullptr},
    {"nested_mount_and_symbols", "/a/b-c_d.mp3~+&=", "dj", "p:w:#1", nullptr},
    {"longest_mount", "/" + k255, "", "pw", nullptr},
    {"mount_too_long", "/" + k255 + "a", "", "pw", text::kMountBadText},
    {"mount_without_slash", "live", "", "pw", text::kMountWithoutSlash},
    {"mount_empty", "", "", "pw", text::kMountWithoutSlash},
    {"mount_with_space", "/my live", "", "pw", text::kMountBadText},
    {"mount_with_query", "/live?x=1", "", "pw", text::kMountBadText},
    {"mount_with_hash", "/live#1", "", "pw", text::kMountBadText},
    {"mount_with_percent", "/live%20", "", "pw", text::kMountBadText},
    {"mount_with_cr_lf", "/live\r\nX: y", "", "pw", text::kMountBadText},
    {"mount_japanese", "/潮騒", "", "pw", text::kMountBadText},
    {"user_with_colon", "/live", "a:b", "pw", text::kUserBadText},
    {"user_with_newline", "/live", "a\nb", "pw", text::kUserBadText},
    {"password_empty", "/live", "", "", text::kPasswordBad},
    {"password_with_newline", "/live", "", "pw\r\nX", text::kPasswordBad},
    {"password_too_long", "/live", "", std::string(513, 'p'), text::kPasswordBad},
    {"station_with_line_break", "/live", "", "pw", text::kStationBadText, "FM\r\nice-public: 1"},
    {"station_too_long", "/live", "", "pw", text::kStationBadText, std::string(513, 's')},
};

INSTANTIATE_TEST_SUITE_P(Rows, IcecastTargetTest, ::testing::ValuesIn(kTargets), testing_support::CaseName());

TEST(IcecastTarget, EmptyUserMeansSource)
{
  radio::IcecastTarget target = sample();
  EXPECT_EQ(target.effective_user(), "source");
  target.user = "dj";
  EXPECT_EQ(target.effective_user(), "dj");
  EXPECT_EQ(radio::IcecastTarget{}.user, "source");
}

} // namespace
