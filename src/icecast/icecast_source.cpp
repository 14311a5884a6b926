// SPDX-License-Identifier: GPL-2.0-or-later
#include "icecast/icecast_source.h"

#include "icecast/icecast_answer.h"
#include "icecast/icecast_request.h"
#include "icecast/source_refused.h"

#include <algorithm>
#include <stdexcept>

namespace radio {

namespace {

using Clock = std::chrono::steady_clock;

// Reads the answer to a source request and judges it.
SourceVerdict read_answer(ByteStream &stream, bool legacy)
{
  IcecastAnswerReader reader;
  // A fixed point in time, not a wait per read: a server that trickles single bytes gets no more
  // than the budget in total.
  auto deadline = Clock::now() + kIcecastAnswerBudget;
  bool body_deadline_set = false;
  char buffer[1024];
  for (;;) {
    // A go-ahead is read byte by byte so that no MP3-time byte is taken from the socket.
    const size_t want = reader.head_complete() ? sizeof buffer : 1;
    const long got = stream.receive(buffer, want, deadline);
    // A timeout or a close is judged together with whatever was read before it, so a partial
    // answer still counts.
    if (got == ByteStream::kTimedOut)
      return judge_source_answer(reader, AnswerEnd::timed_out, legacy);
    if (got == 0)
      return judge_source_answer(reader, AnswerEnd::closed, legacy);
    reader.feed(std::string_view(buffer, size_t(got)));
    if (reader.state() != IcecastAnswerReader::State::need_more)
      return judge_source_answer(reader, AnswerEnd::in_hand, legacy);
    if (reader.head_complete() && !body_deadline_set) {
      // The body's budget can shorten the deadline but never extend it. A head complete after 1 s
      // leaves the body until 2 s; one complete after 4.5 s leaves it only until 5 s.
      deadline = std::min(deadline, Clock::now() + kIcecastRefusalBodyBudget);
      body_deadline_set = true;
    }
  }
}

} // namespace

void IcecastSourceConnection::close() noexcept
{
  // stream_ points into plain_ or tls_, and both were built on *tcp_, so they are released from
  // the top layer down. Calling this with nothing open does nothing.
  stream_ = nullptr;
  plain_.reset();
  tls_.reset();
  tcp_.reset();
}

void IcecastSourceConnection::connect(const IcecastTarget &target)
{
  // The legacy attempt comes through here too and must start on a new socket.
  close();
  tcp_ = std::make_unique<TcpConnection>(stop_flag_);
  tcp_->send_buffer = send_buffer;
  tcp_->bind_address = bind_address;
  tcp_->no_connection_message = kNoConnectionToServerPort;
  tcp_->connect(target.host, target.port);
  if (!target.tls) {
    plain_ = std::make_unique<PlainStream>(*tcp_);
    stream_ = plain_.get();
    return;
  }
  tls_ = std::make_unique<TlsConnection>(*tcp_);
  try {
    // stream_ is set only after the handshake, so no request can go out before the certificate is
    // accepted. Errors other than a certificate's pass through unchanged.
    tls_->handshake(target.host);
  } catch (const TlsCertificateError &e) {
    throw SourceRefused(wording_of(e), e.passing());
  }
  stream_ = tls_.get();
}

bool IcecastSourceConnection::log_in(const IcecastTarget &target, bool legacy)
{
  // Built before connecting, so a target that fails validation opens no socket.
  const std::string request = legacy ? build_icecast_source(target) : build_icecast_put(target);
  connect(target);
  stream_->send_all(request.data(), request.size());
  const SourceVerdict verdict = read_answer(*stream_, legacy);
  switch (verdict.course) {
  case SourceCourse::stream:
    return false;
  case SourceCourse::legacy_fallback:
    return true;
  case SourceCourse::retry:
  case SourceCourse::stop:
    break;
  }
  // Both remaining courses end in the same exception; only its retry flag tells them apart.
  throw SourceRefused(Wording{verdict.message, verdict.log_message}, verdict.course == SourceCourse::retry);
}

void IcecastSourceConnection::open(const IcecastTarget &target)
{
  target.validate();
  legacy_ = false;
  try {
    // At most two connections are made: the PUT, then SOURCE if the first answer asks for it.
    if (log_in(target, false)) {
      legacy_ = true;
      log_in(target, true);
    }
  } catch (...) {
    // Catches everything, so that a stop or a transport error also leaves no socket behind.
    close();
    throw;
  }
}

} // namespace radio
