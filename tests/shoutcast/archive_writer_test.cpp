// SPDX-License-Identifier: GPL-2.0-or-later
// The archive's file on its own, fed from the test thread as the streaming thread feeds it: the
// name of a second start in the same second, a reader that holds the growing file, a disk that
// fails a write, and a writer stuck in I/O, which must never hold up the stop.
#include "settings/text_convert.h"
#include "shoutcast/archive_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const radio::ArchiveTime kStarted{2026, 12, 14, 19, 30, 0};
const std::wstring kBase = L"Tidecall_20261214_193000";

std::string some_mp3(size_t size, char seed)
{
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = char(seed + i * 7);
  return bytes;
}

void append(radio::ArchiveWriter &archive, const std::string &bytes)
{
  archive.append(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

std::vector<std::wstring> files_in(const std::wstring &folder)
{
  std::vector<std::wstring> names;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

// A second start in the same second finds the first one's file under any of its three names and
// takes the next number; the file already there is left as it was.
TEST(ArchiveWriter, ASecondStartInTheSameSecondTakesTheNextName)
{
  for (const std::wstring taken : {L".mp3", L"_incomplete.mp3", L".mp3.part"}) {
    SCOPED_TRACE(radio::to_utf8(taken));
    testing_support::TempDir dir;
    const std::wstring earlier = dir.path() + L"\\" + kBase + taken;
    ASSERT_TRUE(testing_support::write_file(earlier, "earlier"));
    radio::ArchiveWriter archive;
    archive.start(dir.path(), kStarted);
    const std::string mp3 = some_mp3(5000, 1);
    append(archive, mp3);
    archive.stop();
    EXPECT_EQ(archive.finished_path(), dir.path() + L"\\" + kBase + L"_2.mp3");
    std::string kept, written;
    ASSERT_TRUE(testing_support::read_file(earlier, kept));
    EXPECT_EQ(kept, "earlier");
    ASSERT_TRUE(testing_support::read_file(archive.finished_path(), written));
    EXPECT_TRUE(written == mp3);
  }
}

// A player or a backup tool opens the growing file the plain way (reading, others may only
// read) and holds it. The archive goes on whole; a reader that shares writing reads the file as
// it grows and may hold it across the stop, whose rename still happens.
TEST(ArchiveWriter, AReaderHoldingTheGrowingFileDoesNotEndIt)
{
  testing_support::TempDir dir;
  const std::wstring part = dir.path() + L"\\" + kBase + L".mp3.part";
  radio::ArchiveWriter archive;
  archive.start(dir.path(), kStarted);
  std::string sent;
  auto feed = [&](std::chrono::milliseconds span) {
    for (const auto end = Clock::now() + span; Clock::now() < end;) {
      const std::string chunk = some_mp3(627, char(sent.size()));
      append(archive, chunk);
      sent += chunk;
      std::this_thread::sleep_for(25ms);
    }
  };
  feed(500ms);
  ASSERT_TRUE(testing_support::wait_until([&] { return archive.bytes_written() > 0; }, 5s));

  HANDLE plain = CreateFileW(part.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  feed(1500ms);
  if (plain != INVALID_HANDLE_VALUE)
    CloseHandle(plain);

  HANDLE polite = CreateFileW(part.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(polite, INVALID_HANDLE_VALUE) << GetLastError();
  feed(300ms);
  ASSERT_TRUE(testing_support::wait_until([&] { return archive.bytes_written() == sent.size(); }, 5s))
      << archive.bytes_written() << " of " << sent.size();
  std::string so_far(sent.size(), '\0');
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(polite, &so_far[0], DWORD(so_far.size()), &got, nullptr));
  EXPECT_EQ(got, sent.size());
  EXPECT_TRUE(so_far == sent);

  archive.stop();
  CloseHandle(polite);
  EXPECT_EQ(archive.finished_path(), dir.path() + L"\\" + kBase + L".mp3");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::wstring>{kBase + L".mp3"});
  std::string written;
  ASSERT_TRUE(testing_support::read_file(dir.path() + L"\\" + kBase + L".mp3", written));
  EXPECT_EQ(written.size(), sent.size());
  EXPECT_TRUE(written == sent);
}

// A gate the writer's I/O waits at, as at a sleeping disk or a share that stopped answering.
class StuckDisk {
public:
  bool pass()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stuck_ = true;
    open_.wait(lock, [this] { return released_; });
    return true;
  }
  bool stuck() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return stuck_;
  }
  void release()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    open_.notify_all();
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable open_;
  bool stuck_ = false;
  bool released_ = false;
};

// The stop returns at once while the writer is stuck in a write; the writer then finishes the
// file on its own once the disk answers. The owner's bounded wait for its writers (what unloading
// uses) says whether one is still at work.
TEST(ArchiveWriter, AWriterStuckInIODoesNotDelayTheStop)
{
  testing_support::TempDir dir;
  StuckDisk disk;
  std::thread releaser;
  {
    radio::ArchiveWriter archive;
    radio::ArchiveWriter::Hooks hooks;
    hooks.before_write = [&disk](size_t) { return disk.pass(); };
    archive.start(dir.path(), kStarted, {}, hooks);
    const std::string mp3 = some_mp3(4000, 3);
    append(archive, mp3);
    ASSERT_TRUE(testing_support::wait_until([&] { return disk.stuck(); }, 5s));
    // Released in any case, so that the old behaviour (a stop that waits) shows as a slow stop
    // and not as a hang.
    releaser = std::thread([&disk] {
      std::this_thread::sleep_for(3s);
      disk.release();
    });

    const auto before = Clock::now();
    archive.stop();
    const double stop_seconds = std::chrono::duration<double>(Clock::now() - before).count();
    EXPECT_LT(stop_seconds, 1.0);
    std::printf("stop with the writer stuck in a write: %.3f s\n", stop_seconds);
    EXPECT_FALSE(archive.wait_for_writers(100ms));

    releaser.join();
    EXPECT_TRUE(archive.wait_for_writers(5s));
    const std::wstring finished = dir.path() + L"\\" + kBase + L".mp3";
    EXPECT_EQ(archive.finished_path(), finished);
    std::string written;
    ASSERT_TRUE(testing_support::read_file(finished, written));
    EXPECT_TRUE(written == mp3);
  }
  if (releaser.joinable())
    releaser.join();
}

// A disk that refuses a write ends the archive: what was written stays, under the name that says
// it is not the whole broadcast.
TEST(ArchiveWriter, AWriteErrorLeavesTheIncompleteFile)
{
  testing_support::TempDir dir;
  std::atomic<int> writes{0};
  radio::ArchiveWriter archive;
  radio::ArchiveWriter::Hooks hooks;
  hooks.before_write = [&writes](size_t) { return ++writes < 2; };
  archive.start(dir.path(), kStarted, {}, hooks);
  const std::string first = some_mp3(3000, 5);
  append(archive, first);
  ASSERT_TRUE(testing_support::wait_until([&] { return archive.bytes_written() == first.size(); }, 5s));
  append(archive, some_mp3(3000, 9));
  ASSERT_TRUE(testing_support::wait_until([&] { return writes >= 2; }, 5s));
  archive.stop();
  EXPECT_EQ(archive.finished_path(), L"");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::wstring>{kBase + L"_incomplete.mp3"});
  std::string written;
  ASSERT_TRUE(testing_support::read_file(dir.path() + L"\\" + kBase + L"_incomplete.mp3", written));
  EXPECT_TRUE(written == first);
}

} // namespace
