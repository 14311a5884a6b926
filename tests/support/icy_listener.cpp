// SPDX-License-Identifier: GPL-2.0-or-later
#include "icy_listener.h"

#include "test_support.h"

#include <ws2tcpip.h>

#include <algorithm>

namespace testing_support {

// Plays a stream client that splits the incoming bytes into audio and metadata. The constructor
// connects, sends the request and starts run() on a thread, which cuts the stream by the interval
// named in the response head and stores titles with their arrival time. The test thread reads
// those results under the same mutex, while wait_for polls them until its limit.
IcyListener::IcyListener(const std::string &host, int port, const std::string &mount)
{
  socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Bounds each recv to 200 ms, so run() gets back to its check of stop_ even when the server
  // sends nothing.
  DWORD timeout_ms = 200;
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout_ms), sizeof timeout_ms);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(u_short(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (::connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
    return;
  const std::string request = "GET " + mount + " HTTP/1.0\r\nHost: " + host + "\r\nIcy-MetaData: 1\r\n\r\n";
  ::send(socket_, request.data(), int(request.size()), 0);
  thread_ = std::thread([this] { run(); });
}

IcyListener::~IcyListener()
{
  // The order matters: raise the flag, wait for run() to leave, and only then close the socket it
  // reads from. After a failed connect there is no thread to join.
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  closesocket(socket_);
}

bool IcyListener::wait_for(const std::string &title, Clock::time_point since, std::chrono::milliseconds limit,
                           Clock::time_point &at) const
{
  return wait_until(
      [&] {
        // The lock is held for one scan only, so run() can add titles between polls.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Seen &s : seen_) {
          if (s.title == title && s.at >= since) {
            at = s.at;
            return true;
          }
        }
        return false;
      },
      limit);
}

std::string IcyListener::head() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return head_;
}

std::vector<IcyListener::Seen> IcyListener::seen() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

void IcyListener::run()
{
  std::string data;
  size_t metaint = 0;
  size_t audio_left = 0;
  char buffer[16384];
  while (!stop_) {
    const int n = recv(socket_, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && WSAGetLastError() != WSAETIMEDOUT))
      return;
    if (n < 0)
      continue;
    data.append(buffer, size_t(n));
    // Zero means the response head is still incomplete; data keeps the pieces until the blank line
    // arrives.
    if (metaint == 0) {
      const size_t end = data.find("\r\n\r\n");
      if (end == std::string::npos)
        continue;
      const std::string head = data.substr(0, end + 4);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        head_ = head;
      }
      const size_t at = head.find("icy-metaint:");
      if (at == std::string::npos)
        return;
      metaint = size_t(std::stoul(head.substr(at + 12)));
      audio_left = metaint;
      data.erase(0, end + 4);
    }
    // Audio bytes, then one length byte (× 16) and the metadata block, over and over.
    for (;;) {
      if (audio_left > 0) {
        const size_t take = std::min(audio_left, data.size());
        audio_left -= take;
        audio_bytes_ += take;
        data.erase(0, take);
        if (audio_left > 0)
          break;
      }
      if (data.empty())
        break;
      // The length byte counts units of 16: a 2 announces 32 bytes of metadata, a 0 an empty
      // block.
      const size_t length = size_t(uint8_t(data[0])) * 16;
      // Leaves the length byte in data until the whole block is there, so the next recv resumes at
      // the same place.
      if (data.size() < 1 + length)
        break;
      const std::string block = data.substr(1, length);
      data.erase(0, 1 + length);
      audio_left = metaint;
      const std::string open = "StreamTitle='";
      const size_t from = block.find(open);
      if (from != std::string::npos) {
        // Looks for quote and semicolon together, so an apostrophe inside a title does not end it.
        const size_t to = block.find("';", from + open.size());
        if (to != std::string::npos) {
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.push_back({Clock::now(), block.substr(from + open.size(), to - from - open.size())});
        }
      }
    }
  }
}

} // namespace testing_support
