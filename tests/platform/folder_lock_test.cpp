#include "platform/folder_lock.h"

#include <gtest/gtest.h>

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

}  // namespace
