#include "platform/folder_handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "platform/confined_folder.h"
#include "platform/files.h"
#include "platform/path.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/test_files.h"

namespace {

using platform::FolderEntry;
using platform::FolderHandle;
using platform::PathKind;
using testing_support::FileExists;
using testing_support::FolderExists;
using testing_support::NativeSeparators;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

PathKind KindOf(const FolderHandle& folder, const std::string& relative) {
  PathKind kind = PathKind::kMissing;
  EXPECT_TRUE(folder.Look(NativeSeparators(relative), &kind)) << relative;
  return kind;
}

// Renames between two open folders never replace anything; removing takes
// a file as a file and an empty folder as a folder, never the other way.
TEST(FolderHandle, RenamesWithoutReplacingAndRemovesEachKindByItsOwnCall) {
  TempDir dir;
  WriteFile(dir / "A/a.txt", "a");
  WriteFile(dir / "B/b.txt", "b");
  platform::CreateFolder(dir / "C");
  FolderHandle top;
  ASSERT_TRUE(top.Open(dir.path()));
  FolderHandle a;
  FolderHandle b;
  ASSERT_TRUE(top.OpenFolder("A", &a));
  ASSERT_TRUE(top.OpenFolder("B", &b));

  EXPECT_TRUE(platform_test::FailsWithReason([&] { return a.Rename("a.txt", b, "b.txt"); }));
  EXPECT_EQ(ReadFile(dir / "B/b.txt"), "b");
  ASSERT_TRUE(a.Rename("a.txt", b, "a.txt"));
  EXPECT_EQ(ReadFile(dir / "B/a.txt"), "a");
  EXPECT_EQ(KindOf(a, "a.txt"), PathKind::kMissing);

  std::vector<FolderEntry> entries;
  ASSERT_TRUE(b.List(&entries));
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries)
    names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));

  EXPECT_TRUE(platform_test::FailsWithReason([&] { return top.RemoveFile("C"); }));
  EXPECT_TRUE(platform_test::FailsWithReason([&] { return b.RemoveFolder("a.txt"); }));
  EXPECT_TRUE(platform_test::FailsWithReason([&] { return top.RemoveFolder("B"); }))
      << "a folder that is not empty stays";
  EXPECT_TRUE(b.RemoveFile("a.txt"));
  EXPECT_TRUE(top.RemoveFolder("C"));
  EXPECT_FALSE(FolderExists(dir / "C"));
  EXPECT_TRUE(FileExists(dir / "B/b.txt"));
}

// A link in the tree is never passed through, nor taken for a folder or a
// regular file: opening it, making or creating below it, reading or setting
// a mode through it and removing it as a folder all fail, and what it
// points to stays as it was. Removed as a file, only the link goes.
TEST(FolderHandle, NeverActsThroughALink) {
  TempDir dir;
  WriteFile(dir / "in/x", "x");
  WriteFile(dir / "out/sentinel", "s");
  std::string reason;
  if (!platform_test::MakeLink(dir / "out", dir / "in/link", true, &reason) ||
      !platform_test::MakeLink(dir / "out/sentinel", dir / "in/file-link", false, &reason)) {
    std::cout << "This case is left out: no link can be made here: " << reason << "\n";
    return;
  }
  FolderHandle in;
  ASSERT_TRUE(in.Open(dir / "in"));
  FolderHandle opened;
  uint32_t mode = 0;
  platform::OutputFile file;
  EXPECT_EQ(KindOf(in, "link"), PathKind::kLink);
  EXPECT_TRUE(platform_test::FailsWithReason([&] { return in.OpenFolder("link", &opened); }));
  EXPECT_TRUE(
      platform_test::FailsWithReason([&] { return in.MakeFolder(NativeSeparators("link/new")); }));
  EXPECT_TRUE(platform_test::FailsWithReason(
      [&] { return in.MakeFolder(NativeSeparators("link/new"), &opened); }));
  EXPECT_TRUE(platform_test::FailsWithReason([&] { return in.MakeFolder("link", &opened); }));
  EXPECT_TRUE(platform_test::FailsWithReason(
      [&] { return in.CreateNewFile(NativeSeparators("link/new.txt"), &file); }));
  EXPECT_TRUE(platform_test::FailsWithReason(
      [&] { return in.FileMode(NativeSeparators("link/sentinel"), &mode); }));
  EXPECT_TRUE(platform_test::FailsWithReason([&] { return in.RemoveFolder("link"); }));
  EXPECT_TRUE(platform_test::FailsWithReason([&] { return in.FileMode("file-link", &mode); }));
  EXPECT_TRUE(platform_test::FailsWithReason([&] { return in.SetFileMode("file-link", 0777); }));
  EXPECT_TRUE(platform_test::FailsWithReason(
      [&] { return in.RemoveFile(NativeSeparators("link/sentinel")); }));

  EXPECT_TRUE(in.RemoveFile("link"));
  EXPECT_TRUE(in.RemoveFile("file-link"));
  EXPECT_EQ(ReadFile(dir / "out/sentinel"), "s");
  EXPECT_FALSE(FolderExists(dir / "out/new"));
  EXPECT_FALSE(FileExists(dir / "out/new.txt"));
}

