#include "shoutcast/stream_loop.h"

#include "plugin/broadcaster.h"

namespace radio {

// Placeholder body until the encoder and the source connection are wired in: it honours the
// stop flag and ends.
void run_stream(Broadcaster &b, Settings, std::wstring) noexcept
{
  while (!b.wait_for_stop(100)) {
  }
  b.connected = false;
  b.running = false;
}

} // namespace radio
