// SPDX-License-Identifier: GPL-2.0-or-later
// The test CA of tests/fixtures/tls_peer.py, trusted for the life of the object: its certificate
// is added to the current user's "Root" store of the Wine prefix the test runs in (never the
// machine's own store outside it) and removed again on destruction, also after a failed
// assertion. Under Wine that store lives in the prefix's registry (user.reg). (Wine 8 fills the
// machine's Root store at run time from the host's CA bundle, /etc/ssl/certs, without writing it
// to the prefix; nothing of ours goes there.)
//
// Threads: construct and destroy on the test thread.
#pragma once

#include <string>

namespace testing_support {

class TrustedTestCa {
public:
  // `pem_path` is a Linux path (Z: is put in front). Raises std::runtime_error when the file
  // cannot be read or the store refuses the certificate.
  explicit TrustedTestCa(const std::string &pem_path);
  ~TrustedTestCa();
  TrustedTestCa(const TrustedTestCa &) = delete;
  TrustedTestCa &operator=(const TrustedTestCa &) = delete;

private:
  std::string der_;
};

} // namespace testing_support