// A folder made and opened in one step is held as the new folder: what is
// made through it lands in it, it can be flushed through itself, and
// nothing already at its name, a folder included, is taken instead.
TEST(FolderHandle, MakesAFolderAndHoldsItInOneStep) {
  TempDir dir;
  WriteFile(dir / "top/old/x", "x");
  FolderHandle top;
  ASSERT_TRUE(top.Open(dir / "top"));
  FolderHandle made;
  ASSERT_TRUE(top.MakeFolder("new", &made));
  FolderHandle below;
  ASSERT_TRUE(top.MakeFolder(NativeSeparators("new/below"), &below));
  platform::OutputFile file;
  ASSERT_TRUE(below.CreateNewFile("f.txt", &file));
  ASSERT_TRUE(file.Write("f", 1));
  ASSERT_TRUE(file.Close());
  EXPECT_TRUE(made.Flush());
  EXPECT_TRUE(below.Flush());
  EXPECT_EQ(ReadFile(dir / "top/new/below/f.txt"), "f");

  FolderHandle again;
  EXPECT_TRUE(platform_test::FailsWithReason([&] { return top.MakeFolder("old", &again); }));
  EXPECT_TRUE(platform_test::FailsWithReason(
      [&] { return top.MakeFolder(NativeSeparators("old/x"), &again); }));
  EXPECT_FALSE(again.IsOpen());
  EXPECT_EQ(ReadFile(dir / "top/old/x"), "x");
}

// A folder kept by a ConfinedFolder is the one that was opened, whatever
// takes its name afterwards.
TEST(FolderHandle, AFolderKeptByATreeIsNeverLookedUpAgain) {
  TempDir dir;
  WriteFile(dir / "in/S/s.txt", "s");
  FolderHandle top;
  ASSERT_TRUE(top.Open(dir / "in"));
  FolderHandle staging;
  ASSERT_TRUE(top.OpenFolder("S", &staging));
  platform::ConfinedFolder tree;
  ASSERT_TRUE(tree.Open(dir / "in"));
  ASSERT_TRUE(tree.Keep("S", std::move(staging)));

  // Windows refuses the rename while the folder is held; Wine lets it
  // happen, and the move then finds nothing at the name and fails.
  const bool swapped = platform::MoveFileOver(dir / "in/S", dir / "in/aside") &&
                       platform::CreateFolder(dir / "in/S");
  const bool moved = tree.Move(NativeSeparators("S/s.txt"), NativeSeparators("S/t.txt"));
  tree.Close();

  if (!swapped) {
    EXPECT_TRUE(moved);
    EXPECT_EQ(ReadFile(dir / "in/S/t.txt"), "s");
  } else if (moved || platform::kPathSeparator == '/') {
    // Linux moves through the folder it kept, wherever it went.
    EXPECT_TRUE(moved);
    EXPECT_EQ(ReadFile(dir / "in/aside/t.txt"), "s");
  } else {
    EXPECT_EQ(ReadFile(dir / "in/aside/s.txt"), "s");
  }
  EXPECT_FALSE(FileExists(dir / "in/S/t.txt") && swapped) << "the new folder was entered";
}

}  // namespace
