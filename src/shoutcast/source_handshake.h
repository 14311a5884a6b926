// SPDX-License-Identifier: GPL-2.0-or-later
// Login of a legacy SHOUTcast source: the login line, the server's "OK2" reply block and the
// stream header block that describes the station. After source_handshake returns, the
// connection carries only MP3 data. Streaming thread only.
#pragma once

#include "net/tcp_connection.h"
#include "settings/settings.h"

#include <string>

namespace radio {

// password ":#" sid CR LF. Validates the settings first; their error passes through.
std::string login_line(const Settings &settings);

// icy-name, icy-url, icy-genre, icy-pub, icy-br and content-type lines (CR LF each), then an
// empty line. Validates the settings first; their error passes through.
std::string stream_headers(const Settings &settings);

// Connects to the server's source port: source_port, or port + 1 when it is 0. Raises the
// transport's std::runtime_error.
void connect_source(TcpConnection &connection, const Settings &settings);

// Sends the login line, reads the reply one byte at a time (at most 4096 bytes, within 5 s of
// the login line), accepts it only when its first line is "OK2", and then sends the header
// block. Reads no byte beyond the reply's empty line. Raises std::runtime_error; a failure
// leaves the connection open for its owner to close.
void source_handshake(TcpConnection &connection, const Settings &settings);

} // namespace radio
