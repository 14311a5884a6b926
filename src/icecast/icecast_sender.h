// SPDX-License-Identifier: GPL-2.0-or-later
// An Icecast 2 server as a server of a broadcast: the HTTP source request on its mount (PUT, the
// legacy SOURCE form after 405 or 501), over TLS when the server's settings ask for it, then raw
// MP3. Icecast's refusals that only new settings can mend (401, 400, 415, an untrusted
// certificate) end this server's sender; the others are retried with its back-off.
//
// Threads: as ServerSender (output/server_sender.h); open_source and connecting_status run on the
// sender's own thread.
#pragma once

#include "output/server_sender.h"

namespace radio {

class IcecastSender final : public ServerSender {
public:
  using ServerSender::ServerSender;
  ~IcecastSender() override { join(); }

protected:
  std::unique_ptr<SourceLink> open_source() override;
  std::string connecting_status() const override;
};

} // namespace radio
