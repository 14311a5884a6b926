// SPDX-License-Identifier: GPL-2.0-or-later
// What the running process holds right now, for leak checks and the soak's records: its open
// handles (sockets, events and threads among them), its sockets and its threads. Any thread; no
// state.
//
// Every figure is read from this process alone. Asking the system for all processes' handles
// (NtQuerySystemInformation's handle list) crashes Wine 8's wineserver when another process of
// the prefix starts or exits meanwhile, and with it every Wine process of the test run.
#pragma once

namespace testing_support {

// Open handles: GetProcessHandleCount, or where that answers 0 (Wine) the handle values that
// GetHandleInformation accepts; -1 when neither works.
long process_handle_count();
// Open handles that are sockets (getsockopt SO_TYPE accepts them).
long process_socket_count();
// Threads of this process in a Toolhelp snapshot; -1 when the snapshot fails.
long process_thread_count();

} // namespace testing_support
