// SPDX-License-Identifier: GPL-2.0-or-later
#include "resource_watch.h"

#include "process_resources.h"
#include "test_support.h"

#include <chrono>

namespace testing_support {

// Takes a baseline of the process's handles, sockets and threads at construction; leaks() polls
// the same three counts until they are back within it or the time runs out.
ResourceWatch::ResourceWatch()
    : handles_(process_handle_count()), sockets_(process_socket_count()), threads_(process_thread_count())
{
}

std::string ResourceWatch::leaks() const
{
  long handles = 0, sockets = 0, threads = 0;
  const bool clean = wait_until(
      [&] {
        handles = process_handle_count();
        sockets = process_socket_count();
        threads = process_thread_count();
        // With 40 handles at the start, 43 still pass and 44 do not; one extra socket or thread is
        // enough to fail.
        return sockets <= sockets_ && threads <= threads_ && handles <= handles_ + 3;
      },
      std::chrono::seconds(5));
  if (clean)
    return "";
  return "sockets " + std::to_string(sockets_) + " -> " + std::to_string(sockets) + ", threads " +
         std::to_string(threads_) + " -> " + std::to_string(threads) + ", handles " + std::to_string(handles_) +
         " -> " + std::to_string(handles);
}

} // namespace testing_support
