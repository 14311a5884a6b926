// SPDX-License-Identifier: GPL-2.0-or-later
#include "plain_http.h"

#include "icecast/icecast_status.h"
#include "nowplaying/json_value.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>

namespace testing_support {

// Fetches a page over a blocking socket and picts out what a test needs from it.
// icecast_status_title chains the other two: plain_http_get returns head and body as one string,
// http_body cuts off the head, and the JSON that remains is searched for the mount.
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
      // Ends on an orderly close (0) as well as on an error or timeout (negative), so what arrived
      // before a timeout is still returned.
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

std::string icecast_status_title(const std::string &host, int port, const std::string &mount)
{
  const std::string body = http_body(plain_http_get(host, port, "/status-json.xsl"));
  try {
    const radio::Json sources = radio::parse_json(body)["icestats"]["source"];
    // The status JSON holds a plain object for a single source and an array for several; both
    // become a list here.
    const std::vector<radio::Json> listed =
        sources.is_object() ? std::vector<radio::Json>{sources} : sources.array_items();
    for (const radio::Json &s : listed)
      if (radio::listen_url_path(s["listenurl"].string_value()) == mount)
        return s["title"].string_value();
  } catch (const std::exception &) {
  }
  // Reached when no listed source matches, and also when the try block threw a std::exception.
  return "<none>";
}

} // namespace testing_support
