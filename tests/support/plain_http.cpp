// SPDX-License-Identifier: GPL-2.0-or-later
#include "plain_http.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>

namespace testing_support {

std::string plain_http_get(const std::string &host, int port, const std::string &path, const std::string &extra_headers,
                           int limit_ms)
{
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET)
    return std::string();
  DWORD timeout = DWORD(limit_ms);
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout), sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(u_short(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  std::string answer;
  if (::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
    const std::string request =
        "GET " + path + " HTTP/1.0\r\nHost: " + host + ":" + std::to_string(port) + "\r\n" + extra_headers + "\r\n";
    if (::send(s, request.data(), int(request.size()), 0) == int(request.size())) {
      char buffer[8192];
      int n;
      while ((n = recv(s, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, size_t(n));
    }
  }
  closesocket(s);
  return answer;
}

std::string http_body(const std::string &answer)
{
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

std::string base64(const std::string &bytes)
{
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size())
      v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size())
      v |= uint32_t(uint8_t(bytes[i + 2]));
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

} // namespace testing_support
