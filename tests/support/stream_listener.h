// SPDX-License-Identifier: GPL-2.0-or-later
// A plain HTTP/1.0 listener of one stream mount (Icecast), for the live tests: it connects and
// sends its request in the constructor, then capture() reads what the server streams.
// Test thread only.
#pragma once

#include <winsock2.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace testing_support {

class StreamListener {
public:
  // Connects to host:port (an IPv4 literal) and asks for `mount`; a failure shows in capture().
  StreamListener(const std::string &host, int port, const std::string &mount);
  ~StreamListener();
  StreamListener(const StreamListener &) = delete;
  StreamListener &operator=(const StreamListener &) = delete;

  // Reads the response head, then the body until it holds `bytes` or `limit` passes. True when
  // the head arrived and the body reached `bytes`.
  bool capture(size_t bytes, std::chrono::milliseconds limit);

  std::string head; // status line and fields, up to and including the blank line
  std::string body; // stream bytes after the head

private:
  SOCKET socket_ = INVALID_SOCKET;
  bool connected_ = false;
};

} // namespace testing_support
