// SPDX-License-Identifier: GPL-2.0-or-later
#include "trusted_test_ca.h"

#include "settings/text_convert.h"
#include "test_support.h"

#include <windows.h>
#include <wincrypt.h>

#include <stdexcept>

namespace testing_support {

namespace {

// The registry store itself (HKCU\Software\Microsoft\SystemCertificates\Root), not the
// "Root" collection around it, which also holds the machine's roots: a certificate found through
// the collection is not deleted from the registry under Wine.
HCERTSTORE open_user_root()
{
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!store)
    throw std::runtime_error("cannot open the current user's Root store");
  return store;
}

} // namespace

TrustedTestCa::TrustedTestCa(const std::string &pem_path)
{
  std::string pem;
  if (!read_file(L"Z:" + radio::to_wide(pem_path), pem))
    throw std::runtime_error("cannot read " + pem_path);
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                            nullptr))
    throw std::runtime_error("not a PEM certificate: " + pem_path);
  der_.resize(size);
  CryptStringToBinaryA(pem.c_str(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE *>(der_.data()),
                       &size, nullptr, nullptr);
  HCERTSTORE store = open_user_root();
  const BOOL added =
      CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der_.data()),
                                       DWORD(der_.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  if (!added)
    throw std::runtime_error("the Root store refused the test CA");
}

TrustedTestCa::~TrustedTestCa()
{
  HCERTSTORE store = nullptr;
  try {
    store = open_user_root();
  } catch (const std::exception &) {
    return;
  }
  PCCERT_CONTEXT ours =
      CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE *>(der_.data()), DWORD(der_.size()));
  if (ours) {
    // CertDeleteCertificateFromStore frees the context it is given.
    if (PCCERT_CONTEXT found =
            CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, ours, nullptr))
      CertDeleteCertificateFromStore(found);
    CertFreeCertificateContext(ours);
  }
  CertCloseStore(store, 0);
}

} // namespace testing_support
