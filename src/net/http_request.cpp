// SPDX-License-Identifier: GPL-2.0-or-later
#include "net/http_request.h"

namespace radio {

// Builds the request in one string, so the caller can send head and body together; the Host value
// is formed separately from the endpoint.
std::string http_host_field(const Endpoint &endpoint)
{
  // Endpoint holds an IPv6 literal without brackets, so a colon identifies it: "::1" with port
  // 8000 gives "[::1]:8000".
  const bool ipv6_literal = endpoint.host.find(':') != std::string::npos;
  return (ipv6_literal ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

std::string build_http_request(const Endpoint &endpoint, const std::string &method, const std::string &path,
                               const std::string &body)
{
  std::string request;
  request.reserve(256 + path.size() + body.size());
  request += method + " " + path + " HTTP/1.1\r\n";
  request += "Host: " + http_host_field(endpoint) + "\r\n";
  request += "Connection: close\r\n";
  request += "Accept-Encoding: identity\r\n";
  request += std::string("User-Agent: ") + kUserAgent + "\r\n";
  if (method == "POST") {
    request += "Content-Type: text/plain;charset=UTF-8\r\n";
    // Counts bytes, not characters, as the framing of UTF-8 text requires.
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n";
  request += body;
  return request;
}

} // namespace radio
