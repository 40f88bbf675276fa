#include "platform/flush_pool.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "tests/support/os_error_numbers.h"
#include "tests/support/test_files.h"

namespace {

using platform::faults::Op;
using testing_support::ReadFile;
using testing_support::TempDir;

// More than the pool holds open at once, so that files are flushed in
// batches while others are still written, and the writing waits for room.
constexpr int kFiles = 1300;

std::string NameOf(int i) {
  return "file" + std::to_string(i);
}

// Creates and writes kFiles files in `folder`, each handed to `pool` as it
// is written; false at the first file the pool refuses.
bool WriteAndHand(const TempDir& dir, const platform::FolderHandle& folder,
                  platform::FlushPool& pool) {
  for (int i = 0; i < kFiles; ++i) {
    platform::OutputFile file;
    EXPECT_TRUE(folder.CreateNewFile(NameOf(i), &file));
    const std::string content = "content of " + NameOf(i);
    EXPECT_TRUE(file.Write(content.data(), content.size()));
    if (!pool.Hand(std::move(file), dir / NameOf(i)))
      return false;
  }
  return true;
}

// Every file handed over is closed with its content and flushed once each,
// by the time Finish returns, where the pool is asked to flush: a file
// still open would keep the folder's own removal of it from working
// (Windows), and its flush would be missing from the count.
TEST(FlushPool, ClosesEveryFileWithItsContentAndFlushesEachWhenAsked) {
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flushed" : "closed only");
    TempDir dir;
    platform::FolderHandle folder;
    ASSERT_TRUE(folder.Open(dir.path()));
    platform::faults::Watch({Op::kFlush});
    {
      platform::FlushPool pool(flush);
      ASSERT_TRUE(WriteAndHand(dir, folder, pool));
      platform::OsError failure;
      EXPECT_TRUE(pool.Finish(&failure)) << failure.Describe();
      EXPECT_EQ(platform::faults::WatchedCalls(), flush ? kFiles : 0);
    }
    platform::faults::Reset();
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(ReadFile(dir / NameOf(i)), "content of " + NameOf(i));
      EXPECT_TRUE(folder.RemoveFile(NameOf(i))) << NameOf(i);
    }
  }
}

// A flush that fails is told once, the first, with its file and the
// system's error; the files handed over after it are closed all the same.
TEST(FlushPool, TheFirstFailedFlushIsToldAndEveryFileIsStillClosed) {
  TempDir dir;
  platform::FolderHandle folder;
  ASSERT_TRUE(folder.Open(dir.path()));
  platform::faults::FailAt(Op::kFlush, 3, testing_support::kIoError, true);
  platform::OsError failure;
  {
    platform::FlushPool pool(true);
    WriteAndHand(dir, folder, pool);
    EXPECT_FALSE(pool.Finish(&failure));
  }
  platform::faults::Reset();
  EXPECT_EQ(failure.operation, "flush");
  EXPECT_EQ(failure.path.rfind(dir / "file", 0), 0u) << failure.path;
  EXPECT_EQ(failure.code, testing_support::kIoError);
  for (int i = 0; i < kFiles; ++i) {
    if (platform::GetPathKind(dir / NameOf(i)) == platform::PathKind::kFile) {
      EXPECT_TRUE(folder.RemoveFile(NameOf(i))) << NameOf(i);
    }
  }
}

}  // namespace
