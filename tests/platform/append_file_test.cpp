#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>

#include "platform/append_file.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/test_files.h"

namespace {

using platform::AppendFile;
using platform_test::FailsWithReason;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(AppendFile, AppendsAfterWhatTheFileHoldsAndSharesItWhileOpen) {
  TempDir dir;
  const std::string path = dir / "run.log";
  WriteFile(path, "earlier run\n");

  AppendFile first;
  ASSERT_TRUE(first.Open(path, AppendFile::Mode::kOpenOrCreate));
  ASSERT_TRUE(first.Append("first\n"));
  // A second writer (another process, in the program) lands after it, and
  // the first one's next line after that, never over it.
  AppendFile second;
  ASSERT_TRUE(second.Open(path, AppendFile::Mode::kOpenOrCreate));
  ASSERT_TRUE(second.Append("second\n"));
  ASSERT_TRUE(first.Append("first again\n"));
  // Each line is in the file as soon as it is appended.
  EXPECT_EQ(ReadFile(path), "earlier run\nfirst\nsecond\nfirst again\n");
}

// Both ways of creating a file (for a log, and for a journal that nobody
// else may write while it is open) take over nothing in the place; what is
// appended and flushed is there.
TEST(AppendFile, CreatingRefusesAnythingInThePlace) {
  for (AppendFile::Mode mode : {AppendFile::Mode::kCreateNew, AppendFile::Mode::kCreateAlone}) {
    TempDir dir;
    WriteFile(dir / "taken.log", "someone's\n");
    AppendFile file;
    EXPECT_TRUE(FailsWithReason([&] { return file.Open(dir / "taken.log", mode); }));
    EXPECT_EQ(ReadFile(dir / "taken.log"), "someone's\n");
#ifndef _WIN32
    // A link planted under the name, to a file or to nowhere, is not followed.
    WriteFile(dir / "target", "precious\n");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "linked.log").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling.log").c_str()), 0);
    EXPECT_FALSE(file.Open(dir / "linked.log", mode));
    EXPECT_FALSE(file.Open(dir / "dangling.log", mode));
    EXPECT_EQ(ReadFile(dir / "target"), "precious\n");
    EXPECT_FALSE(testing_support::FileExists(dir / "nowhere"));
#endif

    ASSERT_TRUE(file.Open(dir / "fresh.log", mode));
    ASSERT_TRUE(file.Append("line\n"));
    if (mode == AppendFile::Mode::kCreateAlone) {
      ASSERT_TRUE(file.Flush());
      ASSERT_TRUE(file.Append("more\n"));
    }
    EXPECT_EQ(ReadFile(dir / "fresh.log"),
              mode == AppendFile::Mode::kCreateAlone ? "line\nmore\n" : "line\n");
  }
}

// A log named on the command line may lie in a folder that others can
// write: a link planted under its name is refused rather than followed.
TEST(AppendFile, OpeningFollowsNoLink) {
  TempDir dir;
  WriteFile(dir / "target", "precious\n");
#ifdef _WIN32
  // A link made through the system: a reparse point in the log's place.
  std::string reason;
  if (!testing_support::MakeLink(dir / "target", dir / "linked.log", false, &reason))
    GTEST_SKIP() << "this system makes no file links here: " << reason;
  AppendFile file;
  EXPECT_FALSE(file.Open(dir / "linked.log", AppendFile::Mode::kOpenOrCreate));
  EXPECT_NE(platform::OsErrorText(platform::LastOsError()).find("link or junction"),
            std::string::npos)
      << platform::OsErrorText(platform::LastOsError());
  EXPECT_EQ(ReadFile(dir / "target"), "precious\n");
#else
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "linked.log").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling.log").c_str()), 0);
  AppendFile file;
  EXPECT_TRUE(FailsWithReason(
      [&] { return file.Open(dir / "linked.log", AppendFile::Mode::kOpenOrCreate); }));
  EXPECT_FALSE(file.Open(dir / "dangling.log", AppendFile::Mode::kOpenOrCreate));
  EXPECT_EQ(ReadFile(dir / "target"), "precious\n");
  EXPECT_FALSE(testing_support::FileExists(dir / "nowhere"));
#endif
}

TEST(AppendFile, FailuresSayWhy) {
  TempDir dir;
  AppendFile file;
  EXPECT_TRUE(FailsWithReason(
      [&] { return file.Open(dir / "missing/run.log", AppendFile::Mode::kOpenOrCreate); }));
  EXPECT_TRUE(FailsWithReason([&] { return file.Append("not open\n"); }));
#ifndef _WIN32
  // A full disk.
  ASSERT_TRUE(file.Open("/dev/full", AppendFile::Mode::kOpenOrCreate));
  EXPECT_TRUE(FailsWithReason([&] { return file.Append("lost\n"); }));
#endif
}

TEST(AppendFile, TemporaryFolderIsAFolderWithoutATrailingSeparator) {
  std::string folder = platform::TemporaryFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(platform::GetPathKind(folder), platform::PathKind::kFolder) << folder;
  EXPECT_GT(folder.size(), 1u);
  EXPECT_FALSE(platform::IsPathSeparator(folder.back())) << folder;
}

}  // namespace
