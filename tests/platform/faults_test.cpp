/*
 * Checks that injected faults reach the callers of file operations as failed calls carrying the
 * injected error number. A table pairs kinds of operation with a function that prepares a
 * temporary folder and returns an attempt to repeat. Two tests run the whole table, one with a
 * single fault and one with a repeating fault. The others check that a fault stays within its kind
 * and that a watch counts calls across chosen kinds. Injector settings last beyond a call, so the
 * fixture clears them after each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/append_file.h"
#include "platform/confined_folder.h"
#include "platform/directory_search.h"
#include "platform/faults.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "tests/support/test_files.h"

namespace {

using platform::faults::Op;
using testing_support::TempDir;
using testing_support::WriteFile;

// A full disk on Linux; the backends pass the number on unchanged on either system.
constexpr int kInjected = 28;

// One kind of call that the backends route through the fault injector: how to
// prepare a folder for it, and its `i`th attempt, which succeeds unless a
// fault is injected.
struct FaultCase {
  // Goes into the trace, so that a failed check tells which row it came from.
  const char* name;
  Op op;
  // Must run before the fault is armed, or calls made while preparing could use up the count. The
  // returned attempt may refer to `dir`, which therefore has to outlive it.
  std::function<std::function<bool(int i)>(const TempDir& dir)> prepare;
};

std::string Numbered(const TempDir& dir, const char* stem, int i) {
  return dir / (stem + std::to_string(i));
}

// Attempts that use up their file or folder take a new one for each index. The highest index the
// tests pass is 4, so the eight prepared ones are enough. Some rows share an Op, because different
// calls are routed through the same kind.
std::vector<FaultCase> Cases() {
  return {
      {"create folder", Op::kCreateFolder,
       [](const TempDir& dir) {
         return [&dir](int i) { return platform::CreateFolder(Numbered(dir, "f", i)); };
       }},
      {"remove folder", Op::kRemoveFolder,
       [](const TempDir& dir) {
         for (int i = 0; i < 8; ++i)
           platform::CreateFolder(Numbered(dir, "f", i));
         return [&dir](int i) { return platform::RemoveFolder(Numbered(dir, "f", i)); };
       }},
      {"remove file", Op::kRemoveFile,
       [](const TempDir& dir) {
         for (int i = 0; i < 8; ++i)
           WriteFile(Numbered(dir, "r", i), "x");
         return [&dir](int i) { return platform::RemoveFile(Numbered(dir, "r", i)); };
       }},
      {"copy file", Op::kCopyFile,
       [](const TempDir& dir) {
         WriteFile(dir / "source", "x");
         return [&dir](int i) {
           // The last argument refuses an existing target, so each attempt needs a target name not
           // used before.
           return platform::CopyFileTo(dir / "source", Numbered(dir, "c", i), true);
         };
       }},
      {"move file", Op::kMoveFile,
       [](const TempDir& dir) {
         for (int i = 0; i < 8; ++i)
           WriteFile(Numbered(dir, "m", i), "x");
         return [&dir](int i) {
           return platform::MoveFileOver(Numbered(dir, "m", i), Numbered(dir, "n", i));
         };
       }},
      {"list folder", Op::kListFolder,
       [](const TempDir& dir) {
         WriteFile(dir / "listed", "x");
         return [&dir](int) {
           platform::DirectorySearch search;
           platform::DirEntry entry;
           // Both steps count, so the attempt fails whether the fault shows at the start or at the
           // first entry.
           return search.Start(dir / "*") && search.Next(&entry);
         };
       }},
      {"open file", Op::kOpenFile,
       [](const TempDir& dir) {
         WriteFile(dir / "source", "x");
         return [&dir](int) {
           platform::FileStream stream;
           bool opened = stream.Open(dir / "source", "rb");
           return opened && stream.Error() == 0;
         };
       }},
      {"write", Op::kWrite,
       [](const TempDir& dir) {
         // The closure shares ownership, so the one open stream outlives this function and serves
         // all attempts. std::function needs a callable that can be copied, which a shared_ptr
         // capture allows.
         auto stream = std::make_shared<platform::FileStream>();
         EXPECT_TRUE(stream->Open(dir / "out", "wb"));
         // The same stream is used again after a single injected failure, so an earlier failed
         // write must not block later ones.
         return [stream](int) { return stream->Write("x", 1); };
       }},
      {"append", Op::kWrite,
       [](const TempDir& dir) {
         auto file = std::make_shared<platform::AppendFile>();
         EXPECT_TRUE(file->Open(dir / "journal", platform::AppendFile::Mode::kCreateAlone));
         return [file](int) { return file->Append("x", 1); };
       }},
      {"flush of an appended file", Op::kFlush,
       [](const TempDir& dir) {
         auto file = std::make_shared<platform::AppendFile>();
         EXPECT_TRUE(file->Open(dir / "journal", platform::AppendFile::Mode::kCreateAlone));
         // Nothing has been appended, so the flush has to reach the injector even when there is
         // nothing new to write.
         return [file](int) { return file->Flush(); };
       }},
      {"move inside a confined folder", Op::kMoveFile,
       [](const TempDir& dir) {
         for (int i = 0; i < 8; ++i)
           WriteFile(Numbered(dir, "m", i), "x");
         auto tree = std::make_shared<platform::ConfinedFolder>();
         EXPECT_TRUE(tree->Open(dir.path()));
         // Names here are relative to the opened folder, unlike the full paths that MoveFileOver
         // is given.
         return
             [tree](int i) { return tree->Move("m" + std::to_string(i), "n" + std::to_string(i)); };
       }},
      {"read", Op::kRead,
       [](const TempDir& dir) {
         // At most five reads of one byte follow, so 64 bytes keep an attempt from failing at the
         // end of the file.
         WriteFile(dir / "source", std::string(64, 'x'));
         auto stream = std::make_shared<platform::FileStream>();
         EXPECT_TRUE(stream->Open(dir / "source", "rb"));
         return [stream](int) {
           char byte;
           return stream->Read(&byte, 1) == 1;
         };
       }},
  };
}

class Faults : public testing::Test {
 protected:
  // Runs even when a failed ASSERT leaves the test early, so an armed fault does not carry over
  // into the next test.
  void TearDown() override { platform::faults::Reset(); }
};

TEST_F(Faults, TheNthCallOfAKindFailsOnce) {
  for (const FaultCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto attempt = c.prepare(dir);
    // Calls are counted from one: attempt(0) is call 1 and passes, attempt(1) is call 2 and fails.
    // No Reset stands between rows, so FailAt has to start the count anew: the write row makes
    // four kWrite calls, and the append row still expects its own second call to fail.
    platform::faults::FailAt(c.op, 2, kInjected);

    EXPECT_TRUE(attempt(0)) << "the first call passes";
    // Cleared first, so that the number checked below comes from the failed call and not from an
    // earlier one.
    platform::SetLastOsError(0);
    EXPECT_FALSE(attempt(1)) << "the second call fails";
    EXPECT_EQ(platform::LastOsError(), kInjected);
    EXPECT_TRUE(attempt(2)) << "later calls pass again";
    EXPECT_TRUE(attempt(3));
  }
}

TEST_F(Faults, RepeatModeFailsEveryLaterCallUntilReset) {
  for (const FaultCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto attempt = c.prepare(dir);
    platform::faults::FailAt(c.op, 2, kInjected, /*repeat=*/true);

    EXPECT_TRUE(attempt(0));
    // Indexes 1 to 3 are calls 2 to 4, all at or past the armed call.
    for (int i = 1; i <= 3; ++i) {
      platform::SetLastOsError(0);
      EXPECT_FALSE(attempt(i)) << "call " << i + 1;
      EXPECT_EQ(platform::LastOsError(), kInjected);
    }
    platform::faults::Reset();
    EXPECT_TRUE(attempt(4)) << "after Reset";
  }
}

