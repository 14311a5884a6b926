// SPDX-License-Identifier: GPL-2.0-or-later
// The test CA of fixtures/tls_peer.py is trusted inside this program's Wine prefix for the whole
// run, from before the first test to after the last: Windows' chain engine reads the Root store
// once per process, so a CA added or removed between tests would not be seen reliably.
#include "test_support.h"
#include "trusted_test_ca.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

class TrustedCaEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    const std::map<std::string, std::string> peers = testing_support::read_env_file("TIDECALL_TLS_PEER_ENV");
    const auto pem = peers.find("TLS_CA_PEM");
    ASSERT_NE(pem, peers.end()) << "TIDECALL_TLS_PEER_ENV names no env file with TLS_CA_PEM";
    ca_ = std::make_unique<testing_support::TrustedTestCa>(pem->second);
  }
  void TearDown() override { ca_.reset(); }

private:
  std::unique_ptr<testing_support::TrustedTestCa> ca_;
};

const ::testing::Environment *const kTrustedCa = ::testing::AddGlobalTestEnvironment(new TrustedCaEnvironment);

} // namespace
