// SPDX-License-Identifier: GPL-2.0-or-later
// The pure pieces of a title update: the exact path (encoding, password choice, Stream ID) and
// how a server's reply is judged. Also built natively under the sanitizers.
#include "shoutcast/metadata_update.h"

#include "net/endpoint.h"
#include "net/http_request.h"
#include "net/percent_encoding.h"
#include "net/title_fit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Shared by the rows where a 200 reply hides a refusal. The text is compared whole, so a change of
// wording has to be made here too.
const char *const kRefused = "SHOUTcastが更新を拒否しました。更新用パスワード・SIDを確認してください。";

// Each row compares the whole path, so the parameter order (sid, mode, pass, song) and the
// upper-case hex digits are fixed along with the encoding.
TEST(UpdatePath, EncodesEveryValueAndPicksThePassword)
{
  struct Case {
    const char *name;
    int sid;
    // With an empty metadata_password the path carries password; otherwise metadata_password
    // replaces it, as "meta" replaces "hackme" in the second row.
    std::string password, metadata_password, title;
    std::string expected;
  };
  // A space becomes %20, not a plus, and a raw & would end the value early: unencoded, the
  // password "a&song=x #:/" would add a song parameter of its own.
  const Case cases[] = {
      {"stream password, spaces and ampersand", 1, "hackme", "", "A & B",
       "/admin.cgi?sid=1&mode=updinfo&pass=hackme&song=A%20%26%20B"},
      {"metadata password wins when set", 1, "hackme", "meta", "x", "/admin.cgi?sid=1&mode=updinfo&pass=meta&song=x"},
      {"Stream ID in plain decimal", 2147483647, "p", "", "x", "/admin.cgi?sid=2147483647&mode=updinfo&pass=p&song=x"},
      {"hash, plus, percent, question mark", 1, "p", "",
       "#1+2%?=", "/admin.cgi?sid=1&mode=updinfo&pass=p&song=%231%2B2%25%3F%3D"},
      {"CR LF cannot start a header", 1, "p", "", "a\r\nX-Evil: 1",
       "/admin.cgi?sid=1&mode=updinfo&pass=p&song=a%0D%0AX-Evil%3A%201"},
      {"Japanese, byte by byte", 1, "p", "", "夜明け",
       "/admin.cgi?sid=1&mode=updinfo&pass=p&song=%E5%A4%9C%E6%98%8E%E3%81%91"},
      {"password with separators", 1, "a&song=x #:/", "", "t",
       "/admin.cgi?sid=1&mode=updinfo&pass=a%26song%3Dx%20%23%3A%2F&song=t"},
      {"unreserved bytes stay", 1, "Az09-._~", "", "Az09-._~",
       "/admin.cgi?sid=1&mode=updinfo&pass=Az09-._~&song=Az09-._~"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for every row, so no password or sid carries over to the next.
    radio::Settings settings;
    settings.sid = c.sid;
    settings.password = c.password;
    settings.metadata_password = c.metadata_password;
    EXPECT_EQ(radio::build_update_path(settings, c.title), c.expected);
  }
}

// Icecast's /admin.cgi, like its own title path, never answers a request whose head passes 4095
// bytes: the longest titles (2048 bytes of kana, three times as long encoded) are cut at a
// character and marked, with a long password and host too; a title that fits goes as it is.
TEST(UpdatePath, FitsTheRequestLimitOfTheServer)
{
  std::string kana;
  while (kana.size() + 3 <= 2046)
    kana += "あ";
  const std::string ellipsis = radio::percent_encode("…");
  const radio::Endpoint endpoints[] = {radio::make_endpoint("127.0.0.1", 8000),
                                       radio::make_endpoint(std::string(253, 'h'), 65535)};
  for (const std::string &password : {std::string("p"), std::string(512, 'p')}) {
    for (const radio::Endpoint &endpoint : endpoints) {
      for (const std::string &title : {kana + "ab", "x" + kana + "🎵"}) {
        radio::Settings settings;
        settings.password = password;
        const std::string path = radio::build_fitting_update_path(settings, endpoint, title);
        const size_t request = radio::build_http_request(endpoint, "GET", path, std::string()).size();
        EXPECT_LE(request, radio::kMaxRequestHeadBytes);
        // Cut no more than needed: one more character (12 bytes encoded at most) would not fit.
        EXPECT_GT(request + 12, radio::kMaxRequestHeadBytes);
        const std::string song = path.substr(path.find("&song=") + 6);
        ASSERT_GT(song.size(), ellipsis.size());
        EXPECT_EQ(song.substr(song.size() - ellipsis.size()), ellipsis);
        const std::string kept = song.substr(0, song.size() - ellipsis.size());
        const std::string whole = radio::percent_encode(title);
        EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << "not the title's start";
        // At a character: what follows the kept part starts a character (not a 10xxxxxx byte).
        const int next = std::stoi(whole.substr(kept.size() + 1, 2), nullptr, 16);
        EXPECT_NE(next & 0xC0, 0x80);
      }
    }
  }
  radio::Settings settings;
  const std::string short_title = "潮騒 - A&B 🎵";
  EXPECT_EQ(radio::build_fitting_update_path(settings, endpoints[0], short_title),
            radio::build_update_path(settings, short_title));
}

// A 200 is judged by its body, while the other statuses here give a message with their number,
// even with an empty body as in the 403 row.
TEST(UpdateReply, RefusalsAndErrorsAreRecognisedInAnyCase)
{
  struct Case {
    const char *name;
    int status;
    std::string body;
    std::string message; // "" for success
  };
  // A 200 needs no success text: an empty body passes, and only the refusal words turn it into a
  // failure.
  const Case cases[] = {
      {"empty body", 200, "", ""},
      {"Icecast's success page", 200, "<html><body>Metadata update successful</body></html>", ""},
      {"DNAS success text", 200, "OK", ""},
      {"invalid password", 200, "Invalid Password", kRefused},
      {"unauthorized, upper case", 200, "<b>UNAUTHORIZED</b>", kRefused},
      {"invalid stream", 200, "invalid Stream id", kRefused},
      {"error anywhere", 200, "some ErRoR happened", kRefused},
      {"401", 401, "You need to authenticate", "HTTP 401：接続先・認証・サーバー設定を確認してください。"},
      {"403 with a harmless body", 403, "", "HTTP 403：接続先・認証・サーバー設定を確認してください。"},
      {"404", 404, "Not found", "HTTP 404：接続先・認証・サーバー設定を確認してください。"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty unless the check throws, which is what the success rows expect.
    std::string message;
    try {
      // Failure is reported only by exception. One not derived from std::runtime_error would leave
      // the loop and fail the test with the later rows unchecked.
      radio::check_update_reply(radio::HttpReply{c.status, c.body});
    } catch (const std::runtime_error &e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
  }
}

} // namespace
