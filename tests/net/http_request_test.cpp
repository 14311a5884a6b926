// SPDX-License-Identifier: GPL-2.0-or-later
// Endpoint checks, query encoding, the status check and the exact request
// bytes put on the wire.

#include "tidecall_version.h"
#include "net/endpoint.h"
#include "net/http_request.h"
#include "net/http_status_check.h"
#include "net/percent_encoding.h"

#include "case_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace {

// Checks the steps that turn a host, a port and a title into request text and then judge the
// reply's status. Each test calls the function directly and compares its result or exception text,
// so no peer is set up here. Most inputs sit in tables of named cases, which gtest expands into
// one test per row. The last test joins two steps: a host parsed by make_endpoint goes into
// build_http_request, which has to undo the bracket removal. The constant below is the one message
// expected for a refused host and a refused port alike.
const std::string kBadEndpoint = "Now Playingの接続先が不正です。";

// --- make_endpoint ---------------------------------------------------------

struct EndpointCase {
  // Written by PrintTo when gtest prints a case. Kept to ASCII letters and digits, the characters
  // gtest accepts in a test name besides the underscore.
  std::string name;
  std::string host;
  // An int, so out-of-range values reach make_endpoint unchanged. In 16 unsigned bits 65536 would
  // wrap to 0, and -1 to 65535, which is a valid port.
  int port;
  bool accepted;
  std::string expected_host; // when accepted
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the same namespace
// as the struct. Without it gtest would print a case as a dump of its raw bytes.
void PrintTo(const EndpointCase &c, std::ostream *os)
{
  *os << c.name;
}

class MakeEndpointTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(MakeEndpointTest, AcceptsOrRefuses)
{
  const EndpointCase &c = GetParam();
  if (c.accepted) {
    const radio::Endpoint endpoint = radio::make_endpoint(c.host, c.port);
    // Differs from the input just where a pair of brackets was removed: "[::1]" is stored as
    // "::1".
    EXPECT_EQ(endpoint.host, c.expected_host);
    EXPECT_EQ(endpoint.port, c.port);
  } else {
    try {
      radio::make_endpoint(c.host, c.port);
      // Reached when make_endpoint returned instead of throwing. Without this line a wrongly
      // accepted host would pass, since no other check runs on that path.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(std::string(e.what()), kBadEndpoint);
    }
  }
}

EndpointCase ok(std::string name, std::string host, int port, std::string expected)
{
  return {std::move(name), std::move(host), port, true, std::move(expected)};
}

EndpointCase refused(std::string name, std::string host, int port)
{
  // The expected host stays empty because the test reads it on the accepted branch only.
  return {std::move(name), std::move(host), port, false, ""};
}

// Limits are tested from both sides: 253 host bytes pass and 254 fail, ports 1 and 65535 pass, 0
// and 65536 fail. Length counts before the brackets come off: "[" + 252 bytes + "]" makes 254 and
// is refused, though 252 would remain. Brackets go only as a pair, so "[::1" keeps its single one.
// Bytes from 0x80 up pass, while 0x1F, 0x7F and the space are refused. The Nul case passes its
// length, 5, because a plain literal would end at "ho" and look like a valid host.
INSTANTIATE_TEST_SUITE_P(
    Hosts, MakeEndpointTest,
    ::testing::Values(ok("Ipv4", "127.0.0.1", 9000, "127.0.0.1"), ok("Name", "localhost", 80, "localhost"),
                      ok("BracketedIpv6", "[::1]", 9000, "::1"), refused("EmptyBrackets", "[]", 9000),
                      ok("BareIpv6", "::1", 9000, "::1"), ok("OnlyOpeningBracketKept", "[::1", 9000, "[::1"),
                      ok("Utf8Name", "ラジオ.example", 8000, "ラジオ.example"),
                      ok("HighBytes", "\x80\xFF", 8000, "\x80\xFF"),
                      ok("Host253Bytes", std::string(253, 'h'), 8000, std::string(253, 'h')), ok("Port1", "h", 1, "h"),
                      ok("Port65535", "h", 65535, "h"), refused("Host254Bytes", std::string(254, 'h'), 8000),
                      refused("BracketedHost254Bytes", "[" + std::string(252, 'h') + "]", 8000),
                      refused("EmptyHost", "", 8000), refused("Space", "a b", 8000), refused("Slash", "host/x", 8000),
                      refused("Scheme", "http://host", 8000), refused("Backslash", "host\\x", 8000),
                      refused("Hash", "host#1", 8000), refused("Question", "host?x", 8000),
                      refused("AtSign", "user@host", 8000), refused("Tab", "host\tx", 8000),
                      refused("Del", "host\x7F", 8000), refused("ControlByte", "host\x1F", 8000),
                      refused("Newline", "host\n", 8000), refused("Nul", std::string("ho\0st", 5), 8000),
                      refused("Port0", "h", 0), refused("Port65536", "h", 65536), refused("NegativePort", "h", -1)),
    testing_support::CaseName());

// --- percent_encode --------------------------------------------------------

struct EncodeCase {
  std::string name;
  // Raw bytes, not characters: the function is given no character set and may meet a NUL or
  // invalid UTF-8.
  std::string input;
  std::string encoded;
};

void PrintTo(const EncodeCase &c, std::ostream *os)
{
  *os << c.name;
}

class PercentEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, EncodesEachByte)
{
  EXPECT_EQ(radio::percent_encode(GetParam().input), GetParam().encoded);
}

