// SPDX-License-Identifier: GPL-2.0-or-later
// The HTTP exchange against a real server: Node.js's own http module (started by the CTest
// fixture tests/fixtures/node_http.sh), which echoes the request and answers with the chunked
// transfer coding.
#include "tidecall_version.h"
#include "net/http_exchange.h"

#include "net/endpoint.h"
#include "net/percent_encoding.h"

#include "fake_peer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

namespace {

class NodeHttp : public ::testing::Test {
protected:
  void SetUp() override
  {
    env = testing_support::read_env_file("TIDECALL_NODE_HTTP_ENV");
    ASSERT_FALSE(env["NODE_HTTP_PORT"].empty())
        << "no running Node.js server: TIDECALL_NODE_HTTP_ENV names no env file";
    endpoint = radio::make_endpoint(env["NODE_HTTP_HOST"], std::stoi(env["NODE_HTTP_PORT"]));
    host = env["NODE_HTTP_HOST"] + ":" + env["NODE_HTTP_PORT"];
  }

  // The server's echo of a request: method, URL, the fields we send, `fields` (whole lines), body.
  std::string echo(const std::string &method, const std::string &url, const std::string &fields,
                   const std::string &body) const
  {
    return "method=" + method + "\nurl=" + url + "\nhost=" + host +
           "\nconnection=close\naccept-encoding=identity\nuser-agent=Tidecall/" TIDECALL_VERSION "\n" + fields +
           "body=" + body;
  }

  testing_support::WinsockSession winsock;
  std::atomic<bool> stop{false};
  std::map<std::string, std::string> env;
  radio::Endpoint endpoint;
  std::string host;
};

TEST_F(NodeHttp, Get)
{
  const radio::HttpReply reply =
      radio::http_exchange(stop, endpoint, "GET", "/config?q=" + radio::percent_encode("a b"), "", 5);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, echo("GET", "/config?q=a%20b", "", ""));
}

TEST_F(NodeHttp, PostWithUtf8BodyAndA404)
{
  const radio::HttpReply reply = radio::http_exchange(stop, endpoint, "POST", "/socket.io/?EIO=4", "42[\"曲名\"]", 5);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, echo("POST", "/socket.io/?EIO=4", "content-type=text/plain;charset=UTF-8\ncontent-length=12\n",
                             "42[\"曲名\"]"));

  const radio::HttpReply missing = radio::http_exchange(stop, endpoint, "GET", "/missing", "", 5);
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("url=/missing\n"), std::string::npos);
}

} // namespace
