// SPDX-License-Identifier: GPL-2.0-or-later
#include "icecast/icecast_sender.h"

#include "icecast/icecast_source.h"
#include "icecast/icecast_texts.h"
#include "locale/locale_text.h"

namespace radio {

namespace {

// Supplies the sender with a logged-in Icecast connection and the status line shown while it is
// being made. The link owns the connection, so the stream it hands out lives only as long as the
// link.
struct IcecastLink final : SourceLink {
  explicit IcecastLink(const std::atomic<bool> &stop_flag) : connection(stop_flag) {}
  ByteStream &stream() override { return connection.stream(); }
  std::optional<SocketAddress> local_address() const override { return connection.local_address(); }

  IcecastSourceConnection connection;
};

} // namespace

std::unique_ptr<SourceLink> IcecastSender::open_source()
{
  auto link = std::make_unique<IcecastLink>(state().stop_requested);
  // Has to precede open(), which copies the value into each socket it makes. If open() throws, the
  // link is destroyed here.
  link->connection.send_buffer = source_send_buffer();
  link->connection.open(settings().icecast_target());
  return link;
}

std::string IcecastSender::connecting_status() const
{
  const Settings &s = settings();
  return text(s.tls ? icecast_text::kConnectingTls : icecast_text::kConnecting, {std::to_string(s.port), s.mount});
}

} // namespace radio