// Letters, digits and - . _ ~ stay as they are; other bytes become % and two upper-case hex
// digits, so the three bytes of 曲 give %E6%9B%B2. A space becomes %20 and a literal + becomes %2B,
// so a server that reads + as a space still gets the title right. ExtremeBytes passes its length,
// 4, or the leading NUL would leave an empty string; its 0x80 and 0xFF would expose a signed char
// widened to more than two hex digits.
INSTANTIATE_TEST_SUITE_P(Values, PercentEncodeTest,
                         ::testing::Values(EncodeCase{"SpaceSlashUtf8", "a b/ä~", "a%20b%2F%C3%A4~"},
                                           EncodeCase{"Ampersand", "Rock & Roll", "Rock%20%26%20Roll"},
                                           EncodeCase{"Unreserved", "AZaz09-._~", "AZaz09-._~"},
                                           EncodeCase{"Empty", "", ""},
                                           EncodeCase{"QuerySyntax", "+=?&#%:", "%2B%3D%3F%26%23%25%3A"},
                                           EncodeCase{"ExtremeBytes", std::string("\0\x7F\x80\xFF", 4), "%00%7F%80%FF"},
                                           EncodeCase{"ThreeByteUtf8", "曲", "%E6%9B%B2"}),
                         testing_support::CaseName());

// --- require_http_ok -------------------------------------------------------

TEST(RequireHttpOk, ReturnsTheBodyOf200)
{
  EXPECT_EQ(radio::require_http_ok({200, "ok"}), "ok");
  // An empty body with status 200 is a success, not a missing reply.
  EXPECT_EQ(radio::require_http_ok({200, ""}), "");
}

TEST(RequireHttpOk, RefusesEveryOtherStatusWithItsNumber)
{
  // Success means exactly 200: 201 and 204 are refused although they are 2xx codes, and 301 is
  // reported as an error like the rest.
  for (int status : {100, 201, 204, 301, 599}) {
    try {
      radio::require_http_ok({status, "body"});
      ADD_FAILURE() << status << " accepted";
    } catch (const std::runtime_error &e) {
      // The whole text is compared, so this also proves that the reply's body does not leak into
      // the message.
      EXPECT_EQ(std::string(e.what()),
                "HTTP " + std::to_string(status) + "：接続先・認証・サーバー設定を確認してください。");
    }
  }
  try {
    radio::require_http_ok({404, ""});
    ADD_FAILURE() << "404 accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()), "HTTP 404：接続先・認証・サーバー設定を確認してください。");
  }
}

// --- build_http_request ----------------------------------------------------

struct RequestCase {
  std::string name;
  // Filled in directly, without make_endpoint, so an IPv6 host is given here in its stored form,
  // without brackets.
  radio::Endpoint endpoint;
  std::string method;
  std::string path;
  std::string body;
  // The complete request. Header order, each CRLF and the blank line before the body all count.
  std::string bytes;
};

void PrintTo(const RequestCase &c, std::ostream *os)
{
  *os << c.name;
}

class BuildRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(BuildRequestTest, ExactBytes)
{
  const RequestCase &c = GetParam();
  EXPECT_EQ(radio::build_http_request(c.endpoint, c.method, c.path, c.body), c.bytes);
}

