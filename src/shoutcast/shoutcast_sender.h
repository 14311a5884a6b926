// SPDX-License-Identifier: GPL-2.0-or-later
// A SHOUTcast DNAS 2 server as a server of a broadcast: the legacy source protocol on its
// compatible port (login line, "OK2", icy headers), then raw MP3.
//
// Threads: as ServerSender (output/server_sender.h); open_source and connecting_status run on the
// sender's own thread.
#pragma once

#include "output/server_sender.h"

namespace radio {

class ShoutcastSender final : public ServerSender {
public:
  using ServerSender::ServerSender;
  ~ShoutcastSender() override { join(); }

protected:
  std::unique_ptr<SourceLink> open_source() override;
  std::string connecting_status() const override;
};

} // namespace radio
