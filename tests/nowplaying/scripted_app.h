// SPDX-License-Identifier: GPL-2.0-or-later
// A scripted Now Playing application on loopback, for tests of the client on the wire: an HTTP
// server that takes any number of connections one after another (our client opens one per
// request), records every request and answers each with what the test's responder returns.
//
// It listens in its constructor, on the test thread, before the client starts; its loop runs on
// a thread of its own. The destructor ends the loop and joins it, so a failed assertion never
// leaves a thread behind. The responder runs on the server's thread; requests() may be called
// at any time from the test thread.
#pragma once

#include "fake_peer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct AppRequest {
  std::string method;
  std::string path;
  std::string body;
  std::string raw; // every byte of the request
};

class ScriptedApp {
public:
  // What to send back: the whole raw response, or kHold to send nothing and keep the connection
  // open until the client gives up (or the server ends).
  using Responder = std::function<std::string(const AppRequest &request)>;
  static const char *const kHold;

  explicit ScriptedApp(Responder responder);
  ~ScriptedApp();
  ScriptedApp(const ScriptedApp &) = delete;
  ScriptedApp &operator=(const ScriptedApp &) = delete;

  int port() const { return port_; }
  std::vector<AppRequest> requests() const;

  // "HTTP/1.1 <status> X" with Content-Length and Connection: close, then the body.
  static std::string reply(int status, const std::string &body);

private:
  void run() noexcept;
  bool serve_one(SOCKET connection);

  WinsockSession winsock_;
  Responder responder_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> abort_{false};
  mutable std::mutex mutex_;
  std::vector<AppRequest> requests_; // guarded by mutex_
  std::thread thread_;
};

} // namespace testing_support