TEST_F(Faults, AFaultOfOneKindLeavesTheOthersAlone) {
  TempDir dir;
  // Armed from the first write on, so the folder creation and the open below show that other kinds
  // are left alone.
  platform::faults::FailAt(Op::kWrite, 1, kInjected, /*repeat=*/true);
  EXPECT_TRUE(platform::CreateFolder(dir / "folder"));
  platform::FileStream stream;
  ASSERT_TRUE(stream.Open(dir / "out", "wb"));
  EXPECT_FALSE(stream.Write("x", 1));
  EXPECT_EQ(stream.Error(), kInjected);
  EXPECT_FALSE(stream.Close()) << "a stream whose write failed must not close as a success";
}

// The watch counts the calls of the kinds it is given, all in one count,
// and nothing else; ending the process at a call is what the update's kill
// tests do in processes of their own.
TEST_F(Faults, TheWatchCountsTheCallsOfTheKindsGiven) {
  TempDir dir;
  platform::faults::Watch({Op::kCreateFolder, Op::kMoveFile});
  EXPECT_TRUE(platform::CreateFolder(dir / "a"));
  EXPECT_TRUE(platform::MoveFileOver(dir / "a", dir / "b"));
  platform::DirectorySearch search;
  EXPECT_TRUE(search.Start(dir / "*"));
  EXPECT_TRUE(platform::RemoveFolder(dir / "b"));
  // The two are CreateFolder and MoveFileOver; the search and RemoveFolder are of kinds not
  // watched.
  EXPECT_EQ(platform::faults::WatchedCalls(), 2);

  // From the fourth watched call on, whatever its kind, every one fails.
  platform::faults::FailWatched(4, kInjected, true);
  // The count goes on from two: this is the third watched call and passes, the move is the fourth
  // and fails, and the next CreateFolder is the fifth and fails too.
  EXPECT_TRUE(platform::CreateFolder(dir / "d"));
  platform::SetLastOsError(0);
  EXPECT_FALSE(platform::MoveFileOver(dir / "d", dir / "e"));
  EXPECT_EQ(platform::LastOsError(), kInjected);
  EXPECT_FALSE(platform::CreateFolder(dir / "f"));
  EXPECT_TRUE(platform::RemoveFolder(dir / "d")) << "a kind not watched passes";
  platform::faults::Reset();
  EXPECT_TRUE(platform::CreateFolder(dir / "c"));
  // Reset ends the watch as well, so the CreateFolder just above is not counted.
  EXPECT_EQ(platform::faults::WatchedCalls(), 0);
}

}  // namespace
