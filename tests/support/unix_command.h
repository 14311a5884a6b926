// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a command of the Linux machine under the test's Wine (a test that signals a real server
// process it started, say). Wine starts a program that is not a Windows one as a plain Linux
// process, whose handle cannot be waited for: the command's exit status comes back through a file.
//
// Threads: any thread; each call owns its own status file.
#pragma once

#include <chrono>
#include <string>

namespace testing_support {

// Runs `command` with /bin/sh -c (no double quotes in it: Wine splits the command line as Windows
// does) and waits at most `limit` for it to end. Its exit status, or -1 when it could not start or
// did not end in time.
int run_unix_command(const std::string &command, std::chrono::milliseconds limit);

} // namespace testing_support
