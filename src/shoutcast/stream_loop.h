// The body of the streaming thread.
#pragma once

#include "settings/settings.h"

#include <string>

namespace radio {

class Broadcaster;

// Streaming thread only. Owns its copies of the settings and the LAME path; never lets an
// exception out; clears `connected` and `running` when it ends.
void run_stream(Broadcaster &broadcaster, Settings settings, std::wstring lame_path) noexcept;

} // namespace radio
