#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#else
#include <windows.h>

#include "platform/win32/system_path.h"
#endif

#include <string>
#include <thread>
#include <vector>

#include "platform/os_error.h"
#include "platform/path.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/installation.h"
#include "tests/support/test_files.h"

namespace {

using platform::FolderLock;
using testing_support::TempDir;

// What a second updater gets when it asks for the lock on `path`. It asks
// from a thread of its own, since on Windows the thread that holds a lock
// would be given it again.
FolderLock::Result SecondUpdaterTakes(const std::string& path) {
  FolderLock::Result result = FolderLock::Result::kFailed;
  std::thread other([&] {
    FolderLock lock;
    result = lock.Take(path);
  });
  other.join();
  return result;
}

TEST(FolderLock, OneHolderPerFolderWhateverPathNamesIt) {
  TempDir dir;
  testing_support::MakeTree(dir.path(), {{"inst/sub/", ""}, {"other/", ""}});
  std::vector<std::string> spellings = {dir / "inst", dir / "inst/", dir / "inst/sub/.."};
  std::string reason;
  if (platform_test::MakeLink(dir / "inst", dir / "link", true, &reason))
    spellings.push_back(dir / "link");
#ifdef _WIN32
  std::string upper = dir / "INST";
  spellings.push_back(upper);
#endif

  FolderLock first;
  ASSERT_EQ(first.Take(dir / "inst"), FolderLock::Result::kTaken);
  for (const std::string& path : spellings) {
    SCOPED_TRACE(path);
    EXPECT_EQ(SecondUpdaterTakes(path), FolderLock::Result::kHeld);
  }
  // Another folder, even the one inside, is another lock.
  EXPECT_EQ(SecondUpdaterTakes(dir / "other"), FolderLock::Result::kTaken);
  EXPECT_EQ(SecondUpdaterTakes(dir / "inst/sub"), FolderLock::Result::kTaken);

  first.Release();
  EXPECT_EQ(SecondUpdaterTakes(dir / "inst/."), FolderLock::Result::kTaken);
}

TEST(FolderLock, AFolderThatIsNotThereCannotBeLocked) {
  TempDir dir;
  FolderLock lock;
  platform::SetLastOsError(0);
  EXPECT_EQ(lock.Take(dir / "missing"), FolderLock::Result::kFailed);
  EXPECT_NE(platform::LastOsError(), 0);
}

// The lock is a file in the folder that only the folder's writers can
// make and that its holder lets nobody else open: a user who may only read
// the installation once kept root's update away with flock on the folder.
TEST(FolderLock, NamesItsHolderAndLeavesNoFileBehind) {
  TempDir dir;
  const std::string folder = dir / "inst";
  testing_support::MakeTree(folder, {{"keep.txt", "k"}});
  const std::string lockFile = platform::Join(folder, FolderLock::kLockName);
  FolderLock first;
  ASSERT_EQ(first.Take(folder), FolderLock::Result::kTaken);
  EXPECT_TRUE(testing_support::FileExists(lockFile));
#ifndef _WIN32
  struct stat info;
  ASSERT_EQ(::stat(lockFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
#endif

  FolderLock second;
  EXPECT_EQ(second.Take(folder + "/."), FolderLock::Result::kHeld);
#ifndef _WIN32
  EXPECT_EQ(second.HolderProcess(), static_cast<uint64_t>(::getpid()));
  EXPECT_EQ(second.HolderName(), "platform_tests");
#endif

  first.Release();
  EXPECT_FALSE(testing_support::FileExists(lockFile));
  // A file left by a holder that was killed is taken over and removed.
  testing_support::WriteFile(lockFile, "123456789\n");
  EXPECT_EQ(second.Take(folder), FolderLock::Result::kTaken);
  second.Release();
  EXPECT_FALSE(testing_support::FileExists(lockFile));
}

#ifndef _WIN32
// A user who may only read the folder can neither lock it nor open the
// lock's file, even one a killed holder left behind.
TEST(FolderLock, AReaderOfTheFolderCannotKeepItsWritersAway) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can act as another user here";
  TempDir dir;
  const std::string folder = dir / "inst";
  testing_support::MakeTree(folder, {{"keep.txt", "k"}});
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // What a holder that was killed left behind.
  const std::string lockFile = folder + "/" + FolderLock::kLockName;
  testing_support::WriteFile(lockFile, "1\n");
  ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);

  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // Only system calls between fork and exit.
    ::close(done[1]);
    ::close(ready[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(90);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folderFd < 0 || ::flock(folderFd, LOCK_EX | LOCK_NB) != 0)
      ::_exit(91);
    // Neither to write nor to read, so no lock of any kind on it.
    if (::openat(folderFd, FolderLock::kLockName, O_RDWR) >= 0 ||
        ::openat(folderFd, FolderLock::kLockName, O_RDONLY) >= 0) {
      ::_exit(92);
    }
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1)
      ::_exit(93);
    (void)::read(done[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte = 0;
  const bool readerReady = ::read(ready[0], &byte, 1) == 1;
  if (readerReady) {
    FolderLock writer;
    EXPECT_EQ(writer.Take(folder), FolderLock::Result::kTaken);
  }
  ::close(done[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(readerReady);
  ::close(ready[0]);
  // The writer's release removed the file it took over.
  EXPECT_FALSE(testing_support::FileExists(lockFile));
}

// A pipe or a link planted in the lock file's place is refused at once:
// the updater neither waits on it nor writes through it.
TEST(FolderLock, APipeOrALinkInTheLocksPlaceIsRefused) {
  TempDir dir;
  const std::string folder = dir / "inst";
  testing_support::MakeTree(folder, {{"keep.txt", "k"}});
  testing_support::WriteFile(dir / "outside.txt", "outside");
  const std::string lockFile = folder + "/" + FolderLock::kLockName;
  ASSERT_EQ(::mkfifo(lockFile.c_str(), 0666), 0);
  FolderLock lock;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lock.Take(folder), FolderLock::Result::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(::unlink(lockFile.c_str()), 0);
  ASSERT_EQ(::symlink((dir / "outside.txt").c_str(), lockFile.c_str()), 0);
  EXPECT_EQ(lock.Take(folder), FolderLock::Result::kFailed);
  EXPECT_EQ(testing_support::ReadFile(dir / "outside.txt"), "outside");
}
#endif

#ifdef _WIN32
// While the lock is held nobody else may open its file, even only to read
// it, so a reader cannot hold it past the holder's release; a folder in the
// file's place is refused and stays.
TEST(FolderLock, NobodyElseOpensTheHeldLocksFile) {
  TempDir dir;
  const std::string folder = dir / "inst";
  testing_support::MakeTree(folder, {{"keep.txt", "k"}});
  const std::string lockFile = platform::Join(folder, FolderLock::kLockName);
  FolderLock lock;
  ASSERT_EQ(lock.Take(folder), FolderLock::Result::kTaken);
  const std::wstring wide = platform::SystemPath(lockFile);
  HANDLE reader = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE)
    ::CloseHandle(reader);
  lock.Release();

  testing_support::MakeTree(lockFile, {{"inside.txt", "i"}});
  EXPECT_EQ(lock.Take(folder), FolderLock::Result::kFailed);
  EXPECT_EQ(testing_support::ReadFile(platform::Join(lockFile, "inside.txt")), "i");
}
#endif

}  // namespace
