// SPDX-License-Identifier: GPL-2.0-or-later
// The chain parameters with their time limit for fetching certificates (see verify_certificate).
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include "net/tls_connection.h"

#include "locale/text_error.h"

#include "net/plain_stream.h"
#include "settings/text_convert.h"

#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace radio {

namespace {

constexpr auto kHandshakeBudget = std::chrono::seconds(5);
// The longest Windows may take to fetch one certificate of a server's chain.
constexpr DWORD kChainFetchMs = 2000;
constexpr size_t kReadBlock = 16 * 1024;
// The most raw bytes that may wait for a record to complete: one record of the largest size
// with its framing, twice.
constexpr size_t kMaxIncoming = 2 * (16 * 1024 + 2048);

// Passed to each InitializeSecurityContextW call. ISC_REQ_ALLOCATE_MEMORY makes SChannel allocate
// the output tokens, which is why TokenGuard has to free them.
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                ISC_REQ_MANUAL_CRED_VALIDATION;

// A token SChannel allocated; freed on every path.
struct TokenGuard {
  SecBuffer &buffer;
  ~TokenGuard()
  {
    if (buffer.pvBuffer)
      FreeContextBuffer(buffer.pvBuffer);
    // Cleared so that nobody can free or send the token again through the caller's SecBuffer.
    buffer.pvBuffer = nullptr;
  }
};

// Releases the certificate reference QueryContextAttributesW hands out, also when
// verify_certificate throws.
struct CertificateGuard {
  PCCERT_CONTEXT certificate = nullptr;
  ~CertificateGuard()
  {
    if (certificate)
      CertFreeCertificateContext(certificate);
  }
};

struct ChainGuard {
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  ~ChainGuard()
  {
    if (chain)
      CertFreeCertificateChain(chain);
  }
};

} // namespace

TlsConnection::~TlsConnection()
{
  // The flags tell which handles handshake() got as far as creating. The context goes before the
  // credentials it was made from.
  if (has_context_)
    DeleteSecurityContext(&context_);
  if (has_credentials_)
    FreeCredentialsHandle(&credentials_);
}

void TlsConnection::send_token(SecBuffer &token)
{
  // The guard comes before the send, so the token is freed even when send_all throws. SChannel may
  // have nothing to say, and then nothing is sent.
  TokenGuard guard{token};
  if (token.pvBuffer && token.cbBuffer > 0)
    connection_.send_all(token.pvBuffer, token.cbBuffer);
}

bool TlsConnection::read_more(std::chrono::steady_clock::time_point deadline, const char *timeout_message)
{
  if (incoming_.size() >= kMaxIncoming)
    throw TextError(kTlsBroken);
  char block[kReadBlock];
  const long got = receive_raw(connection_, block, sizeof block, deadline);
  if (got == kTimedOut)
    throw TextError(timeout_message);
  if (got == 0)
    return false;
  incoming_.append(block, size_t(got));
  return true;
}

void TlsConnection::handshake(const std::string &server_name)
{
  name_ = to_wide(server_name);
  SCHANNEL_CRED settings{};
  settings.dwVersion = SCHANNEL_CRED_VERSION;
  settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  TimeStamp expiry{};
  if (AcquireCredentialsHandleW(nullptr, const_cast<wchar_t *>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr, &settings,
                                nullptr, nullptr, &credentials_, &expiry) != SEC_E_OK)
    throw TextError(kTlsUnavailable);
  has_credentials_ = true;

  SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc out_desc{SECBUFFER_VERSION, 1, &out};
  ULONG attributes = 0;
  const SECURITY_STATUS first = InitializeSecurityContextW(&credentials_, nullptr, name_.data(), kContextFlags, 0, 0,
                                                           nullptr, 0, &context_, &out_desc, &attributes, nullptr);
  if (first != SEC_I_CONTINUE_NEEDED) {
    TokenGuard guard{out};
    throw TextError(kTlsHandshakeFailed);
  }
  has_context_ = true;
  send_token(out);
  drive_handshake(std::chrono::steady_clock::now() + kHandshakeBudget, kTlsNoAnswer, true);
  verify_certificate();
  if (QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK)
    throw TextError(kTlsHandshakeFailed);
  record_.resize(sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer);
}

