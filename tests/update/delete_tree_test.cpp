#include "update/delete_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/path.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using testing_support::FileExists;
using testing_support::FolderExists;
using testing_support::SnapshotTree;
using testing_support::TempDir;
using testing_support::WriteFile;

using Snapshot = std::map<std::string, std::string>;

const std::string kSep = platform::kPathSeparatorText;

// An installation with a folder to remove, a file to remove and things that
// must stay.
Snapshot InstallationFiles() {
  return {{"Old/a.txt", "a"},     {"Old/.hidden", "h"},
          {"Old/sub/b.txt", "b"}, {"Old/sub/deeper/c.txt", "c"},
          {"data/old.db", "db"},  {"keep.txt", "keep"}};
}

void WriteAll(const TempDir& dir, const Snapshot& files) {
  for (const auto& [relative, content] : files)
    WriteFile(dir / relative, content);
}

// The snapshot with every entry below `prefix` taken out.
Snapshot Without(Snapshot snapshot, const std::string& prefix) {
  for (auto it = snapshot.begin(); it != snapshot.end();) {
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? snapshot.erase(it) : std::next(it);
  }
  return snapshot;
}

// Creates a symbolic link to a folder; false where the system cannot.
bool MakeFolderLink(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::create_directory_symlink(target, link, error);
  return !error && platform::GetPathKind(link) == platform::PathKind::kLink;
}

TEST(DeleteDirectoryTree, EachPathFormRemovesWhatItNames) {
  struct Case {
    const char* what;
    std::string relative;  // appended to the installation folder
    const char* gone;      // snapshot prefix that disappears; empty: nothing
    bool result;
  } cases[] = {
      {"folder marker: the folder and all in it", kSep + "Old" + kSep + "*", "Old", true},
      {"folder marker on a missing folder", kSep + "Gone" + kSep + "*", "", true},
      {"a folder without the marker is a file", kSep + "Old", "", false},
      {"only separator and star mark a folder", kSep + "Old" + kSep + "*.*", "", true},
      {"a file", kSep + "data" + kSep + "old.db", "data/old.db", true},
      {"a missing file", kSep + "data" + kSep + "new.db", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteAll(dir, InstallationFiles());
    Snapshot before = SnapshotTree(dir.path());
    std::vector<platform::OsError> failures;

    EXPECT_EQ(DeleteDirectoryTree(dir.path() + c.relative, &failures), c.result);

    Snapshot expected = std::string(c.gone).empty() ? before : Without(before, c.gone);
    EXPECT_EQ(SnapshotTree(dir.path()), expected);
    EXPECT_EQ(failures.empty(), c.result);
  }
}

TEST(DeleteDirectoryTree, PathsOfThreeCharactersOrFewerRemoveNothing) {
  // Relative paths, so that a short path can name a real folder: the test's
  // own folder becomes the current one for the time of the calls.
  TempDir dir;
  WriteFile(dir / "a/f.txt", "f");
  WriteFile(dir / "ab/f.txt", "f");
  fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  bool shortResult = DeleteDirectoryTree("a" + kSep + "*");
  bool emptyResult = DeleteDirectoryTree("");
  bool longResult = DeleteDirectoryTree("ab" + kSep + "*");
  fs::current_path(previous);

  EXPECT_TRUE(shortResult);
  EXPECT_TRUE(emptyResult);
  EXPECT_TRUE(FileExists(dir / "a/f.txt"));
  EXPECT_TRUE(longResult);
  EXPECT_FALSE(FolderExists(dir / "ab"));
}

TEST(DeleteDirectoryTree, ReadOnlyFileStaysWithEveryFolderAboveIt) {
  TempDir dir;
  WriteAll(dir, InstallationFiles());
  WriteFile(dir / "Old/sub/deeper/locked.dll", "locked");
  ASSERT_TRUE(platform::SetReadOnly(dir / "Old/sub/deeper/locked.dll", true));
  std::vector<platform::OsError> failures;

  EXPECT_FALSE(DeleteDirectoryTree(dir / "Old/*", &failures));

  Snapshot expected = Without(SnapshotTree(dir.path()), "Old");
  expected["Old/"] = "";
  expected["Old/sub/"] = "";
  expected["Old/sub/deeper/"] = "";
  expected["Old/sub/deeper/locked.dll"] = "locked";
  EXPECT_EQ(SnapshotTree(dir.path()), expected);
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures[0].path, dir / "Old/sub/deeper/locked.dll");
  EXPECT_NE(failures[0].code, 0);
}

TEST(DeleteDirectoryTree, LinksAreRemovedAsLinksAndTheirTargetsStay) {
  TempDir dir;
  WriteAll(dir, InstallationFiles());
  WriteFile(dir / "Outside/precious.txt", "precious");
  if (!MakeFolderLink(dir / "Outside", dir / "Old/sub/link")) {
    GTEST_SKIP() << "this system cannot create a folder link here";
  }
  ASSERT_TRUE(MakeFolderLink(dir / "Outside", dir / "Linked"));
  Snapshot outside = SnapshotTree(dir / "Outside");

  // A link met inside the folder, and a link that is the folder itself.
  EXPECT_TRUE(DeleteDirectoryTree(dir / "Old/*"));
  EXPECT_TRUE(DeleteDirectoryTree(dir / "Linked/*"));

  EXPECT_FALSE(FolderExists(dir / "Old"));
  EXPECT_EQ(platform::GetPathKind(dir / "Linked"), platform::PathKind::kMissing);
  EXPECT_EQ(SnapshotTree(dir / "Outside"), outside);
  EXPECT_TRUE(FileExists(dir / "keep.txt"));
}

}  // namespace
