// SPDX-License-Identifier: GPL-2.0-or-later
#include "shoutcast/archive_writer.h"

#include "settings/text_convert.h"

#include <windows.h>

#include <obs.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace radio {

namespace {

namespace fs = std::filesystem;

const char *const kFolderFailed = "MP3の保存先フォルダーを作成できません。";
const char *const kCreateFailed = "MP3ファイルを作成できません。";
const char *const kWriteFailed =
    "MP3ファイルに書き込めません。空き容量・保存先フォルダー・アクセス権を確認してください。";
const char *const kBehind = "MP3ファイルへの書き込みが追いつきません。";

constexpr auto kFlushPeriod = std::chrono::milliseconds(250);
constexpr int kNameAttempts = 100;

// An error of the archive: its message ends the archive, never the broadcast.
struct ArchiveFailure {
  const char *message;
};

class FileHandle {
public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle()
  {
    if (h_ != INVALID_HANDLE_VALUE)
      CloseHandle(h_);
  }
  FileHandle(const FileHandle &) = delete;
  FileHandle &operator=(const FileHandle &) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool exists(const std::wstring &path)
{
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Appends `bytes` to the end of the file at `path`, which must exist.
void append_to_file(const std::wstring &path, const std::vector<unsigned char> &bytes)
{
  FileHandle file(
      CreateFileW(path.c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid())
    throw ArchiveFailure{kWriteFailed};
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD wrote = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0)
      throw ArchiveFailure{kWriteFailed};
    done += wrote;
  }
}

} // namespace

void ArchiveWriter::start(const std::wstring &folder, const ArchiveTime &started, Hooks hooks)
{
  stop();
  hooks_ = hooks;
  folder_ = folder;
  started_ = started;
  written_ = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
    overflow_ = false;
    queue_.clear();
    queue_.reserve(kQueueBytes);
    finished_path_.clear();
    status_ = "MP3保存: 準備中";
  }
  accepting_ = true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    accepting_ = false;
    set_status(kArchiveOffStatus);
    throw;
  }
}

void ArchiveWriter::stop() noexcept
{
  if (!thread_.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  accepting_ = false;
}

void ArchiveWriter::disable() noexcept
{
  stop();
  set_status(kArchiveOffStatus);
}

void ArchiveWriter::append(const unsigned char *data, size_t size) noexcept
{
  if (size == 0 || !accepting_.load(std::memory_order_acquire))
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (overflow_)
    return;
  if (queue_.size() + size > kQueueBytes) {
    overflow_ = true; // the writer ends the archive at its next pass
    return;
  }
  queue_.insert(queue_.end(), data, data + size); // within the capacity reserved at start: no allocation
}

std::string ArchiveWriter::status_text() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

std::wstring ArchiveWriter::finished_path() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_path_;
}

void ArchiveWriter::set_status(const std::string &text)
{
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = text;
}

void ArchiveWriter::run() noexcept
{
  std::wstring part_path, final_path, base_path;
  std::vector<unsigned char> batch;
  try {
    batch.reserve(kQueueBytes);
    std::error_code error;
    fs::create_directories(fs::path(folder_), error);
    if (error || !fs::is_directory(fs::path(folder_), error))
      throw ArchiveFailure{kFolderFailed};

    std::wstring folder = folder_;
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
      folder += L'\\';
    for (int attempt = 1; attempt <= kNameAttempts && part_path.empty(); ++attempt) {
      const std::wstring base = folder + to_wide(archive_base_name(started_, attempt));
      if (exists(base + to_wide(kArchiveExtension)))
        continue;
      FileHandle file(CreateFileW((base + to_wide(kArchivePartExtension)).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file.valid()) {
        base_path = base;
        part_path = base + to_wide(kArchivePartExtension);
        final_path = base + to_wide(kArchiveExtension);
      } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
        throw ArchiveFailure{kCreateFailed};
      }
    }
    if (part_path.empty())
      throw ArchiveFailure{kCreateFailed};
    const std::string shown_name = to_utf8(fs::path(final_path).filename().wstring());
    set_status("MP3保存中: " + shown_name);

    bool stopping = false;
    while (!stopping) {
      bool overflow;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, kFlushPeriod, [this] { return stop_; });
        batch.swap(queue_);
        overflow = overflow_;
        stopping = stop_;
      }
      if (!batch.empty()) {
        if (hooks_.before_write && !hooks_.before_write(batch.size()))
          throw ArchiveFailure{kWriteFailed};
        append_to_file(part_path, batch);
        written_.fetch_add(batch.size(), std::memory_order_acq_rel);
        batch.clear();
      }
      if (overflow)
        throw ArchiveFailure{kBehind};
    }
    accepting_ = false;

    if (written_ == 0) {
      DeleteFileW(part_path.c_str());
      set_status("MP3保存: 送信した音声がないため、ファイルは作りませんでした");
      return;
    }
    if (!MoveFileExW(part_path.c_str(), final_path.c_str(), MOVEFILE_WRITE_THROUGH))
      throw ArchiveFailure{kWriteFailed};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_path_ = final_path;
      status_ = "MP3保存済み: " + shown_name;
    }
  } catch (const ArchiveFailure &failure) {
    accepting_ = false;
    set_status(std::string("MP3保存を停止しました（配信は継続）: ") + failure.message);
    blog(LOG_WARNING, "[tidecall] MP3 archive stopped: %s", failure.message);
    // What was written stays, under a name that says it is not the whole broadcast.
    if (!part_path.empty()) {
      if (written_ > 0)
        MoveFileExW(part_path.c_str(), (base_path + to_wide(kArchiveIncompleteSuffix)).c_str(), 0);
      else
        DeleteFileW(part_path.c_str());
    }
  } catch (...) {
    accepting_ = false;
    set_status(std::string("MP3保存を停止しました（配信は継続）: ") + kWriteFailed);
  }
}

} // namespace radio