void TlsConnection::drive_handshake(std::chrono::steady_clock::time_point deadline, const char *timeout_message,
                                    bool need_input)
{
  SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
  while (status == SEC_I_CONTINUE_NEEDED) {
    if (need_input && !read_more(deadline, timeout_message))
      throw TextError(kTlsHandshakeFailed);
    SecBuffer in[2] = {{ULONG(incoming_.size()), SECBUFFER_TOKEN, incoming_.data()}, {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc in_desc{SECBUFFER_VERSION, 2, in};
    SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc out_desc{SECBUFFER_VERSION, 1, &out};
    ULONG attributes = 0;
    status = InitializeSecurityContextW(&credentials_, &context_, name_.data(), kContextFlags, 0, 0, &in_desc, 0,
                                        nullptr, &out_desc, &attributes, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      TokenGuard guard{out};
      status = SEC_I_CONTINUE_NEEDED;
      need_input = true;
      continue;
    }
    // An alert on failure is the handshake's own; nothing of the caller's is in it.
    send_token(out);
    if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 && in[1].cbBuffer <= incoming_.size())
      incoming_.erase(0, incoming_.size() - in[1].cbBuffer);
    else
      incoming_.clear();
    need_input = incoming_.empty();
  }
  if (status != SEC_E_OK)
    throw TextError(kTlsHandshakeFailed);
}

void TlsConnection::verify_certificate()
{
  CertificateGuard certificate;
  if (QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate.certificate) != SEC_E_OK ||
      !certificate.certificate)
    throw TlsCertificateError(kTlsUntrusted);

  char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {server_auth};
  CERT_CHAIN_PARA chain_para{};
  chain_para.cbSize = sizeof chain_para;
  chain_para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  chain_para.RequestedUsage.Usage.cUsageIdentifier = 1;
  chain_para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  // Windows fetches an intermediate certificate the server left out from the address the
  // certificate names, by default for up to 15 s a fetch; this wait cannot watch the stop flag,
  // so it is kept short (a PC without internet access would otherwise hold up every stop).
  chain_para.dwUrlRetrievalTimeout = kChainFetchMs;
  ChainGuard chain;
  if (!CertGetCertificateChain(nullptr, certificate.certificate, nullptr, certificate.certificate->hCertStore,
                               &chain_para, 0, nullptr, &chain.chain))
    throw TlsCertificateError(kTlsUntrusted);

  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = name_.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS verdict{};
  verdict.cbSize = sizeof verdict;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.chain, &policy, &verdict))
    throw TlsCertificateError(kTlsUntrusted);
  // No chain to a root: an intermediate certificate the server left out and Windows could not
  // fetch within its short wait, which may well succeed next time. Read from the chain itself as
  // well: Wine's SSL policy passes such a chain.
  if (verdict.dwError == DWORD(CERT_E_CHAINING) ||
      (chain.chain->TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN))
    throw TlsCertificateError(kTlsIncompleteChain, true);
  if (verdict.dwError == DWORD(CERT_E_CN_NO_MATCH))
    throw TlsCertificateError(kTlsNameMismatch);
  if (verdict.dwError != 0)
    throw TlsCertificateError(kTlsUntrusted);
}

