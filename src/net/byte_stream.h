// SPDX-License-Identifier: GPL-2.0-or-later
// A connected byte stream bound to the caller's stop flag: plain TCP (PlainStream) or TLS over it
// (TlsConnection). What a source or an HTTP exchange writes and reads, whichever the server
// takes. Owned by exactly one thread; only the stop flag is shared.
#pragma once

#include <chrono>
#include <cstddef>

namespace radio {

class ByteStream {
public:
  virtual ~ByteStream() = default;

  // What receive() gives when the deadline passed with no byte.
  static constexpr long kTimedOut = -1;

  // Hands all bytes to the peer within 3 s. Raises std::runtime_error (kStoppedMessage on a
  // stop). `handed`, when given, is set to the number of the caller's bytes the stream took, also
  // when it raises.
  virtual void send_all(const void *data, size_t size, size_t *handed = nullptr) = 0;
  // Waits in slices of at most 100 ms until bytes arrive, the peer closes or `deadline` passes.
  // Copies at most `capacity` bytes and returns their number; 0 when the peer closed; kTimedOut
  // at the deadline. Raises std::runtime_error: kStoppedMessage on a stop, the transport's text
  // when the connection fails.
  virtual long receive(void *buffer, size_t capacity, std::chrono::steady_clock::time_point deadline) = 0;
  // For a stream the peer has nothing to say on (a source's, once it streams): a look that does
  // not wait for the network, true when the peer has closed the stream (for TLS also by its
  // close_notify) or the connection failed. What the peer sent is read and dropped, so that words
  // before its close (a refusal such as "403 Mountpoint in use") cannot hide the close. Never
  // raises.
  virtual bool closed_by_peer() noexcept = 0;
};

} // namespace radio
