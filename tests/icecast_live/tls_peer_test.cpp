// SPDX-License-Identifier: GPL-2.0-or-later
// TLS to scripted peers: a certificate the store does not trust, one for another name and one
// whose chain lacks its intermediate certificate are refused with their texts, and the peer,
// which decrypts everything it gets, got no byte of ours (only the incomplete chain, which the
// network may mend, has the source try again);
// with TLS on, a peer that speaks plain text never sees the credentials (source, titles,
// listener polls); no answer to the client hello within 5 s.

#include "icecast/icecast_http.h"
#include "icecast/icecast_request.h"
#include "icecast/icecast_source.h"
#include "icecast/source_refused.h"
#include "net/tls_connection.h"
#include "settings/text_convert.h"

#include "fake_peer.h"
#include "resource_watch.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::FakePeer;
namespace peer = testing_support::peer;

const std::string kPassword = "tls-only:secret";

radio::IcecastTarget tls_target(const std::string &host, int port)
{
  radio::IcecastTarget t;
  t.host = host;
  t.port = port;
  t.mount = "/live";
  t.password = kPassword;
  t.station = "潮騒FM";
  t.tls = true;
  return t;
}

// The three things a broadcast does with a server, each raising its error text.
const std::vector<std::pair<const char *, std::function<void(const std::atomic<bool> &, const radio::IcecastTarget &)>>>
    kUses = {
        {"source",
         [](const std::atomic<bool> &stop, const radio::IcecastTarget &t) {
           radio::IcecastSourceConnection connection(stop);
           connection.open(t);
         }},
        {"title", [](const std::atomic<bool> &stop,
                     const radio::IcecastTarget &t) { radio::send_icecast_title(stop, t, "潮騒 🎵"); }},
        {"listeners",
         [](const std::atomic<bool> &stop, const radio::IcecastTarget &t) { radio::fetch_icecast_figures(stop, t); }},
};

