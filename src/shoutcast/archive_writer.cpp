// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/archive_writer.h"

#include "settings/text_convert.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace radio {

struct ArchiveWriter::Session {
  // Fixed before the writer starts.
  std::wstring folder;
  ArchiveTime started{};
  std::function<void(ArchiveFailure)> on_failure;
  Hooks hooks;

  std::atomic<bool> accepting{true};
  std::atomic<uint64_t> written{0};

  std::mutex mutex;              // guards everything below; never held across file I/O
  std::condition_variable wake;  // the writer's wait for its next pass or the stop
  std::condition_variable ended; // the owner's wait for `done`
  bool stop = false;
  bool overflow = false;
  bool done = false;
  std::vector<unsigned char> queue;
  ArchiveFacts facts;
  std::wstring finished_path;

  void set_facts(ArchiveFacts::Phase phase, ArchiveFailure failure = ArchiveFailure::none)
  {
    std::lock_guard<std::mutex> lock(mutex);
    facts.phase = phase;
    facts.failure = failure;
  }
};

namespace {

namespace fs = std::filesystem;

constexpr auto kFlushPeriod = std::chrono::milliseconds(250);
constexpr int kNameAttempts = 100;
// The file is shared for reading and deleting: a reader may follow it, and a reader that could
// open it can never keep the rename from happening.
constexpr DWORD kShareReadDelete = FILE_SHARE_READ | FILE_SHARE_DELETE;

// An error of the archive: ends the archive, never the broadcast.
struct Failed {
  ArchiveFailure failure;
};

class FileHandle {
public:
  FileHandle() = default;
  ~FileHandle() { close(); }
  FileHandle(const FileHandle &) = delete;
  FileHandle &operator=(const FileHandle &) = delete;
  void reset(HANDLE h)
  {
    close();
    h_ = h;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  void close() noexcept
  {
    if (valid())
      CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

bool exists(const std::wstring &path)
{
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Renames the open file to `to` (full path) through its handle, then closes it. Where the handle
// cannot rename (a file system without it), closes first and renames by name.
bool rename_and_close(FileHandle &file, const std::wstring &from, const std::wstring &to)
{
  const size_t name_bytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = DWORD(name_bytes);
  std::memcpy(info->FileName, to.c_str(), name_bytes);
  const bool renamed = SetFileInformationByHandle(file.get(), FileRenameInfo, info, DWORD(buffer.size())) != 0;
  file.close();
  return renamed || MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

// Deletes the open file and closes it.
void delete_and_close(FileHandle &file, const std::wstring &path)
{
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  const bool marked = SetFileInformationByHandle(file.get(), FileDispositionInfo, &info, sizeof info) != 0;
  file.close();
  if (!marked)
    DeleteFileW(path.c_str());
}

void write_all(const ArchiveWriter::Session &s, HANDLE file, const std::vector<unsigned char> &bytes)
{
  if (s.hooks.before_write && !s.hooks.before_write(bytes.size()))
    throw Failed{ArchiveFailure::write};
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0)
      throw Failed{ArchiveFailure::write};
    done += wrote;
  }
}

// The writer thread's whole work on one archive. Never raises.
void run_writer(ArchiveWriter::Session &s) noexcept
{
  FileHandle file;
  std::wstring part_path, final_path, base_path;
  std::vector<unsigned char> batch;
  try {
    batch.reserve(ArchiveWriter::kQueueBytes);
    std::error_code error;
    fs::create_directories(fs::path(s.folder), error);
    if (error || !fs::is_directory(fs::path(s.folder), error))
      throw Failed{ArchiveFailure::folder};

    std::wstring folder = s.folder;
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
      folder += L'\\';
    // A name is free when none of the three forms of an earlier archive holds it.
    for (int attempt = 1; attempt <= kNameAttempts && part_path.empty(); ++attempt) {
      const std::wstring base = folder + to_wide(archive_base_name(s.started, attempt));
      if (exists(base + to_wide(kArchiveExtension)) || exists(base + to_wide(kArchiveIncompleteSuffix)))
        continue;
      file.reset(CreateFileW((base + to_wide(kArchivePartExtension)).c_str(), GENERIC_WRITE | DELETE, kShareReadDelete,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file.valid()) {
        base_path = base;
        part_path = base + to_wide(kArchivePartExtension);
        final_path = base + to_wide(kArchiveExtension);
      } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw Failed{ArchiveFailure::create};
      }
    }
    if (part_path.empty())
      throw Failed{ArchiveFailure::create};
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.facts.file_name = fs::path(final_path).filename().wstring();
      if (s.facts.phase == ArchiveFacts::Phase::preparing)
        s.facts.phase = ArchiveFacts::Phase::writing;
    }

    bool stopping = false;
    while (!stopping) {
      bool overflow;
      {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.wake.wait_for(lock, kFlushPeriod, [&s] { return s.stop; });
        batch.swap(s.queue);
        overflow = s.overflow;
        stopping = s.stop;
      }
      if (!batch.empty()) {
        write_all(s, file.get(), batch);
        s.written.fetch_add(batch.size(), std::memory_order_acq_rel);
        batch.clear();
      }
      if (overflow)
        throw Failed{ArchiveFailure::behind};
    }
    s.accepting = false;

    if (s.written == 0) {
      delete_and_close(file, part_path);
      s.set_facts(ArchiveFacts::Phase::nothing_sent);
      return;
    }
    if (!rename_and_close(file, part_path, final_path))
      throw Failed{ArchiveFailure::write};
    std::lock_guard<std::mutex> lock(s.mutex);
    s.finished_path = final_path;
    s.facts.phase = ArchiveFacts::Phase::finished;
  } catch (const Failed &failed) {
    s.accepting = false;
    // What was written stays, under a name that says it is not the whole broadcast.
    if (file.valid()) {
      if (s.written > 0)
        rename_and_close(file, part_path, base_path + to_wide(kArchiveIncompleteSuffix));
      else
        delete_and_close(file, part_path);
    }
    s.set_facts(ArchiveFacts::Phase::failed, failed.failure);
    if (s.on_failure) {
      try {
        s.on_failure(failed.failure);
      } catch (...) {
      }
    }
  } catch (...) {
    s.accepting = false;
    s.set_facts(ArchiveFacts::Phase::failed, ArchiveFailure::write);
  }
}

// Waits until the session's writer has ended, or `deadline`; true when it has.
bool wait_done(ArchiveWriter::Session &s, std::chrono::steady_clock::time_point deadline)
{
  std::unique_lock<std::mutex> lock(s.mutex);
  return s.ended.wait_until(lock, deadline, [&s] { return s.done; });
}

} // namespace

ArchiveWriter::~ArchiveWriter()
{
  stop();
  // Joined when done; a writer still at a hung disk is left to finish alone with its session.
  wait_for_writers(std::chrono::milliseconds(0));
  for (Writer &w : finishing_)
    if (w.thread.joinable())
      w.thread.detach();
}

void ArchiveWriter::start(const std::wstring &folder, const ArchiveTime &started,
                          std::function<void(ArchiveFailure)> on_failure, Hooks hooks)
{
  stop();
  auto session = std::make_shared<Session>();
  session->folder = folder;
  session->started = started;
  session->on_failure = std::move(on_failure);
  session->hooks = std::move(hooks);
  session->queue.reserve(kQueueBytes);
  session->facts.phase = ArchiveFacts::Phase::preparing;
  std::thread thread([session] {
    run_writer(*session);
    std::lock_guard<std::mutex> lock(session->mutex);
    session->done = true;
    session->ended.notify_all();
  });
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = std::move(session);
  thread_ = std::move(thread);
}

void ArchiveWriter::stop() noexcept
{
  if (!thread_.joinable())
    return;
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = current_;
  }
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    session->stop = true;
    if (session->facts.phase == ArchiveFacts::Phase::preparing || session->facts.phase == ArchiveFacts::Phase::writing)
      session->facts.phase = ArchiveFacts::Phase::finishing;
  }
  session->wake.notify_all();
  if (wait_done(*session, std::chrono::steady_clock::now() + kStopWait)) {
    thread_.join();
    return;
  }
  // The disk holds the writer: it finishes on its own; appends end here.
  session->accepting = false;
  try {
    finishing_.push_back(Writer{session, std::move(thread_)});
  } catch (...) {
    thread_.detach(); // without room to keep it, the writer still owns its session
  }
}

