// SPDX-License-Identifier: GPL-2.0-or-later
// A connected TcpConnection seen as a ByteStream. Borrows the connection, which must outlive it;
// same thread rules as the connection.
#pragma once

#include "net/byte_stream.h"
#include "net/tcp_connection.h"

namespace radio {

class PlainStream final : public ByteStream {
public:
  explicit PlainStream(TcpConnection &connection) : connection_(connection) {}
  PlainStream(const PlainStream &) = delete;
  PlainStream &operator=(const PlainStream &) = delete;

  void send_all(const void *data, size_t size, size_t *handed = nullptr) override;
  long receive(void *buffer, size_t capacity, std::chrono::steady_clock::time_point deadline) override;
  bool closed_by_peer() noexcept override { return connection_.closed_by_peer(); }

private:
  TcpConnection &connection_;
};

// One wait-and-recv on a connected socket, shared by PlainStream and the TLS records: as
// ByteStream::receive.
long receive_raw(TcpConnection &connection, void *buffer, size_t capacity,
                 std::chrono::steady_clock::time_point deadline);

} // namespace radio