// The lines the peer wrote so far to its log: "handshake=<ok|failed> bytes=<n> <hex>".
std::vector<std::string> peer_log(const std::map<std::string, std::string> &env, const std::string &name)
{
  std::string text;
  testing_support::read_file(
      L"Z:" + radio::to_wide(env.at("TLS_PEER_DIR")) + L"/received-" + radio::to_wide(name) + L".log", text);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(TlsPeers, RefusedCertificatesSendNothing)
{
  testing_support::WinsockSession winsock;
  const auto env = testing_support::read_env_file("TIDECALL_TLS_PEER_ENV");
  ASSERT_FALSE(env.empty()) << "TIDECALL_TLS_PEER_ENV names no env file";
  // One refused source first: Wine starts threads and handles of its own on the first use of the
  // name lookup and of SChannel, and keeps them.
  {
    std::atomic<bool> stop{false};
    testing_support::error_message(
        [&] { kUses[0].second(stop, tls_target("localhost", std::atoi(env.at("TLS_PEER_UNTRUSTED_PORT").c_str()))); });
  }
  const testing_support::ResourceWatch resources;
  struct Case {
    const char *peer;
    const char *port_key;
    std::string message;
    bool retry; // the source's verdict
  };
  for (const Case &c : {Case{"untrusted", "TLS_PEER_UNTRUSTED_PORT", radio::text(radio::kTlsUntrusted), false},
                        Case{"mismatch", "TLS_PEER_MISMATCH_PORT", radio::text(radio::kTlsNameMismatch), false},
                        Case{"partial", "TLS_PEER_PARTIAL_PORT", radio::text(radio::kTlsIncompleteChain), true}}) {
    const radio::IcecastTarget t = tls_target("localhost", std::atoi(env.at(c.port_key).c_str()));
    const size_t before = peer_log(env, c.peer).size();
    for (const auto &[use, run] : kUses) {
      SCOPED_TRACE(std::string(c.peer) + " " + use);
      std::atomic<bool> stop{false};
      std::string message;
      std::optional<bool> retry;
      try {
        run(stop, t);
      } catch (const radio::SourceRefused &e) {
        message = e.what();
        retry = e.retry;
      } catch (const std::exception &e) {
        message = e.what();
      }
      EXPECT_EQ(message, c.message);
      if (std::string(use) == "source") {
        ASSERT_TRUE(retry.has_value()) << "a refusal of the source's own kind";
        EXPECT_EQ(*retry, c.retry) << "a refused certificate needs the user, a chain the network may mend a retry";
      }
    }
    // Each use reached the peer, and the peer decrypted nothing from any of them.
    std::vector<std::string> lines;
    testing_support::wait_until([&] { return (lines = peer_log(env, c.peer)).size() >= before + kUses.size(); }, 5s);
    ASSERT_EQ(lines.size(), before + kUses.size()) << c.peer;
    for (size_t i = before; i < lines.size(); ++i)
      EXPECT_NE(lines[i].find(" bytes=0 "), std::string::npos) << c.peer << ": " << lines[i];
  }
  EXPECT_EQ(resources.leaks(), "");
}

// TLS on, and the server speaks plain HTTP: nothing of ours but the TLS client hello goes out.
TEST(TlsPeers, CredentialsNeverOnAPlainSocket)
{
  testing_support::WinsockSession winsock;
  const std::string credentials = radio::icecast_authorization(tls_target("127.0.0.1", 1)).substr(6);
  // The first use of the name lookup and of SChannel leaves threads and handles of Wine's own:
  // what the process holds is taken after the first round.
  std::unique_ptr<testing_support::ResourceWatch> resources;
  bool first = true;
  for (const auto &[use, run] : kUses) {
    SCOPED_TRACE(use);
    if (!first && !resources)
      resources = std::make_unique<testing_support::ResourceWatch>();
    first = false;
    // It answers in plain text and closes, as an HTTP server does with a request it cannot read.
    FakePeer server(
        {peer::accept(), peer::read_bytes(5), peer::send("HTTP/1.0 400 Bad Request\r\n\r\n"), peer::close()});
    std::atomic<bool> stop{false};
    const std::string message =
        testing_support::error_message([&] { run(stop, tls_target("127.0.0.1", server.port())); });
    server.join();
    EXPECT_EQ(message, radio::text(radio::kTlsHandshakeFailed));
    const std::string got = server.received();
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[0], '\x16') << "the first record is a TLS handshake";
    for (const std::string &secret : {kPassword, credentials, std::string("PUT "), std::string("GET ")})
      EXPECT_EQ(got.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(resources->leaks(), "");
}

// No answer at all to the client hello within the 5 s budget.
TEST(TlsPeers, SilentServer)
{
  testing_support::WinsockSession winsock;
  FakePeer server({peer::accept(), peer::read_to_close(20s)});
  std::atomic<bool> stop{false};
  radio::IcecastSourceConnection connection(stop);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(testing_support::error_message([&] { connection.open(tls_target("127.0.0.1", server.port())); }),
            radio::text(radio::kTlsNoAnswer));
  const double seconds = testing_support::seconds_since(start);
  EXPECT_GE(seconds, 4.5);
  EXPECT_LT(seconds, 7.0);
}

} // namespace

// A server that ends TLS with its close_notify alert but keeps TCP open, with or without a few
// words first: the look before each chunk of the stream (which decrypts what has arrived and
// drops it) sees the stream closed, as it sees a TCP close. (Windows' SChannel reports the alert
// as SEC_I_CONTEXT_EXPIRED; Wine's decrypts it to a record of no data, which a source's stream
// counts as the close.)
TEST(TlsPeers, CloseNotifyIsSeenAsAClose)
{
  testing_support::WinsockSession winsock;
  const auto env = testing_support::read_env_file("TIDECALL_TLS_PEER_ENV");
  ASSERT_TRUE(env.count("TLS_PEER_CLOSING_PORT")) << "TIDECALL_TLS_PEER_ENV names no closing peer";
  for (const char *mount : {"/live", "/words"}) {
    SCOPED_TRACE(mount);
    std::atomic<bool> stop{false};
    radio::IcecastSourceConnection connection(stop);
    radio::IcecastTarget target = tls_target("localhost", std::atoi(env.at("TLS_PEER_CLOSING_PORT").c_str()));
    target.mount = mount;
    ASSERT_EQ(testing_support::error_message([&] { connection.open(target); }), "");
    const std::string audio(4096, '\x55');
    connection.stream().send_all(audio.data(), audio.size());
    EXPECT_FALSE(connection.stream().closed_by_peer()) << "closed while the server still reads";
    // The peer reads for 1 s, then sends close_notify and holds TCP open for 10 s.
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(testing_support::wait_until([&] { return connection.stream().closed_by_peer(); }, 5s));
    std::printf("[measure] %s: close seen %.0f ms after the last chunk (close_notify at 1000 ms, TCP close at "
                "11000 ms)\n",
                mount, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
  }
}
