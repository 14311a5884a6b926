// SPDX-License-Identifier: GPL-2.0-or-later
// The MP3 archive of one broadcast: every byte of MP3 that went out to the server, across
// reconnects, in one file per start, named by the moment of the start
// (Tidecall_20261214_193000.mp3). While the broadcast runs the file is called ....mp3.part; the
// end renames it. A write error ends the archive (the file is renamed ..._incomplete.mp3) and
// never the broadcast. The writer keeps to files and facts (ArchiveFacts): the plug-in layer
// words them for the user and the host's log.
//
// One handle is held on the file from its creation to its rename, shared for reading and
// deleting: a player or a backup tool may read the growing file, and can never make a write fail.
//
// Threads:
// - owner (host user-interface thread, through the Broadcaster): start, stop, disable,
//   wait_for_writers, finished_path.
// - streaming thread: append, between start and stop. It copies into a bounded queue under the
//   session's mutex and returns; it never waits for the disk and never raises. A full queue ends
//   the archive, not the broadcast.
// - writer thread (one per start): creates the folder and the file, writes the queue out every
//   250 ms, renames and closes the file at the end. It holds no lock across file I/O. A stop hands
//   it the end and does not wait for it beyond a short bound, so a disk that hangs (a network
//   share, a sleeping USB disk) never holds up the owner; the writer then finishes on its own.
// - any thread: facts, bytes_written. `on_failure` runs on the writer thread.
#pragma once

#include "shoutcast/archive_name.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace radio {

// Why an archive ended before its stop.
enum class ArchiveFailure {
  none,
  folder, // the folder could not be made
  create, // no file could be created in it
  write,  // a write or the final rename failed
  behind, // the disk fell more than the queue behind the stream
};

// What the archive is doing, as the writer knows it.
struct ArchiveFacts {
  enum class Phase {
    off,          // no archive for this broadcast
    preparing,    // the writer makes the folder and the file
    writing,      // the file grows
    finishing,    // the stop was handed to the writer, which is still at its file
    finished,     // renamed to its final name
    nothing_sent, // stopped before any MP3 went out: no file is left
    failed,       // ended by `failure`; what was written is kept as ..._incomplete.mp3
  };
  Phase phase = Phase::off;
  ArchiveFailure failure = ArchiveFailure::none;
  std::wstring file_name; // the finished file's name ("Tidecall_....mp3"), once the file exists
};

class ArchiveWriter {
public:
  // Test seam: runs on the writer thread before each write of `bytes`; false fails that write as
  // the disk would. May block, as a hung disk does.
  struct Hooks {
    std::function<bool(size_t bytes)> before_write;
  };

  ArchiveWriter() = default;
  // Stops the archive; a writer still at its file is left to finish on its own (it owns what it
  // uses). Never waits for the disk.
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter &) = delete;
  ArchiveWriter &operator=(const ArchiveWriter &) = delete;

  // Owner. Ends any earlier archive, then starts a writer thread for a file in `folder` (full
  // path, created when missing) named after `started`. `on_failure` (may be empty) is called on
  // the writer thread when the archive ends by a failure. Raises only the runtime's error for a
  // thread that cannot be made; everything else shows in the facts.
  void start(const std::wstring &folder, const ArchiveTime &started,
             std::function<void(ArchiveFailure)> on_failure = {}, Hooks hooks = {});
  // Owner. Hands the end (the last writes, the rename) to the writer and waits for it at most
  // kStopWait; never longer, whatever the disk does. Never raises; does nothing without an archive.
  void stop() noexcept;
  // Owner: stop, then the facts read `off`.
  void disable() noexcept;
  // Owner: waits up to `limit` for every writer this object started to end (those still at their
  // file after a stop too) and joins them. True when none is left running.
  bool wait_for_writers(std::chrono::milliseconds limit) noexcept;

  // Streaming thread: queues bytes that went to the server. Never blocks on the disk, never raises.
  void append(const unsigned char *data, size_t size) noexcept;

  // Any thread.
  ArchiveFacts facts() const;
  // Any thread: bytes written to the file so far.
  uint64_t bytes_written() const;
  // Owner: the full path of the finished file ("" while none is finished).
  std::wstring finished_path() const;

  // The queue's size in bytes: about 50 s of MP3 at 320 kbit/s.
  static constexpr size_t kQueueBytes = size_t(2) << 20;
  // How long a stop waits for the writer to finish its file before it leaves it to finish alone.
  static constexpr std::chrono::milliseconds kStopWait{250};

  struct Session; // what one writer thread shares with its owner

private:
  struct Writer {
    std::shared_ptr<Session> session;
    std::thread thread;
  };

  mutable std::mutex mutex_; // guards current_ (the pointer, not the session)
  std::shared_ptr<Session> current_;
  std::thread thread_; // the writer of current_
  // Owner only: writers handed their end that had not finished within kStopWait.
  std::vector<Writer> finishing_;
};

} // namespace radio
