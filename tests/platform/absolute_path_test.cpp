#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A file made under a relative name, in the current folder, is found under
// the absolute path made of each spelling of that name.
TEST(AbsolutePath, LeadsWhereTheRelativePathLeads) {
  const std::string name = "absolute-path-test-" + std::to_string(platform::ProcessId());
  WriteFile(name, "here");
  for (const std::string& spelling :
       {name, std::string(".") + platform::kPathSeparatorText + name}) {
    SCOPED_TRACE(spelling);
    const std::string absolute = platform::AbsolutePath(spelling);
    EXPECT_TRUE(platform::IsAbsolutePath(absolute)) << absolute;
    EXPECT_EQ(ReadFile(absolute), "here") << absolute;
  }
  EXPECT_TRUE(platform::RemoveFile(name));
}

TEST(AbsolutePath, LeavesAbsoluteAndEmptyPathsAsTheyAre) {
  TempDir dir;
  for (const std::string& path : {dir.path(), platform::Join(dir / "missing", ".."), std::string()})
    EXPECT_EQ(platform::AbsolutePath(path), path);
}

}  // namespace
