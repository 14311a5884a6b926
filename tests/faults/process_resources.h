// What the test process holds right now, for leak checks around a broadcast: its open handles
// (sockets, events and threads among them) and its threads. Any thread.
#pragma once

namespace faults {

// Open handles of the current process: GetProcessHandleCount, or where that answers 0 (Wine) the
// entries of the system handle list that belong to the process; -1 when neither works.
long process_handle_count();
// Handles of the current process of the object type that sockets have (under Wine: files and
// sockets); -1 when the system handle list cannot be read.
long process_socket_count();
// Threads of the current process in a Toolhelp snapshot; -1 when the snapshot fails.
long process_thread_count();

} // namespace faults