void ArchiveWriter::disable() noexcept
{
  stop();
  std::lock_guard<std::mutex> lock(mutex_);
  current_.reset();
}

bool ArchiveWriter::wait_for_writers(std::chrono::milliseconds limit) noexcept
{
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool all_done = true;
  std::shared_ptr<Session> current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current = current_;
  }
  if (thread_.joinable()) {
    if (wait_done(*current, deadline))
      thread_.join();
    else
      all_done = false;
  }
  for (auto it = finishing_.begin(); it != finishing_.end();) {
    if (wait_done(*it->session, deadline)) {
      it->thread.join();
      it = finishing_.erase(it);
    } else {
      all_done = false;
      ++it;
    }
  }
  return all_done;
}

void ArchiveWriter::append(const unsigned char *data, size_t size) noexcept
{
  Session *s = current_.get(); // the owner does not change it while the streaming thread runs
  if (size == 0 || !s || !s->accepting.load(std::memory_order_acquire))
    return;
  std::lock_guard<std::mutex> lock(s->mutex);
  if (s->overflow || s->stop)
    return;
  if (s->queue.size() + size > kQueueBytes) {
    s->overflow = true; // the writer ends the archive at its next pass
    return;
  }
  s->queue.insert(s->queue.end(), data, data + size); // within the capacity reserved at start: no allocation
}

ArchiveFacts ArchiveWriter::facts() const
{
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    s = current_;
  }
  if (!s)
    return ArchiveFacts{};
  std::lock_guard<std::mutex> lock(s->mutex);
  return s->facts;
}

uint64_t ArchiveWriter::bytes_written() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return current_ ? current_->written.load(std::memory_order_acquire) : 0;
}

std::wstring ArchiveWriter::finished_path() const
{
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    s = current_;
  }
  if (!s)
    return std::wstring();
  std::lock_guard<std::mutex> lock(s->mutex);
  return s->finished_path;
}

} // namespace radio
