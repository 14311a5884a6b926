// SPDX-License-Identifier: GPL-2.0-or-later
#include "peer_per_case.h"

#include <thread>

namespace testing_support {

// Runs all cases side by side: the first loop constructs every peer, so all ports are listening
// before the second loop starts a client.
std::vector<std::unique_ptr<FakePeer>> run_one_peer_per_case(const std::vector<std::vector<PeerStep>> &scripts,
                                                             const std::function<void(size_t i, int port)> &client)
{
  std::vector<std::unique_ptr<FakePeer>> peers;
  for (const std::vector<PeerStep> &script : scripts)
    peers.push_back(std::make_unique<FakePeer>(script));
  std::vector<std::thread> clients;
  // i and port are copied, since both change or end with the loop while the thread runs.
  for (size_t i = 0; i < peers.size(); ++i)
    clients.emplace_back([&client, i, port = peers[i]->port()] { client(i, port); });
  for (std::thread &t : clients)
    t.join();
  return peers;
}

} // namespace testing_support
