#include "nowplaying/now_playing_receiver.h"

namespace radio {

// The Now Playing client is not built yet: the receiver only waits for the stop, posting nothing.
void run_now_playing_receiver(NowPlayingReceiverContext &context) noexcept
{
  while (!context.wait_for_stop(1000)) {
  }
}

} // namespace radio
