// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/shoutcast_sender.h"

#include "locale/locale_text.h"

#include "net/tcp_connection.h"
#include "shoutcast/source_handshake.h"

namespace radio {

void ShoutcastSender::open_source(TcpConnection &connection)
{
  connect_source(connection, settings());
  if (timing().on_connected)
    timing().on_connected(connection);
  source_handshake(connection, settings());
}

std::string ShoutcastSender::connecting_status() const
{
  return text("Stream.Connecting", {std::to_string(settings().effective_source_port())});
}

} // namespace radio
