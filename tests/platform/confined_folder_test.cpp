#include "platform/confined_folder.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "platform/files.h"
#include "platform/path.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/test_files.h"

namespace {

using platform::PathKind;
using testing_support::FileExists;
using testing_support::FolderExists;
using testing_support::NativeSeparators;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

PathKind KindOf(platform::ConfinedFolder& tree, const std::string& relative) {
  PathKind kind = PathKind::kMissing;
  EXPECT_TRUE(tree.Look(NativeSeparators(relative), &kind)) << relative;
  return kind;
}

// Moves, folders and looks inside the tree: a move never replaces what is
// at its target, moves a folder with everything in it, and new and removed
// folders are seen at once.
TEST(ConfinedFolder, MovesWithoutReplacingAndMakesAndRemovesFolders) {
  TempDir dir;
  WriteFile(dir / "A/a.txt", "a");
  WriteFile(dir / "b.txt", "b");
  platform::ConfinedFolder tree;
  ASSERT_TRUE(tree.Open(dir.path()));

  EXPECT_EQ(KindOf(tree, "A"), PathKind::kFolder);
  EXPECT_EQ(KindOf(tree, "A/a.txt"), PathKind::kFile);
  EXPECT_EQ(KindOf(tree, "A/none"), PathKind::kMissing);
  EXPECT_EQ(KindOf(tree, "none/deeper"), PathKind::kMissing);

  EXPECT_TRUE(platform_test::FailsWithReason([&] { return tree.Move("b.txt", "A/a.txt"); }));
  EXPECT_EQ(ReadFile(dir / "A/a.txt"), "a");
  EXPECT_TRUE(FileExists(dir / "b.txt"));

  ASSERT_TRUE(tree.MakeFolder("B"));
  EXPECT_TRUE(platform_test::FailsWithReason([&] { return tree.MakeFolder("B"); }));
  ASSERT_TRUE(tree.Move("A", NativeSeparators("B/A")));
  EXPECT_EQ(ReadFile(dir / "B/A/a.txt"), "a");
  ASSERT_TRUE(tree.Move("b.txt", NativeSeparators("B/A/b.txt")));
  EXPECT_EQ(KindOf(tree, "B/A/b.txt"), PathKind::kFile);
  EXPECT_TRUE(platform_test::FailsWithReason([&] { return tree.RemoveFolder("B"); }))
      << "a folder that is not empty stays";
  ASSERT_TRUE(tree.Move(NativeSeparators("B/A"), "A"));
  EXPECT_TRUE(tree.RemoveFolder("B"));
  EXPECT_EQ(KindOf(tree, "B"), PathKind::kMissing);
  EXPECT_TRUE(tree.Flush(NativeSeparators("A/b.txt")));
  EXPECT_TRUE(tree.Flush("A"));
  EXPECT_TRUE(tree.FlushChanges());
}

// Paths that would leave the tree, or name its top, are refused before
// anything happens.
TEST(ConfinedFolder, RefusesPathsThatLeaveTheTree) {
  TempDir dir;
  WriteFile(dir / "in/x", "x");
  WriteFile(dir / "outside", "outside");
  platform::ConfinedFolder tree;
  ASSERT_TRUE(tree.Open(dir / "in"));
  for (const std::string bad : {"", "..", "../outside", "a/../../outside", "./x", "x/", "/x"}) {
    SCOPED_TRACE("'" + bad + "'");
    const std::string path = NativeSeparators(bad);
    PathKind kind;
    EXPECT_TRUE(platform_test::FailsWithReason([&] { return tree.Look(path, &kind); }));
    EXPECT_TRUE(platform_test::FailsWithReason([&] { return tree.Move("x", path); }));
    EXPECT_TRUE(platform_test::FailsWithReason([&] { return tree.MakeFolder(path); }));
  }
  EXPECT_EQ(ReadFile(dir / "in/x"), "x");
  EXPECT_EQ(ReadFile(dir / "outside"), "outside");
}

// A folder of the tree that is a link to a folder outside is never passed
// through: looking, moving into it and making a folder in it all fail, and
// the outside stays as it was. A link that is itself moved goes as a link.
TEST(ConfinedFolder, NeverPassesThroughALink) {
  TempDir dir;
  WriteFile(dir / "in/x", "x");
  WriteFile(dir / "out/sentinel", "s");
  std::string reason;
  if (!platform_test::MakeLink(dir / "out", dir / "in/link", true, &reason)) {
    std::cout << "This case is left out: no link can be made here: " << reason << "\n";
    return;
  }
  platform::ConfinedFolder tree;
  ASSERT_TRUE(tree.Open(dir / "in"));
  PathKind kind;
  EXPECT_EQ(KindOf(tree, "link"), PathKind::kLink);
  EXPECT_TRUE(platform_test::FailsWithReason(
      [&] { return tree.Look(NativeSeparators("link/sentinel"), &kind); }));
  EXPECT_TRUE(
      platform_test::FailsWithReason([&] { return tree.Move("x", NativeSeparators("link/x")); }));
  EXPECT_TRUE(platform_test::FailsWithReason(
      [&] { return tree.MakeFolder(NativeSeparators("link/new")); }));
  EXPECT_TRUE(FileExists(dir / "in/x"));
  EXPECT_FALSE(FileExists(dir / "out/x"));
  EXPECT_FALSE(FolderExists(dir / "out/new"));

  ASSERT_TRUE(tree.Move("link", "moved"));
  EXPECT_EQ(KindOf(tree, "moved"), PathKind::kLink);
  EXPECT_EQ(ReadFile(dir / "out/sentinel"), "s");
}

// A folder the tree has entered and that someone then swaps for a link to
// the outside: the swap is refused (Windows holds the folder), or the move
// lands in the folder that was entered, wherever it went (Linux works from
// the open folder). Either way nothing reaches the outside.
TEST(ConfinedFolder, AFolderSwappedForALinkAfterItWasEnteredLeadsNowhereElse) {
  TempDir dir;
  WriteFile(dir / "in/A/a", "a");
  WriteFile(dir / "in/x", "x");
  platform::CreateFolder(dir / "out");
  platform::ConfinedFolder tree;
  ASSERT_TRUE(tree.Open(dir / "in"));
  EXPECT_EQ(KindOf(tree, "A/a"), PathKind::kFile);

  const bool swapped = platform::MoveFileOver(dir / "in/A", dir / "aside");
  std::string reason;
  if (swapped && !platform_test::MakeLink(dir / "out", dir / "in/A", true, &reason)) {
    std::cout << "This case is left out: no link can be made here: " << reason << "\n";
    return;
  }
  const bool moved = tree.Move("x", NativeSeparators("A/x"));
  tree.Close();

  EXPECT_FALSE(FileExists(dir / "out/x"));
  if (swapped) {
    EXPECT_TRUE(moved);
    EXPECT_EQ(ReadFile(dir / "aside/x"), "x");
  } else {
    EXPECT_TRUE(moved);
    EXPECT_EQ(ReadFile(dir / "in/A/x"), "x");
  }
}

// Many moves between more folders than are kept open at a time: a move
// whose target folder must be opened while the cache is full still finds
// its source folder open.
TEST(ConfinedFolder, MovesBetweenMoreFoldersThanAreKeptOpen) {
  TempDir dir;
  constexpr int kFolders = 300;
  for (int i = 0; i < kFolders; ++i)
    WriteFile(dir / ("from" + std::to_string(i) + "/f"), std::to_string(i));
  platform::ConfinedFolder tree;
  ASSERT_TRUE(tree.Open(dir.path()));
  for (int i = 0; i < kFolders; ++i) {
    const std::string to = "to" + std::to_string(i);
    ASSERT_TRUE(tree.MakeFolder(to)) << i;
    ASSERT_TRUE(
        tree.Move(NativeSeparators("from" + std::to_string(i) + "/f"), NativeSeparators(to + "/f")))
        << i;
  }
  for (int i = 0; i < kFolders; ++i)
    EXPECT_EQ(ReadFile(dir / ("to" + std::to_string(i) + "/f")), std::to_string(i));
}

}  // namespace
