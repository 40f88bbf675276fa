/*
 * Launches small scripts through OpenInShell and judges the launch by the files they leave in
 * their working folder. Further tests check that a missing script or an unusable folder is
 * refused, and that a handler set by SetShellHandler takes the place of the launch. Scripts are
 * written per platform where they have to run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/shell.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Drops the line end that the script's output carries and ignores case, so that a path can be
// compared however the shell spells its letters.
std::string Folded(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.pop_back();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

class Shell : public testing::Test {
 protected:
  // The handler outlives the test that set it, and its lambda refers to that test's local
  // variables, so it has to be removed here.
  void TearDown() override { platform::SetShellHandler(nullptr); }
};

// The script lies in a folder whose name has a space, so that a launch that
// splits the path at the space would run something else or nothing at all.
TEST_F(Shell, RunsAScriptInItsWorkingFolder) {
  TempDir dir;
  const std::string work = dir / "work";
  platform::CreateFolder(work);
#ifdef _WIN32
  const std::string script = dir / "with space/run me.bat";
  WriteFile(script, "@echo off\r\necho ran> marker.txt\r\ncd > where.txt\r\n");
#else
  const std::string script = dir / "with space/run me.sh";
  WriteFile(script, "echo ran > marker.txt\npwd > where.txt\n");
#endif
  ASSERT_TRUE(platform::OpenInShell(script, work));
  // The script may still be running when OpenInShell returns. The redirection creates where.txt
  // before anything is written to it, hence the test for content. It is the script's second file,
  // so marker.txt is complete by then.
  ASSERT_TRUE(platform_test::WaitUntil([&] {
    return FileExists(testing_support::JoinPath(work, "where.txt")) &&
           !ReadFile(testing_support::JoinPath(work, "where.txt")).empty();
  })) << "the script did not run";
  EXPECT_EQ(Folded(ReadFile(testing_support::JoinPath(work, "marker.txt"))), "ran");
  EXPECT_EQ(Folded(ReadFile(testing_support::JoinPath(work, "where.txt"))), Folded(work));
}

// Only one thing is wrong in each call; the other argument exists.
TEST_F(Shell, NothingStartsWithoutTheScriptOrItsWorkingFolder) {
  TempDir dir;
#ifdef _WIN32
  const std::string script = dir / "run.bat";
  WriteFile(script, "echo ran> marker.txt\r\n");
#else
  const std::string script = dir / "run.sh";
  WriteFile(script, "echo ran > marker.txt\n");
#endif
  EXPECT_TRUE(platform_test::FailsWithReason([&] {
    return platform::OpenInShell(dir / "missing.bat", dir.path());
  })) << "missing script";
  EXPECT_TRUE(platform_test::FailsWithReason([&] {
    return platform::OpenInShell(script, dir / "missing");
  })) << "missing working folder";
  EXPECT_TRUE(platform_test::FailsWithReason([&] { return platform::OpenInShell(script, script); }))
      << "a file as the working folder";
}

TEST_F(Shell, AHandlerReplacesTheLaunch) {
  TempDir dir;
  WriteFile(dir / "run.bat", "echo ran> marker.txt\n");
  std::vector<std::string> launched;
  platform::SetShellHandler([&](const std::string& file, const std::string& folder) {
    launched.push_back(file + "|" + folder);
    // A false answer can be told from a real launch, since the script and its folder both exist.
    return false;
  });
  EXPECT_FALSE(platform::OpenInShell(dir / "run.bat", dir.path())) << "the handler's answer";
  EXPECT_EQ(launched, (std::vector<std::string>{dir / "run.bat" + "|" + dir.path()}));
  EXPECT_FALSE(FileExists(dir / "marker.txt"));
}

}  // namespace
