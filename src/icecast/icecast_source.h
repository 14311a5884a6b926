// SPDX-License-Identifier: GPL-2.0-or-later
// A source's connection to an Icecast 2 server: TCP, TLS when the target asks for it, the source
// request and Icecast's answer. After open() returns, stream() carries MP3 only.
//
// Threads: owned by the streaming thread alone; only the stop flag is shared (read here, set by
// the thread that stops the broadcast). Every wait watches it in slices of at most 100 ms.
#pragma once

#include "icecast/icecast_target.h"
#include "net/byte_stream.h"
#include "net/plain_stream.h"
#include "net/tcp_connection.h"
#include "net/tls_connection.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace radio {

// How long Icecast has to answer a source request, from the end of sending it; and how long the
// body of a refusal may then take (its text can name the cause, e.g. "Mountpoint in use").
inline constexpr std::chrono::seconds kIcecastAnswerBudget{5};
inline constexpr std::chrono::milliseconds kIcecastRefusalBodyBudget{1000};

class IcecastSourceConnection {
public:
  explicit IcecastSourceConnection(const std::atomic<bool> &stop_flag) : stop_flag_(stop_flag) {}
  IcecastSourceConnection(const IcecastSourceConnection &) = delete;
  IcecastSourceConnection &operator=(const IcecastSourceConnection &) = delete;

  // Validates the target, connects, runs TLS when target.tls (the certificate checked before any
  // byte of ours), sends the PUT and reads the answer; after 405 or 501 it connects once more and
  // sends the legacy SOURCE request. Raises SourceRefused for every answer that is not a go-ahead
  // (no answer and garbage included; its `retry` tells the course) and for a certificate the
  // store refuses (no retry); std::runtime_error for a target that fails its checks, for the
  // transport and for a stop (kStoppedMessage). On failure nothing stays open.
  void open(const IcecastTarget &target);
  // The stream to send MP3 on; only after open() succeeded.
  ByteStream &stream() { return *stream_; }
  // Whether the last open() had to use the legacy SOURCE form.
  bool used_legacy_request() const { return legacy_; }
  void close() noexcept;

  // The connection's own address (none before open()): where title updates must come from, since
  // Icecast takes the source's credentials only from the source's address.
  std::optional<SocketAddress> local_address() const noexcept { return tcp_ ? tcp_->local_address() : std::nullopt; }

  // SO_SNDBUF of the sockets open() makes (TcpConnection::send_buffer); 0: the system's own.
  int send_buffer = 0;
  // The address the sockets open() makes send from (TcpConnection::bind_address); none: the
  // system's choice.
  std::optional<SocketAddress> bind_address;

private:
  void connect(const IcecastTarget &target);
  // One request and its answer; true when the server wants the legacy form instead.
  bool log_in(const IcecastTarget &target, bool legacy);

  const std::atomic<bool> &stop_flag_;
  std::unique_ptr<TcpConnection> tcp_;
  std::unique_ptr<TlsConnection> tls_;
  std::unique_ptr<PlainStream> plain_;
  ByteStream *stream_ = nullptr;
  bool legacy_ = false;
};

} // namespace radio
