// SPDX-License-Identifier: GPL-2.0-or-later
// TLS over a connected TcpConnection, through Windows' own SChannel (no library of ours). The
// server's certificate is verified against the Windows certificate store, its name checked
// against the host the user typed, before a single byte of the caller's goes out. Every wait is
// the connection's: slices that watch its stop flag.
//
// Threads: owned by exactly one thread, like the TcpConnection it borrows (which must outlive
// it); only the stop flag is shared.
#pragma once

#include "locale/text_error.h"
#include "net/byte_stream.h"
#include "net/tcp_connection.h"

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace radio {

// The keys of the texts of a failed TLS connection (text(key) words them); none of them means that anything of ours was sent.
inline constexpr const char *const kTlsUntrusted = "Tls.Untrusted";
inline constexpr const char *const kTlsNameMismatch = "Tls.NameMismatch";
inline constexpr const char *const kTlsIncompleteChain = "Tls.IncompleteChain";
inline constexpr const char *const kTlsHandshakeFailed = "Tls.HandshakeFailed";
inline constexpr const char *const kTlsNoAnswer = "Tls.NoAnswer";
inline constexpr const char *const kTlsBroken = "Tls.Broken";
inline constexpr const char *const kTlsUnavailable = "Tls.Unavailable";

// A certificate that cannot be trusted: the store does not trust it, it names another host, or
// its chain cannot be built. passing(): a verdict that may change by itself, so the
// connection is tried again later: Windows could not build the chain, as when the server leaves
// out an intermediate certificate that Windows could not fetch in time.
class TlsCertificateError : public TextError {
public:
  explicit TlsCertificateError(const char *key, bool passing = false) : TextError(key), passing_(passing) {}
  bool passing() const noexcept { return passing_; }

private:
  bool passing_;
};

class TlsConnection final : public ByteStream {
public:
  explicit TlsConnection(TcpConnection &connection) : connection_(connection) {}
  ~TlsConnection() override;
  TlsConnection(const TlsConnection &) = delete;
  TlsConnection &operator=(const TlsConnection &) = delete;

  // Runs the TLS handshake with `server_name` (UTF-8; sent as SNI) within 5 s, then verifies the
  // server's certificate chain against the Windows store with the SSL server policy and that
  // name. Raises TlsCertificateError (kTlsUntrusted, kTlsNameMismatch, kTlsIncompleteChain) or
  // std::runtime_error (kTlsNoAnswer, kTlsHandshakeFailed, kTlsUnavailable, kStoppedMessage, or
  // the transport's text). Only the handshake's own messages are sent before it returns.
  void handshake(const std::string &server_name);

  // As ByteStream; only after handshake() succeeded. Errors of the records raise kTlsBroken.
  void send_all(const void *data, size_t size, size_t *handed = nullptr) override;
  long receive(void *buffer, size_t capacity, std::chrono::steady_clock::time_point deadline) override;
  // Decrypts what the socket already holds (waiting at most briefly for the rest of a record
  // that has begun) so that a close_notify counts as a close. Meant for a stream on which the
  // server sends nothing of its own (a source's): there a record that decrypts to no data counts
  // as the close_notify too, since Wine's SChannel gives the alert that way.
  bool closed_by_peer() noexcept override;

private:
  // Feeds incoming_ (after reading more first when `need_input`, and later as SChannel asks) to
  // SChannel until the handshake completes; raises `timeout_message` at the deadline.
  void drive_handshake(std::chrono::steady_clock::time_point deadline, const char *timeout_message, bool need_input);
  void verify_certificate();
  void send_token(SecBuffer &token);
  // Reads more raw bytes into incoming_; false when the peer closed. Raises on deadline.
  bool read_more(std::chrono::steady_clock::time_point deadline, const char *timeout_message);

  TcpConnection &connection_;
  CredHandle credentials_{};
  bool has_credentials_ = false;
  CtxtHandle context_{};
  bool has_context_ = false;
  std::wstring name_;
  SecPkgContext_StreamSizes sizes_{};
  std::vector<char> record_; // one record being encrypted
  std::string incoming_;     // raw bytes received, not yet decrypted
  std::string plain_;        // decrypted, not yet handed out
  bool peer_closed_ = false;
  size_t empty_records_ = 0; // records that decrypted to no data (closed_by_peer reads it)
};

} // namespace radio
