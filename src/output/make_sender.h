// SPDX-License-Identifier: GPL-2.0-or-later
// The one place that knows the kinds of server: it makes the sender for a server's settings.
// A new kind of server is a new ServerSender subclass and one more case here.
#pragma once

#include "output/server_sender.h"

#include <memory>

namespace radio {

// Any thread (the Broadcaster's start, on the user-interface thread). Raises std::bad_alloc only.
std::unique_ptr<ServerSender> make_sender(StreamState &state, const Settings &server_settings,
                                          const StreamTiming &timing, ArchiveWriter *archive);

} // namespace radio
