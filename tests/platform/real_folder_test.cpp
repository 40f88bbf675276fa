/*
 * Checks that ResolveRealFolder gives one absolute path for different spellings of a folder, and
 * that it fails with an OS error for what is no folder. The resolved path is then handed to
 * IsFileSystemRoot, which must tell the root from an ordinary folder. Links join the spellings
 * only where the system lets the test make them.
 */
#include "platform/real_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/installation.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Spellings that lead to one folder resolve to one path; the file system's
// root is recognised however it is written. Only reads: nothing here
// changes the file system's root.
TEST(RealFolder, ResolvesEverySpellingOfAFolderToOnePath) {
  TempDir dir;
  testing_support::MakeTree(dir.path(), {{"inst/sub/", ""}});
  std::string real;
  ASSERT_TRUE(platform::ResolveRealFolder(dir / "inst", &real));
  EXPECT_TRUE(platform::IsAbsolutePath(real)) << real;
  // "inst/sub/.." needs `sub` to exist on Linux, which is why the tree includes it.
  std::vector<std::string> spellings = {dir / "inst/.", dir / "inst/sub/..", dir / "inst/"};
  std::string reason;
  if (platform_test::MakeLink(dir / "inst", dir / "link", true, &reason))
    spellings.push_back(dir / "link");
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    std::string resolved;
    ASSERT_TRUE(platform::ResolveRealFolder(spelling, &resolved));
    EXPECT_EQ(resolved, real);
    // Starts as the wrong answer, so a call that succeeds without setting it fails the test; the
    // root test below starts from false for the same reason.
    bool root = true;
    ASSERT_TRUE(platform::IsFileSystemRoot(resolved, &root));
    EXPECT_FALSE(root);
  }
}

TEST(RealFolder, RefusesWhatIsNoFolder) {
  TempDir dir;
  WriteFile(dir / "file", "f");
  // A regular file, a name that does not exist and an empty path must each fail and leave an error
  // code.
  for (const std::string& path : {dir / "file", dir / "missing", std::string()}) {
    SCOPED_TRACE(path);
    std::string resolved;
    EXPECT_TRUE(platform_test::FailsWithReason(
        [&] { return platform::ResolveRealFolder(path, &resolved); }));
  }
}

TEST(RealFolder, KnowsTheFileSystemRootHoweverItIsWritten) {
#ifdef _WIN32
  const std::vector<std::string> roots = {"C:\\", "C:\\.", "c:\\windows\\..", "\\\\?\\C:\\", "C:/"};
#else
  TempDir dir;
  // Each of these leads back to "/", by dots, a doubled separator or a step up from a folder
  // directly below it.
  std::vector<std::string> roots = {"/", "/.", "//", "/tmp/..", "/usr/../."};
  std::string reason;
  if (platform_test::MakeLink("/", dir / "to-root", true, &reason))
    roots.push_back(dir / "to-root");
#endif
  for (const std::string& path : roots) {
    SCOPED_TRACE(path);
    std::string resolved;
    ASSERT_TRUE(platform::ResolveRealFolder(path, &resolved));
    bool root = false;
    ASSERT_TRUE(platform::IsFileSystemRoot(resolved, &root));
    EXPECT_TRUE(root) << resolved;
  }
}

}  // namespace