void TlsConnection::send_all(const void *data, size_t size, size_t *handed)
{
  if (handed)
    *handed = 0;
  const char *next = static_cast<const char *>(data);
  size_t remaining = size;
  while (remaining > 0) {
    const size_t piece = std::min<size_t>(remaining, sizes_.cbMaximumMessage);
    char *header = record_.data();
    char *body = header + sizes_.cbHeader;
    std::memcpy(body, next, piece);
    SecBuffer buffers[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, header},
                            {ULONG(piece), SECBUFFER_DATA, body},
                            {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, body + piece},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    if (EncryptMessage(&context_, 0, &desc, 0) != SEC_E_OK)
      throw TextError(kTlsBroken);
    // The header, data and trailer are contiguous; the trailer may be shorter than announced.
    connection_.send_all(header, buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
    next += piece;
    remaining -= piece;
    if (handed)
      *handed += piece;
  }
}

long TlsConnection::receive(void *buffer, size_t capacity, std::chrono::steady_clock::time_point deadline)
{
  for (;;) {
    if (!plain_.empty()) {
      const size_t count = std::min(capacity, plain_.size());
      std::memcpy(buffer, plain_.data(), count);
      plain_.erase(0, count);
      return long(count);
    }
    if (peer_closed_)
      return 0;
    if (!incoming_.empty()) {
      SecBuffer buffers[4] = {{ULONG(incoming_.size()), SECBUFFER_DATA, incoming_.data()},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr},
                              {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = DecryptMessage(&context_, &desc, 0, nullptr);
      if (status == SEC_E_OK || status == SEC_I_RENEGOTIATE || status == SEC_I_CONTEXT_EXPIRED) {
        // Both buffers point into incoming_: copy them out before it changes.
        const size_t plain_before = plain_.size();
        std::string extra;
        for (const SecBuffer &b : buffers) {
          if (b.BufferType == SECBUFFER_DATA && b.pvBuffer)
            plain_.append(static_cast<const char *>(b.pvBuffer), b.cbBuffer);
          else if (b.BufferType == SECBUFFER_EXTRA && b.pvBuffer)
            extra.assign(static_cast<const char *>(b.pvBuffer), b.cbBuffer);
        }
        incoming_ = std::move(extra);
        // A record of no data: Wine's SChannel (GnuTLS) gives the server's close_notify this way
        // instead of SEC_I_CONTEXT_EXPIRED.
        if (status == SEC_E_OK && plain_.size() == plain_before)
          ++empty_records_;
        if (status == SEC_I_CONTEXT_EXPIRED)
          peer_closed_ = true; // the server's close_notify
        else if (status == SEC_I_RENEGOTIATE)
          drive_handshake(deadline, kTlsBroken, false); // TLS 1.3 messages after the handshake (tickets)
        continue;
      }
      if (status != SEC_E_INCOMPLETE_MESSAGE)
        throw TextError(kTlsBroken);
    }
    if (incoming_.size() >= kMaxIncoming)
      throw TextError(kTlsBroken);
    char block[kReadBlock];
    const long got = receive_raw(connection_, block, sizeof block, deadline);
    if (got == kTimedOut)
      return kTimedOut;
    if (got == 0) {
      peer_closed_ = true;
      continue;
    }
    incoming_.append(block, size_t(got));
  }
}

bool TlsConnection::closed_by_peer() noexcept
{
  constexpr auto kRecordWait = std::chrono::milliseconds(50);
  constexpr int kMostRecords = 16; // a peer that keeps talking has not closed
  // While a source streams the server sends nothing of its own: data it sent is dropped, and a
  // record that decrypts to nothing is its close_notify as Wine's SChannel shows it (Windows'
  // reports SEC_I_CONTEXT_EXPIRED).
  plain_.clear();
  for (int i = 0; i < kMostRecords && !peer_closed_; ++i) {
    if (connection_.socket == INVALID_SOCKET)
      return true;
    if (incoming_.empty()) {
      char next = 0;
      const int peeked = ::recv(connection_.socket, &next, 1, MSG_PEEK);
      if (peeked == 0)
        return true;
      if (peeked < 0)
        return WSAGetLastError() != WSAEWOULDBLOCK;
    }
    // Bytes are waiting, on the socket or in part of a record: one more record.
    const size_t empty_before = empty_records_;
    try {
      char scrap[512];
      const long got = receive(scrap, sizeof scrap, std::chrono::steady_clock::now() + kRecordWait);
      plain_.clear();
      if (got == 0 || empty_records_ != empty_before)
        return true;
      if (got == kTimedOut)
        return peer_closed_;
    } catch (...) {
      return true;
    }
  }
  return peer_closed_;
}

} // namespace radio
