// SPDX-License-Identifier: GPL-2.0-or-later
#include "scripted_app.h"

#include <ws2tcpip.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;
// A small single-threaded HTTP server on Winsock. The constructor listens and starts run(), which
// accepts one connection at a time and hands it to serve_one() to read, record, answer and finish.
// Every wait goes through ready() in slices of 10 ms, so the loops see abort_ soon after the
// destructor sets it. Recorded requests are shared with the test thread under mutex_.
constexpr std::chrono::seconds kRequestLimit{10};

// Waits up to 10 ms for `s` to become readable (or writable); false on time-out.
bool ready(SOCKET s, bool for_write)
{
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval slice{0, 10000};
  // Winsock ignores the first argument of select. An error gives a negative result and so counts
  // as not ready.
  return select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &slice) > 0;
}

// Expects the head without its final blank line. The key begins with a line break so that it
// matches only at the start of a header line; without the header the length is 0, as for a GET.
size_t content_length(const std::string &head)
{
  const std::string key = "\r\nContent-Length: ";
  const size_t at = head.find(key);
  return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + key.size(), nullptr, 10);
}

} // namespace

const char *const ScriptedApp::kHold = "<hold>";

ScriptedApp::ScriptedApp(Responder responder) : responder_(std::move(responder))
{
  listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The port stays 0, so the system picks a free one and getsockname reads it back into the same
  // structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0 || listen(listener_, 16) != 0)
    throw std::runtime_error("scripted app: cannot listen");
  port_ = ntohs(address.sin_port);
  // Started last, when the socket is listening and port_ is set; a client that connects before the
  // first accept waits in the backlog.
  thread_ = std::thread([this] { run(); });
}

ScriptedApp::~ScriptedApp()
{
  abort_ = true;
  // The thread still uses listener_, so the join has to come before the close.
  thread_.join();
  closesocket(listener_);
}

std::vector<AppRequest> ScriptedApp::requests() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string ScriptedApp::reply(int status, const std::string &body)
{
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Being noexcept, it ends the whole process if the responder throws.
void ScriptedApp::run() noexcept
{
  while (!abort_) {
    if (!ready(listener_, false))
      continue;
    SOCKET connection = accept(listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET)
      continue;
    // Non-blocking, so a large response cannot hold the thread inside send, out of reach of
    // abort_.
    u_long on = 1;
    ioctlsocket(connection, FIONBIO, &on);
    serve_one(connection);
    closesocket(connection);
  }
}

bool ScriptedApp::serve_one(SOCKET connection)
{
  AppRequest request;
  const auto deadline = Clock::now() + kRequestLimit;
  size_t head_end = std::string::npos;
  char buffer[4096];
  while (!abort_ && Clock::now() < deadline) {
    // With the blank line at 100 and a Content-Length of 6, the request is complete at 110 bytes.
    if (head_end != std::string::npos &&
        request.raw.size() >= head_end + 4 + content_length(request.raw.substr(0, head_end)))
      break;
    if (!ready(connection, false))
      continue;
    const int n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0)
      return false;
    request.raw.append(buffer, size_t(n));
    if (head_end == std::string::npos)
      head_end = request.raw.find("\r\n\r\n");
  }
  if (head_end == std::string::npos)
    return false;
  const size_t method_end = request.raw.find(' ');
  // For "GET /config HTTP/1.1" the spaces are at 3 and 11, so the path is the 7 characters from 4.
  const size_t path_end = request.raw.find(' ', method_end + 1);
  request.method = request.raw.substr(0, method_end);
  request.path = request.raw.substr(method_end + 1, path_end - method_end - 1);
  request.body = request.raw.substr(head_end + 4);
  {
    // Recorded before the answer goes out, so a client that has its response can count on finding
    // the request in requests(). The lock is released before the responder runs.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  const std::string response = responder_(request);
  if (response == kHold) {
    // Until the client closes its end (recv gives 0) or the server ends.
    while (!abort_) {
      if (ready(connection, false) && recv(connection, buffer, sizeof buffer, 0) <= 0)
        break;
    }
    return true;
  }
  size_t sent = 0;
  while (!abort_ && sent < response.size()) {
    if (!ready(connection, true))
      continue;
    const int n = send(connection, response.data() + sent, int(response.size() - sent), 0);
    if (n <= 0)
      return false;
    sent += size_t(n);
  }
  shutdown(connection, SD_SEND);
  return true;
}

} // namespace testing_support
