// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/source_handshake.h"

#include "locale/text_error.h"

#include <chrono>
#include <stdexcept>

namespace radio {

namespace {

const char *const kNoReply = "Shoutcast.NoReply";
const char *const kClosed = "Shoutcast.ClosedAtLogin";
const char *const kRejected = "Shoutcast.Rejected";
const char *const kMalformed = "Shoutcast.Malformed";

constexpr size_t kMaxReplyBytes = 4096;
constexpr auto kReplyBudget = std::chrono::seconds(5);

void send_text(TcpConnection &connection, const std::string &text)
{
  connection.send_all(text.data(), text.size());
}

bool ends_with(const std::string &text, const char *suffix, size_t length)
{
  // The size test must come first: for a shorter text the subtraction would wrap around and
  // compare would raise std::out_of_range.
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// The first line of the reply, without its LF and one trailing CR, must be exactly "OK2".
bool first_line_accepted(const std::string &reply)
{
  // Without an LF, find gives npos and the whole text counts as the line. "OK2\r\n" is cut to
  // "OK2\r" here and loses its CR below.
  std::string line = reply.substr(0, reply.find('\n'));
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line == "OK2";
}

} // namespace

std::string login_line(const Settings &settings)
{
  settings.validate();
  return settings.password + ":#" + std::to_string(settings.sid) + "\r\n";
}

std::string stream_headers(const Settings &settings)
{
  settings.validate();
  return "icy-name:" + settings.station + "\r\n" + "icy-url:" + settings.url + "\r\n" +
         "icy-genre:Various\r\n"
         "icy-pub:0\r\n"
         "icy-br:" +
         std::to_string(settings.bitrate) + "\r\n" +
         "content-type:audio/mpeg\r\n"
         "\r\n";
}

void connect_source(TcpConnection &connection, const Settings &settings)
{
  connection.connect(settings.host, int(settings.effective_source_port()));
}

// The order is fixed by the protocol: login line, complete reply block, then the headers. The
// stream headers go out only after both the first line and the closing empty line have been seen.
void source_handshake(TcpConnection &connection, const Settings &settings)
{
  send_text(connection, login_line(settings));

  std::string reply;
  // One deadline covers the whole reply and is not renewed for each byte, so a server that
  // trickles its answer cannot stretch the login.
  const auto deadline = std::chrono::steady_clock::now() + kReplyBudget;
  for (;;) {
    // Tested before each read: a reply that has reached 4096 bytes without its empty line is given
    // up here.
    if (reply.size() >= kMaxReplyBytes || connection.stop_flag->load(std::memory_order_acquire))
      throw TextError(kMalformed);
    // wait_ready gives false for a stop, the deadline, a select failure and an error condition.
    if (!connection.wait_ready(false, deadline))
      throw TextError(kNoReply);

    char byte;
    // Reading single bytes leaves whatever follows the empty line in the socket.
    const int got = recv(connection.socket, &byte, 1, 0);
    // The socket was reported ready but had nothing to give; wait again under the same deadline.
    if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
      continue;
    // Zero means the server closed the connection; SOCKET_ERROR here is any failure but the one
    // handled above.
    if (got != 1)
      throw TextError(kClosed);
    reply += byte;

    // The first LF decides, so a refusal such as "invalid password\r\n" fails at once instead of
    // waiting for an empty line. Later LFs test the same first line again and pass.
    if (byte == '\n' && !first_line_accepted(reply))
      throw TextError(kRejected);
    if (ends_with(reply, "\n\n", 2) || ends_with(reply, "\r\n\r\n", 4)) {
      send_text(connection, stream_headers(settings));
      return;
    }
  }
}

} // namespace radio
