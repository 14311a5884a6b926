// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/secret_protection.h"

#include "locale/text_error.h"

#include "settings/secret_hex.h"

#include <windows.h>
#include <wincrypt.h>

#include <stdexcept>
#include <vector>

namespace radio {

namespace {

// A blob that CryptProtectData or CryptUnprotectData allocated: overwritten with zeros, then
// handed back with LocalFree.
class ProtectedOutput {
public:
  ProtectedOutput() = default;
  ~ProtectedOutput()
  {
    // The pointer stays null when no blob was received. Zeroing has to precede LocalFree, and
    // SecureZeroMemory is used because the compiler may not drop it as it may a plain memset.
    if (blob_.pbData) {
      SecureZeroMemory(blob_.pbData, blob_.cbData);
      LocalFree(blob_.pbData);
    }
  }
  // A copy would free the same blob twice.
  ProtectedOutput(const ProtectedOutput &) = delete;
  ProtectedOutput &operator=(const ProtectedOutput &) = delete;

  DATA_BLOB *receive() { return &blob_; }
  const unsigned char *data() const { return blob_.pbData; }
  size_t size() const { return blob_.cbData; }

private:
  DATA_BLOB blob_{};
};

DATA_BLOB input_blob(const void *data, size_t size)
{
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(size);
  // The blob borrows the caller's memory, which must outlive the call. The cast only satisfies
  // DATA_BLOB's non-const pointer; both crypt functions just read their input.
  blob.pbData = static_cast<BYTE *>(const_cast<void *>(data));
  return blob;
}

} // namespace

std::string protect_secret(const std::string &password)
{
  if (password.empty())
    return std::string();
  // The size field is a DWORD, so a longer size would be cut by the cast in input_blob and only
  // part of the password encrypted.
  if (password.size() > MAXDWORD)
    throw TextError("Settings.EncryptFailed");
  DATA_BLOB plain = input_blob(password.data(), password.size());
  ProtectedOutput sealed;
  // No extra entropy is passed here or in unprotect_secret. The two calls must agree, or passwords
  // already stored stop decrypting. The flag makes the call fail instead of showing a prompt.
  if (!CryptProtectData(&plain, L"Tidecall", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, sealed.receive()))
    throw TextError("Settings.EncryptFailed");
  return encode_hex(sealed.data(), sealed.size());
}

std::string unprotect_secret(const std::string &hex)
{
  if (hex.empty())
    return std::string();
  // The decoder's limit of 8,192 bytes also keeps the size within a DWORD.
  const std::vector<unsigned char> bytes = decode_secret_hex(hex);
  DATA_BLOB sealed = input_blob(bytes.data(), bytes.size());
  ProtectedOutput plain;
  if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, plain.receive()))
    throw TextError("Settings.DecryptFailed");
  // Returns before the blob's pointer is handed to the string constructor.
  if (plain.size() == 0)
    return std::string();
  return std::string(reinterpret_cast<const char *>(plain.data()), plain.size());
}

} // namespace radio
