// SPDX-License-Identifier: GPL-2.0-or-later
// One outgoing TCP connection bound to the caller's stop flag. Every wait is cut into slices
// of at most 100 ms that watch the flag. The calling thread must have started Winsock 2.2.
// Owned by exactly one thread; only the stop flag is shared (read here, set by another thread).
#pragma once

#include "locale/locale_text.h"
#include "net/socket_address.h"

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace radio {

// Keys of the locale files (text(key) words them).
// Raised by every wait of a connection, and of an exchange over one, that ends on the stop flag.
inline constexpr const char *const kStoppedMessage = "Net.Stopped";
// Raised by send_all when the socket takes nothing for its whole budget or fails; also what the
// streaming loop raises for a connection the server has closed.
inline constexpr const char *const kSendStalledMessage = "Net.SendStalled";
// Raised by connect when no address took the connection: the SHOUTcast wording points to the
// source port; the other, for servers reached on the port the user entered, to that port.
inline constexpr const char *const kNoConnectionMessage = "Net.NoConnection";
inline constexpr const char *const kNoConnectionToServerPort = "Net.NoConnectionServerPort";

class TcpConnection {
public:
  explicit TcpConnection(const std::atomic<bool> &stop_flag) : stop_flag(&stop_flag) {}
  ~TcpConnection() { close(); }
  TcpConnection(const TcpConnection &) = delete;
  TcpConnection &operator=(const TcpConnection &) = delete;

  // Resolves `host` (UTF-8) asynchronously (cancelled after 6 s or on stop) and connects to
  // `port` within one 5 s budget over all addresses. Raises std::runtime_error; on failure no
  // socket stays open.
  void connect(const std::string &host, int port);
  // True when the socket became readable (for_write false) or writable; false on deadline,
  // stop or socket error. Never raises.
  bool wait_ready(bool for_write, std::chrono::steady_clock::time_point deadline);
  // Hands all bytes to send within 3 s. Raises std::runtime_error. `handed`, when given, is set
  // to the number of bytes the socket took, also when it raises.
  void send_all(const void *data, size_t size, size_t *handed = nullptr);
  // A look at the socket that never waits: true when the peer has closed or reset the connection.
  // Bytes the peer sent are read and dropped first (a bounded amount per call). Never raises.
  bool closed_by_peer() noexcept;
  // Never raises.
  void close() noexcept;

  SOCKET socket = INVALID_SOCKET;
  const std::atomic<bool> *stop_flag;
  // SO_SNDBUF of the socket connect makes, when above 0; else the system's own, which may grow to
  // megabytes (Linux under Wine: 4 MB) and hide a peer that has stopped reading for minutes.
  int send_buffer = 0;
  // The key of the text connect raises when no address took the connection.
  const char *no_connection_message = kNoConnectionMessage;
  // When set, connect sends from this address (any port) to the server's addresses of its
  // family: a server that knows its source by address then knows this connection as the
  // source's. Where it cannot be taken (it is gone), the system chooses as without it.
  std::optional<SocketAddress> bind_address;

  // The connected socket's own address; none without a socket. Never raises.
  std::optional<SocketAddress> local_address() const noexcept;
};

} // namespace radio
