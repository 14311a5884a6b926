// SPDX-License-Identifier: GPL-2.0-or-later
// A 1 kHz sine at half scale, encoded with LAME at 128 kbps and streamed in real time to an
// Icecast mount through the plug-in's own source connection (plain or TLS). For the live tests
// of the Icecast kind, until the broadcaster drives that connection itself.
//
// Threads: construct (which logs in, on the test thread) and destroy on the test thread; the
// encoding and sending run on the source's own thread, which then owns the connection.
#pragma once

#include "icecast/icecast_source.h"
#include "icecast/icecast_target.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace testing_support {

class ToneSource {
public:
  // Logs in (raising what IcecastSourceConnection::open raises) and starts streaming; from `from`
  // when given (IcecastSourceConnection::bind_address).
  explicit ToneSource(const radio::IcecastTarget &target, const std::optional<radio::SocketAddress> &from = {});
  ~ToneSource();
  ToneSource(const ToneSource &) = delete;
  ToneSource &operator=(const ToneSource &) = delete;

  // "" while streaming goes well, else the error that ended it.
  std::string failure() const;
  uint64_t bytes_sent() const { return bytes_sent_; }
  // The source connection's own address, as it logged in.
  const std::optional<radio::SocketAddress> &local_address() const { return local_; }

private:
  void run() noexcept;

  std::atomic<bool> stop_{false};
  radio::IcecastSourceConnection connection_;
  std::optional<radio::SocketAddress> local_;
  std::atomic<uint64_t> bytes_sent_{0};
  mutable std::mutex mutex_;
  std::string failure_; // guarded by mutex_
  std::thread thread_;
};

} // namespace testing_support
