// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/plain_stream.h"

#include "locale/text_error.h"

#include <climits>
#include <stdexcept>

namespace radio {

namespace {

const char *const kConnectionLost = "Net.ConnectionLost";

bool stopped(const TcpConnection &connection)
{
  return connection.stop_flag->load(std::memory_order_acquire);
}

} // namespace

long receive_raw(TcpConnection &connection, void *buffer, size_t capacity,
                 std::chrono::steady_clock::time_point deadline)
{
  // recv takes an int length. Clamping a larger capacity only shortens this read, which the caller
  // sees from the returned count.
  const int want = capacity > size_t(INT_MAX) ? INT_MAX : int(capacity);
  for (;;) {
    if (stopped(connection))
      throw TextError(kStoppedMessage);
    if (!connection.wait_ready(false, deadline)) {
      // wait_ready returns false for a stop, a passed deadline and a failed socket alike, so the
      // cause is worked out here. The stop comes first so that it is not reported as a time-out;
      // what is neither counts as a lost connection.
      if (stopped(connection))
        throw TextError(kStoppedMessage);
      if (std::chrono::steady_clock::now() >= deadline)
        return ByteStream::kTimedOut;
      throw TextError(kConnectionLost);
    }
    const int got = recv(connection.socket, static_cast<char *>(buffer), want, 0);
    // Includes 0, the peer's close, which is passed on as it is.
    if (got >= 0)
      return got;
    // Nothing to read after all: wait again under the same deadline.
    if (WSAGetLastError() != WSAEWOULDBLOCK)
      throw TextError(kConnectionLost);
  }
}

void PlainStream::send_all(const void *data, size_t size, size_t *handed)
{
  connection_.send_all(data, size, handed);
}

long PlainStream::receive(void *buffer, size_t capacity, std::chrono::steady_clock::time_point deadline)
{
  return receive_raw(connection_, buffer, capacity, deadline);
}

} // namespace radio
