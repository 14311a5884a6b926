// SPDX-License-Identifier: GPL-2.0-or-later
// Cases against scripted peers, all at once: one FakePeer per case, every one listening before
// any client starts, then one client per case on a thread of its own. A table of cases that each
// wait out a deadline then takes one deadline, not one per case.
//
//   std::vector<Outcome> outcomes(cases.size());
//   const auto peers = testing_support::run_one_peer_per_case(scripts, [&](size_t i, int port) {
//     outcomes[i] = run_client(port); // on the case's own thread: write only outcomes[i]
//   });
//   ... peers[i]->join(), peers[i]->received(), outcomes[i] ...
//
// Threads: call on the test thread; `client` runs on one thread per case, all joined before the
// call returns. The peers are returned for the test to join and inspect.
#pragma once

#include "fake_peer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace testing_support {

std::vector<std::unique_ptr<FakePeer>> run_one_peer_per_case(const std::vector<std::vector<PeerStep>> &scripts,
                                                             const std::function<void(size_t i, int port)> &client);

} // namespace testing_support
