// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream_listener.h"

#include <ws2tcpip.h>

namespace testing_support {

// Connects a blocking TCP socket and sends one GET, then collects the reply in capture(), which
// splits it at the blank line into head and body. A failed connect leaves connected_ false, and
// capture() then returns false at once.
StreamListener::StreamListener(const std::string &host, int port, const std::string &mount)
{
  socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(u_short(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  // Bounds each recv, so a silent server cannot hold capture() far beyond its limit; two seconds
  // without data end the capture.
  DWORD timeout_ms = 2000;
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout_ms), sizeof timeout_ms);
  if (::connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    return;
  const std::string request = "GET " + mount + " HTTP/1.0\r\nHost: " + host + "\r\nUser-Agent: tidecall-test\r\n\r\n";
  ::send(socket_, request.data(), int(request.size()), 0);
  connected_ = true;
}

StreamListener::~StreamListener()
{
  closesocket(socket_);
}

bool StreamListener::capture(size_t bytes, std::chrono::milliseconds limit)
{
  if (!connected_)
    return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string data;
  char buffer[16384];
  while (std::chrono::steady_clock::now() < deadline) {
    int n = recv(socket_, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    data.append(buffer, size_t(n));
    if (head.empty()) {
      // Searches all data so far, since the blank line may be split between two reads.
      size_t end = data.find("\r\n\r\n");
      if (end == std::string::npos)
        continue;
      head = data.substr(0, end + 4);
      data.erase(0, end + 4);
    }
    if (data.size() >= bytes)
      break;
  }
  // May hold more than `bytes`, as the last read is kept whole.
  body = data;
  return !head.empty() && body.size() >= bytes;
}

} // namespace testing_support