// Port 80 is written out although it is HTTP's default. The two content headers depend on the
// method being exactly "POST": an empty POST still states Content-Length: 0, while "post" and
// "GET" get neither header, yet their body follows the blank line. Content-Length counts bytes:
// 42["曲"] is seven characters but nine bytes, as 曲 takes three in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Requests, BuildRequestTest,
    ::testing::Values(RequestCase{"GetIpv4",
                                  {"127.0.0.1", 8000},
                                  "GET",
                                  "/admin.cgi?sid=1&mode=updinfo&pass=p%40ss&song=A%20-%20B",
                                  "",
                                  "GET /admin.cgi?sid=1&mode=updinfo&pass=p%40ss&song=A%20-%20B HTTP/1.1\r\n"
                                  "Host: 127.0.0.1:8000\r\n"
                                  "Connection: close\r\n"
                                  "Accept-Encoding: identity\r\n"
                                  "User-Agent: Tidecall/" TIDECALL_VERSION "\r\n"
                                  "\r\n"},
                      RequestCase{"Port80Written",
                                  {"127.0.0.1", 80},
                                  "GET",
                                  "/config",
                                  "",
                                  "GET /config HTTP/1.1\r\n"
                                  "Host: 127.0.0.1:80\r\n"
                                  "Connection: close\r\n"
                                  "Accept-Encoding: identity\r\n"
                                  "User-Agent: Tidecall/" TIDECALL_VERSION "\r\n"
                                  "\r\n"},
                      RequestCase{"PostIpv6",
                                  {"::1", 9000},
                                  "POST",
                                  "/socket.io/?EIO=4&transport=polling&sid=abc",
                                  "40",
                                  "POST /socket.io/?EIO=4&transport=polling&sid=abc HTTP/1.1\r\n"
                                  "Host: [::1]:9000\r\n"
                                  "Connection: close\r\n"
                                  "Accept-Encoding: identity\r\n"
                                  "User-Agent: Tidecall/" TIDECALL_VERSION "\r\n"
                                  "Content-Type: text/plain;charset=UTF-8\r\n"
                                  "Content-Length: 2\r\n"
                                  "\r\n"
                                  "40"},
                      RequestCase{"PostUtf8BodyCountsBytes",
                                  {"localhost", 9000},
                                  "POST",
                                  "/",
                                  "42[\"曲\"]",
                                  "POST / HTTP/1.1\r\n"
                                  "Host: localhost:9000\r\n"
                                  "Connection: close\r\n"
                                  "Accept-Encoding: identity\r\n"
                                  "User-Agent: Tidecall/" TIDECALL_VERSION "\r\n"
                                  "Content-Type: text/plain;charset=UTF-8\r\n"
                                  "Content-Length: 9\r\n"
                                  "\r\n"
                                  "42[\"曲\"]"},
                      RequestCase{"PostEmptyBody",
                                  {"127.0.0.1", 9000},
                                  "POST",
                                  "/",
                                  "",
                                  "POST / HTTP/1.1\r\n"
                                  "Host: 127.0.0.1:9000\r\n"
                                  "Connection: close\r\n"
                                  "Accept-Encoding: identity\r\n"
                                  "User-Agent: Tidecall/" TIDECALL_VERSION "\r\n"
                                  "Content-Type: text/plain;charset=UTF-8\r\n"
                                  "Content-Length: 0\r\n"
                                  "\r\n"},
                      RequestCase{"LowerCasePostIsNotPost",
                                  {"127.0.0.1", 9000},
                                  "post",
                                  "/",
                                  "x",
                                  "post / HTTP/1.1\r\n"
                                  "Host: 127.0.0.1:9000\r\n"
                                  "Connection: close\r\n"
                                  "Accept-Encoding: identity\r\n"
                                  "User-Agent: Tidecall/" TIDECALL_VERSION "\r\n"
                                  "\r\n"
                                  "x"},
                      RequestCase{"GetBodyStillSent",
                                  {"127.0.0.1", 9000},
                                  "GET",
                                  "/",
                                  "ab",
                                  "GET / HTTP/1.1\r\n"
                                  "Host: 127.0.0.1:9000\r\n"
                                  "Connection: close\r\n"
                                  "Accept-Encoding: identity\r\n"
                                  "User-Agent: Tidecall/" TIDECALL_VERSION "\r\n"
                                  "\r\n"
                                  "ab"}),
    testing_support::CaseName());

// The brackets are dropped on parsing and must return in Host, where they separate the address's
// colons from the one before the port.
TEST(BuildRequest, EndpointFromBracketedTextGetsItsBracketsBack)
{
  const std::string request = radio::build_http_request(radio::make_endpoint("[::1]", 9000), "GET", "/config", "");
  // The leading CRLF ties the match to the start of a header line, and the trailing one makes sure
  // nothing follows the port.
  EXPECT_NE(request.find("\r\nHost: [::1]:9000\r\n"), std::string::npos) << request;
}

} // namespace
