/*
 * Checks the rules that file and folder operations keep: what they refuse, what a refusal leaves
 * untouched, and how paths are classified. The tests build small trees in temporary folders, run
 * an operation and read the tree back. Refused calls are passed as callables to a shared helper
 * that expects them to fail. The table tests make a new folder for each case, so no case sees what
 * another left behind. One Linux test also changes a limit and a signal handler of the whole
 * process and has to put both back.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#endif

#include <filesystem>
#include <functional>
#include <string>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/test_files.h"

namespace {

using platform::PathKind;
using platform_test::FailsWithReason;
using testing_support::FileExists;
using testing_support::FolderExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The steps build on each other and must stay in order: the same folder is created, found to
// exist, refused while it holds a file, emptied, removed and then found gone.
TEST(Folders, CreateAndRemoveFollowTheWindowsRules) {
  TempDir dir;
  const std::string folder = dir / "new";

  ASSERT_TRUE(platform::CreateFolder(folder));
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_TRUE(FailsWithReason([&] { return platform::CreateFolder(folder); }))
      << "creating a folder that exists";
  EXPECT_TRUE(FailsWithReason([&] { return platform::CreateFolder(dir / "missing/child"); }))
      << "creating a folder whose parent is missing";

  WriteFile(folder + platform::kPathSeparatorText + "file.txt", "content");
  EXPECT_TRUE(FailsWithReason([&] { return platform::RemoveFolder(folder); }))
      << "removing a folder that is not empty";
  // A refused removal must not have deleted the contents on its way.
  EXPECT_EQ(ReadFile(folder + platform::kPathSeparatorText + "file.txt"), "content");

  ASSERT_TRUE(platform::RemoveFile(folder + platform::kPathSeparatorText + "file.txt"));
  EXPECT_TRUE(platform::RemoveFolder(folder + platform::kPathSeparatorText))
      << "a trailing separator is accepted";
  EXPECT_FALSE(FolderExists(folder));
  EXPECT_TRUE(FailsWithReason([&] { return platform::RemoveFolder(folder); }))
      << "removing a folder that is gone";
}

TEST(Files, RemoveFileDeletesFilesOnly) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  platform::CreateFolder(dir / "folder");

  EXPECT_TRUE(platform::RemoveFile(dir / "a.txt"));
  EXPECT_FALSE(FileExists(dir / "a.txt"));
  EXPECT_TRUE(FailsWithReason([&] { return platform::RemoveFile(dir / "a.txt"); }));
  // The folder is empty, so the refusal comes from its being a folder and not from anything inside
  // it.
  EXPECT_TRUE(FailsWithReason([&] { return platform::RemoveFile(dir / "folder"); }));
  EXPECT_TRUE(FolderExists(dir / "folder"));
}

TEST(Files, CopyHonoursFailIfExistsAndNeverLosesTheSource) {
  // Larger than one copy chunk, so that the copy loop runs more than once.
  const std::string big(2 * 1024 * 1024 + 123, 'b');
  struct Case {
    const char* what;
    const char* target;  // relative to the test folder; "source.txt" copies a file onto itself
    // Whether the target is there before the copy. For "source.txt" it is the source itself,
    // otherwise a file holding "old".
    bool targetExists;
    // Makes a difference only when the target exists: a new target is copied with either value.
    bool failIfExists;
    bool succeeds;
  };
  const Case cases[] = {
      {"new target", "target.txt", false, false, true},
      {"new target, fail if exists", "target.txt", false, true, true},
      {"replace a target", "target.txt", true, false, true},
      {"keep a target", "target.txt", true, true, false},
      {"onto itself", "source.txt", true, false, false},
      {"into a missing folder", "missing/target.txt", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "source.txt", big);
    // Writing "old" in the case that copies onto itself would overwrite the source, which has to
    // stay equal to `big`.
    if (c.targetExists && std::string(c.target) != "source.txt")
      WriteFile(dir / c.target, "old");
    // Empty when there is no target beforehand; for the missing folder the check after the refusal
    // then expects ReadFile to give an empty string.
    const std::string before = c.targetExists ? ReadFile(dir / c.target) : "";

    if (c.succeeds) {
      EXPECT_TRUE(platform::CopyFileTo(dir / "source.txt", dir / c.target, c.failIfExists));
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of over 2 MiB
      // each, as EXPECT_EQ would.
      EXPECT_TRUE(ReadFile(dir / c.target) == big) << "the copy differs from the source";
    } else {
      EXPECT_TRUE(FailsWithReason([&] {
        return platform::CopyFileTo(dir / "source.txt", dir / c.target, c.failIfExists);
      }));
      EXPECT_TRUE(ReadFile(dir / c.target) == before) << "a refused copy changed the target";
    }
    EXPECT_TRUE(ReadFile(dir / "source.txt") == big) << "the source changed";
  }

  TempDir dir;
  EXPECT_TRUE(FailsWithReason(
      [&] { return platform::CopyFileTo(dir / "missing.txt", dir / "target.txt", false); }));
  EXPECT_FALSE(FileExists(dir / "target.txt")) << "a failed copy leaves no target behind";
}

// A copy that fails half way, here at a file size limit as it would on a full
// disk, must not leave a truncated file that looks like a good one.
TEST(Files, ACopyThatFailsHalfWayLeavesNoTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a per-process file size limit, which only Linux offers";
#else
  TempDir dir;
  WriteFile(dir / "source.bin", std::string(3 * 1024 * 1024, 's'));
  WriteFile(dir / "target.bin", "old");
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  // The source has 3 MiB, so the copy can write its first part and fails at 1 MiB. Only the soft
  // limit is lowered; the hard limit stays, which lets an ordinary process raise the soft one
  // again.
  limited.rlim_cur = 1024 * 1024;
  // A write past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with EFBIG instead, so this must come before the limit is set.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  platform::SetLastOsError(0);
  bool copied = platform::CopyFileTo(dir / "source.bin", dir / "target.bin", false);
  // Read at once, because the calls that restore the limit and the handler could change the error
  // number.
  int error = platform::LastOsError();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Restored after the limit, so that the default action is not back while the low limit still
  // applies.
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(copied);
  EXPECT_EQ(error, EFBIG);
  // The earlier target is not brought back either: its "old" content is gone, and no file is left
  // under that name.
  EXPECT_FALSE(FileExists(dir / "target.bin"));
#endif
}

TEST(Files, MoveReplacesATargetFileButNotAFolder) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "b.txt", "b");

  EXPECT_TRUE(platform::MoveFileOver(dir / "a.txt", dir / "c.txt"));
  EXPECT_FALSE(FileExists(dir / "a.txt"));
  EXPECT_EQ(ReadFile(dir / "c.txt"), "a");

  EXPECT_TRUE(platform::MoveFileOver(dir / "c.txt", dir / "b.txt"));
  EXPECT_FALSE(FileExists(dir / "c.txt"));
  // The content has come from a.txt by way of c.txt; the "b" that was here is replaced.
  EXPECT_EQ(ReadFile(dir / "b.txt"), "a");

  EXPECT_TRUE(FailsWithReason([&] { return platform::MoveFileOver(dir / "c.txt", dir / "d.txt"); }))
      << "moving a missing file";
  platform::CreateFolder(dir / "folder");
  EXPECT_TRUE(FailsWithReason([&] {
    return platform::MoveFileOver(dir / "b.txt", dir / "folder");
  })) << "moving a file over a folder";
  // A refused move must leave both sides as they were, the source file and the folder in its way.
  EXPECT_EQ(ReadFile(dir / "b.txt"), "a");
  EXPECT_TRUE(FolderExists(dir / "folder"));
}

// The updater relies on Windows' rule that a read-only file is neither
// deleted nor replaced. The native tests run as root, whom Linux permission
// bits do not stop, and the Windows ones as an ordinary user, so both the
// backend's own check and the system's are exercised.
TEST(ReadOnly, AFileWithoutWritePermissionIsNeitherDeletedNorReplaced) {
  struct Case {
    const char* what;
    // Called twice on the same folder, first while the file is locked and then once it is
    // writable, so a refused attempt must leave all it needs for the second.
    std::function<bool(const TempDir& dir)> attempt;
  };
  const Case cases[] = {
      {"delete", [](const TempDir& dir) { return platform::RemoveFile(dir / "locked.txt"); }},
      {"copy over",
       [](const TempDir& dir) {
         return platform::CopyFileTo(dir / "new.txt", dir / "locked.txt", false);
       }},
      {"move over",
       [](const TempDir& dir) {
         return platform::MoveFileOver(dir / "new.txt", dir / "locked.txt");
       }},
      {"open for writing",
       [](const TempDir& dir) {
         platform::FileStream stream;
         // The mode "r+b" opens an existing file without truncating it, so "old" survives even if
         // the refusal comes only at the write or the close.
         return stream.Open(dir / "locked.txt", "r+b") && stream.Write("new", 3) && stream.Close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "locked.txt", "old");
    WriteFile(dir / "new.txt", "new");
    ASSERT_TRUE(platform::SetReadOnly(dir / "locked.txt", true));
    ASSERT_TRUE(platform::IsReadOnly(dir / "locked.txt"));

    EXPECT_TRUE(FailsWithReason([&] { return c.attempt(dir); }));
    EXPECT_EQ(ReadFile(dir / "locked.txt"), "old");
    // The move has to leave its source in place, or the second attempt below would have nothing to
    // move.
    EXPECT_EQ(ReadFile(dir / "new.txt"), "new");

    ASSERT_TRUE(platform::SetReadOnly(dir / "locked.txt", false));
    EXPECT_FALSE(platform::IsReadOnly(dir / "locked.txt"));
    // The same call now succeeds, which shows that the read-only state caused the refusal and not,
    // say, a wrong path.
    EXPECT_TRUE(c.attempt(dir)) << "allowed again once writable";
  }
}

TEST(PathKinds, FilesFoldersAndMissingPaths) {
  TempDir dir;
  WriteFile(dir / "file.txt", "x");
  platform::CreateFolder(dir / "folder");

  EXPECT_EQ(platform::GetPathKind(dir / "file.txt"), PathKind::kFile);
  EXPECT_EQ(platform::GetPathKind(dir / "folder"), PathKind::kFolder);
  // The / operator binds tighter than +, so the separator is added to the end of the finished
  // path.
  EXPECT_EQ(platform::GetPathKind(dir / "folder" + platform::kPathSeparatorText),
            PathKind::kFolder);
  EXPECT_EQ(platform::GetPathKind(dir / "missing"), PathKind::kMissing);
  // A missing parent gives the same answer as a missing last part.
  EXPECT_EQ(platform::GetPathKind(dir / "missing/deeper"), PathKind::kMissing);
}

TEST(PathKinds, LinksAreLinksWhateverTheyPointTo) {
  TempDir dir;
  WriteFile(dir / "file.txt", "x");
  platform::CreateFolder(dir / "folder");
  std::string reason;
  // The third argument is true only for the link to a folder. The chain stops at the first link
  // that cannot be made, so the later ones are not tried.
  if (!platform_test::MakeLink(dir / "file.txt", dir / "to-file", false, &reason) ||
      !platform_test::MakeLink(dir / "folder", dir / "to-folder", true, &reason) ||
      !platform_test::MakeLink(dir / "gone", dir / "dangling", false, &reason)) {
    GTEST_SKIP() << "this system cannot make symbolic links here: " << reason;
  }

  EXPECT_EQ(platform::GetPathKind(dir / "to-file"), PathKind::kLink);
  EXPECT_EQ(platform::GetPathKind(dir / "to-folder"), PathKind::kLink);
  // The target "gone" was never created, so the answer has to come from the link itself without
  // following it.
  EXPECT_EQ(platform::GetPathKind(dir / "dangling"), PathKind::kLink);

  // Deleting a link removes the link and never what it points to.
  EXPECT_TRUE(platform::RemoveFile(dir / "to-file"));
  EXPECT_EQ(platform::GetPathKind(dir / "to-file"), PathKind::kMissing);
  EXPECT_EQ(ReadFile(dir / "file.txt"), "x");
}

}  // namespace
