// SPDX-License-Identifier: GPL-2.0-or-later
// What the process held when the watch was made (sockets, threads, handles), and the check that a
// piece of work left nothing more behind: sockets and threads exactly, other handles with a small
// margin for those Wine opens and closes on its own.
//
// Threads: every member is called on the test thread.
#pragma once

#include <string>

namespace testing_support {

class ResourceWatch {
public:
  ResourceWatch();
  // "" once (within 5 s) the process holds no more than at construction; else the figures.
  std::string leaks() const;

private:
  long handles_;
  long sockets_;
  long threads_;
};

} // namespace testing_support
