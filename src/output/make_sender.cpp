// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/make_sender.h"

#include "icecast/icecast_sender.h"
#include "shoutcast/shoutcast_sender.h"

namespace radio {

// Chooses the ServerSender subclass by the settings' kind: icecast gets an IcecastSender, every
// other value a ShoutcastSender, and the caller owns the result through the base-class pointer.
std::unique_ptr<ServerSender> make_sender(StreamState &state, const Settings &server_settings,
                                          const StreamTiming &timing, ArchiveWriter *archive)
{
  if (server_settings.kind == ServerKind::icecast)
    return std::make_unique<IcecastSender>(state, server_settings, timing, archive);
  return std::make_unique<ShoutcastSender>(state, server_settings, timing, archive);
}

} // namespace radio
