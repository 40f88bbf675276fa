/*
 * Checks DeleteTreeIn against real folders: what it removes, what it leaves, and what it reports
 * when something resists. Each test builds its own tree in a TempDir, deletes one name relative to
 * an open handle of that folder through DeleteIn, and then looks at what is on disk. Where the
 * whole tree matters, a snapshot is compared, so an entry removed or left by mistake shows up by
 * name.
 */
#include "update/delete_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folder_handle.h"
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
  // Only files are listed; their folders come into being through WriteFile.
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
    // Compares plain text, not path names: "Old" takes out "Old/" and "Old/a.txt" but would also
    // take out an entry named "Older". Erasing returns the next iterator, as the erased one can no
    // longer be advanced.
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? snapshot.erase(it) : std::next(it);
  }
  return snapshot;
}

// Creates a symbolic link to a folder; false where the system cannot.
bool MakeFolderLink(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::create_directory_symlink(target, link, error);
  // Looks at the path as well, because a system may report success without having made a link.
  return !error && platform::GetPathKind(link) == platform::PathKind::kLink;
}

// Removes `name` below the installation folder `dir`, through its handle.
bool DeleteIn(const TempDir& dir, const std::string& name,
              std::vector<platform::OsError>* failures = nullptr) {
  platform::FolderHandle parent;
  // EXPECT, since this helper returns a value and cannot use the fatal form.
  EXPECT_TRUE(parent.Open(dir.path()));
  return DeleteTreeIn(parent, name, failures);
}

TEST(DeleteTreeIn, RemovesWhatItNames) {
  // `name` is passed to the code under test and needs the platform's separator, while `gone` is
  // compared with snapshot keys, which use "/" everywhere. A missing entry counts as success: the
  // call returns true and reports no failure.
  struct Case {
    const char* what;
    std::string name;  // below the installation folder
    const char* gone;  // snapshot prefix that disappears; empty: nothing
  } cases[] = {
      {"a folder and all in it", "Old", "Old"},
      {"a missing entry", "Gone", ""},
      {"a file", "keep.txt", "keep.txt"},
      {"a file below a folder", "data" + kSep + "old.db", "data/old.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteAll(dir, InstallationFiles());
    Snapshot before = SnapshotTree(dir.path());
    std::vector<platform::OsError> failures;

    EXPECT_TRUE(DeleteIn(dir, c.name, &failures));

    // An empty prefix would match every entry in Without, so the case where nothing goes is
    // handled apart.
    Snapshot expected = std::string(c.gone).empty() ? before : Without(before, c.gone);
    EXPECT_EQ(SnapshotTree(dir.path()), expected);
    EXPECT_TRUE(failures.empty());
  }
}

TEST(DeleteTreeIn, RemovesATreeDeeperThanTheFoldersItHoldsOpen) {
  TempDir dir;
  std::string deep = "Old";
  // Adds l0 to l39 below Old, 41 folders in a chain. The file side.txt lies next to l2 in the
  // folder l1, so a folder near the top holds something besides the long branch and must be
  // emptied completely as well.
  for (int level = 0; level < 40; ++level)
    deep += "/l" + std::to_string(level);
  WriteFile(dir / (deep + "/bottom.txt"), "b");
  WriteFile(dir / "Old/l0/l1/side.txt", "s");
  WriteFile(dir / "keep.txt", "keep");

  EXPECT_TRUE(DeleteIn(dir, "Old"));

  EXPECT_FALSE(FolderExists(dir / "Old"));
  EXPECT_TRUE(FileExists(dir / "keep.txt"));
}

TEST(DeleteTreeIn, ReadOnlyFileStaysWithEveryFolderAboveIt) {
  TempDir dir;
  WriteAll(dir, InstallationFiles());
  WriteFile(dir / "Old/sub/deeper/locked.dll", "locked");
  // TempDir can still clear this away, since RemoveTree gives the owner full rights before
  // removing.
  ASSERT_TRUE(platform::SetReadOnly(dir / "Old/sub/deeper/locked.dll", true));
  std::vector<platform::OsError> failures;

  EXPECT_FALSE(DeleteIn(dir, "Old", &failures));

  Snapshot expected = Without(SnapshotTree(dir.path()), "Old");
  // The folders on the way to the locked file cannot go while it is there. All else in Old must be
  // gone, including c.txt right beside it.
  expected["Old/"] = "";
  expected["Old/sub/"] = "";
  expected["Old/sub/deeper/"] = "";
  expected["Old/sub/deeper/locked.dll"] = "locked";
  EXPECT_EQ(SnapshotTree(dir.path()), expected);
  // Fatal, because failures[0] below would read an empty vector.
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures[0].path, dir / "Old/sub/deeper/locked.dll");
  EXPECT_NE(failures[0].code, 0);
}

TEST(DeleteTreeIn, LinksAreRemovedAsLinksAndTheirTargetsStay) {
  TempDir dir;
  WriteAll(dir, InstallationFiles());
  WriteFile(dir / "Outside/precious.txt", "precious");
  // The first link finds out whether links can be made here at all; once it has worked, failing to
  // make the second is a real failure and not a reason to skip.
  if (!MakeFolderLink(dir / "Outside", dir / "Old/sub/link")) {
    GTEST_SKIP() << "this system cannot create a folder link here";
  }
  ASSERT_TRUE(MakeFolderLink(dir / "Outside", dir / "Linked"));
  // Taken before the deletions, so that the comparison below shows any change behind either link.
  Snapshot outside = SnapshotTree(dir / "Outside");

  // A link met inside the folder, and a link that is the folder itself.
  EXPECT_TRUE(DeleteIn(dir, "Old"));
  EXPECT_TRUE(DeleteIn(dir, "Linked"));

  EXPECT_FALSE(FolderExists(dir / "Old"));
  // FolderExists would not do here: it answers false for a link too, so a link left behind would
  // go unnoticed.
  EXPECT_EQ(platform::GetPathKind(dir / "Linked"), platform::PathKind::kMissing);
  EXPECT_EQ(SnapshotTree(dir / "Outside"), outside);
  EXPECT_TRUE(FileExists(dir / "keep.txt"));
}

}  // namespace
