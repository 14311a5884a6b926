// SPDX-License-Identifier: GPL-2.0-or-later
#include "icecast/icecast_http.h"

#include "icecast/icecast_request.h"
#include "icecast/icecast_status.h"
#include "net/plain_stream.h"
#include "net/stream_exchange.h"
#include "net/tcp_connection.h"
#include "net/tls_connection.h"

namespace radio {

// Runs single exchanges with the server, each on a fresh connection that lives only for the call.
// The title and figures functions build a request, pass it through icecast_exchange and judge the
// reply.
HttpReply icecast_exchange(const std::atomic<bool> &stop_flag, const IcecastTarget &target, const std::string &request,
                           const std::optional<SocketAddress> &from)
{
  TcpConnection connection(stop_flag);
  connection.no_connection_message = kNoConnectionToServerPort;
  // Set ahead of connect, since a TCP socket's local address has to be chosen before it connects.
  connection.bind_address = from;
  connection.connect(target.host, target.port);
  if (!target.tls) {
    PlainStream plain(connection);
    return stream_exchange(plain, request, kIcecastRequestTimeoutSeconds);
  }
  TlsConnection tls(connection);
  // Comes before the exchange, so the request and any credentials in it are sent only over the
  // finished TLS session.
  tls.handshake(target.host);
  return stream_exchange(tls, request, kIcecastRequestTimeoutSeconds);
}

void send_icecast_title(const std::atomic<bool> &stop_flag, const IcecastTarget &target, const std::string &title,
                        const std::optional<SocketAddress> &from)
{
  require_icecast_title_accepted(icecast_exchange(stop_flag, target, build_icecast_title_request(target, title), from));
}

std::optional<ListenerFigures> fetch_icecast_figures(const std::atomic<bool> &stop_flag, const IcecastTarget &target)
{
  const HttpReply reply = icecast_exchange(stop_flag, target, build_icecast_get(target, kIcecastStatusPath, false));
  // Another status yields no figures instead of an error, while a transport failure still leaves
  // as an exception.
  if (reply.status != 200)
    return std::nullopt;
  return read_icecast_mount_figures(reply.body, target.mount);
}

} // namespace radio
