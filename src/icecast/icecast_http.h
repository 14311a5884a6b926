// SPDX-License-Identifier: GPL-2.0-or-later
// The HTTP requests a broadcast makes to an Icecast server beside its source connection: title
// updates with the source's credentials and the public status for the listener count. Each runs
// on its own connection, over TLS when the target says so (then credentials never travel in
// clear). Runs on the calling thread, which must have started Winsock 2.2; `stop_flag` is only
// read, and a stop ends any of them within about 100 ms with kStoppedMessage.
#pragma once

#include "icecast/icecast_target.h"
#include "net/http_types.h"
#include "net/socket_address.h"
#include "shoutcast/listener_stats_reply.h"

#include <atomic>
#include <optional>
#include <string>

namespace radio {

// Seconds a title update or a status request may take, from the end of sending.
inline constexpr int kIcecastRequestTimeoutSeconds = 5;

// Sends `request` (whole bytes, see icecast/icecast_request.h) on a connection of its own, sent
// from `from` when given (TcpConnection::bind_address), and returns the reply. Raises
// std::runtime_error: the transport's, TLS's or the HTTP client's text.
HttpReply icecast_exchange(const std::atomic<bool> &stop_flag, const IcecastTarget &target, const std::string &request,
                           const std::optional<SocketAddress> &from = std::nullopt);

// GET /admin/metadata with the title, the source's credentials and charset=UTF-8; passes only
// when Icecast says the update succeeded (require_icecast_title_accepted). Icecast takes it only
// from the source's own address (else it answers success and drops the title): `from` is the
// source connection's own address (IcecastSourceConnection::local_address).
void send_icecast_title(const std::atomic<bool> &stop_flag, const IcecastTarget &target, const std::string &title,
                        const std::optional<SocketAddress> &from = std::nullopt);

// Our mount's figures from /status-json.xsl (asked without credentials); none when the reply is
// not 200 or does not list our mount once. Raises for transport failures.
std::optional<ListenerFigures> fetch_icecast_figures(const std::atomic<bool> &stop_flag, const IcecastTarget &target);

} // namespace radio
