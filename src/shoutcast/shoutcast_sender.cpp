// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/shoutcast_sender.h"

#include "net/plain_stream.h"
#include "locale/locale_text.h"

#include "net/tcp_connection.h"
#include "shoutcast/source_handshake.h"

namespace radio {

namespace {

// Opens a source connection in a fixed order: connect, the optional on_connected hook, then the
// login handshake. The link owns both the socket and the stream over it, and an exception on the
// way destroys it before the caller gets one.
struct ShoutcastLink final : SourceLink {
  explicit ShoutcastLink(const std::atomic<bool> &stop_flag) : connection(stop_flag) {}
  ByteStream &stream() override { return plain; }

  // Must stay declared before plain, which is bound to it: members are destroyed in reverse order,
  // so plain goes first.
  TcpConnection connection;
  PlainStream plain{connection};
};

} // namespace

std::unique_ptr<SourceLink> ShoutcastSender::open_source()
{
  auto link = std::make_unique<ShoutcastLink>(state().stop_requested);
  link->connection.send_buffer = source_send_buffer();
  connect_source(link->connection, settings());
  if (timing().on_connected)
    timing().on_connected(link->connection);
  source_handshake(link->connection, settings());
  return link;
}

std::string ShoutcastSender::connecting_status() const
{
  return text("Stream.Connecting", {std::to_string(settings().effective_source_port())});
}

} // namespace radio
