// What the next updater does with the retired staging folders that earlier
// updates left: it frees those it trusts as its own, passes over one that
// another process is still freeing, and leaves everything else as it is.

#include "update/retired_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "package/staging_layout.h"
#include "platform/folder_handle.h"
#include "tests/support/installation.h"
#include "tests/support/test_files.h"
#include "update/recovery.h"

namespace {

using testing_support::Entry;
using testing_support::MakeTree;
using testing_support::SnapshotTree;
using testing_support::TempDir;

using Snapshot = std::map<std::string, std::string>;

constexpr char kRetired[] = "TempUpdate.retired-k3x9q0ab";

// A retired folder as a free cut short leaves it: the mark, and some of
// what the update moved aside and staged.
std::vector<Entry> CutShortFree() {
  return {{"StagingFolder.mark", kStagingMarkText},
          {"old/1", "old program"},
          {"old/2/Docs/manual.txt", "manual"},
          {"files/Screens/", ""}};
}

TEST(RetiredFolders, TheNextUpdaterFreesWhatItTrustsAndLeavesTheRest) {
  struct Case {
    const char* what;
    std::vector<Entry> content;
    // Done to the folder once it is made; false skips the case here.
    std::function<bool(const std::string& folder)> change;
    bool freed;
  };
  auto nothing = [](const std::string&) { return true; };
  const Case cases[] = {
      {"a free cut short", CutShortFree(), nothing, true},
      {"a free cut short after the mark went", {}, nothing, true},
      {"a folder with content and no mark", {{"data/db", "someone's"}}, nothing, false},
      {"a marked folder with a journal",
       {{"StagingFolder.mark", kStagingMarkText}, {"Update.journal", "journal"}},
       nothing,
       false},
#ifndef _WIN32
      {"a folder others may write", CutShortFree(),
       [](const std::string& folder) { return ::chmod(folder.c_str(), 0777) == 0; }, false},
      {"a mark others may write", CutShortFree(),
       [](const std::string& folder) {
         return ::chmod((folder + "/StagingFolder.mark").c_str(), 0666) == 0;
       },
       false},
      {"another user's folder", CutShortFree(),
       [](const std::string& folder) {
         return ::geteuid() == 0 && ::chown(folder.c_str(), 65534, 65534) == 0;
       },
       false},
      {"a link to a marked folder",
       {},
       [](const std::string& folder) {
         const std::string target = folder + ".target";
         MakeTree(target, CutShortFree());
         return ::rmdir(folder.c_str()) == 0 && ::symlink(target.c_str(), folder.c_str()) == 0;
       },
       false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string install = dir / "install";
    MakeTree(install, {{"data/Sorrelmead.mdb", "db"}, {std::string(kRetired) + "/", ""}});
    const std::string folder = dir / ("install/" + std::string(kRetired));
    MakeTree(folder, c.content);
    if (!c.change(folder)) {
      std::printf("[  SKIPPED ] %s: needs root\n", c.what);
      continue;
    }
    const Snapshot before = SnapshotTree(dir.path());

    const Recovery recovery = RecoverInterruptedUpdate(install);
    EXPECT_EQ(recovery.outcome, Recovery::Outcome::kNothingFound);
    EXPECT_TRUE(recovery.leftovers.failures.empty());
    if (c.freed) {
      EXPECT_EQ(recovery.leftovers.freed, 1u);
      EXPECT_EQ(recovery.leftovers.entries, c.content.empty() ? 1u : 9u);
      Snapshot left = before;
      for (auto it = left.begin(); it != left.end();)
        it = it->first.rfind("install/" + std::string(kRetired), 0) == 0 ? left.erase(it)
                                                                         : std::next(it);
      EXPECT_EQ(SnapshotTree(dir.path()), left);
    } else {
      EXPECT_EQ(recovery.leftovers.freed, 0u);
      EXPECT_EQ(recovery.leftovers.distrusted, 1u);
      EXPECT_EQ(SnapshotTree(dir.path()), before);
    }
  }
}

// A retired folder that a process of an earlier updater is still freeing
// (it holds the folder's claim) is left to it, at no cost to this update.
TEST(RetiredFolders, OneThatAnotherProcessIsFreeingIsLeftToIt) {
  TempDir dir;
  const std::string install = dir / "install";
  const std::string folder = install + "/" + kRetired;
  MakeTree(folder, CutShortFree());
  const Snapshot before = SnapshotTree(install);
  platform::FolderHandle freeing;
  ASSERT_TRUE(freeing.Open(folder));
  ASSERT_TRUE(freeing.Claim());
  // Claiming again through the same handle, as the process the folder was
  // handed to does, keeps the claim.
  ASSERT_TRUE(freeing.Claim());

  const Recovery held = RecoverInterruptedUpdate(install);
  EXPECT_EQ(held.leftovers.held, 1u);
  EXPECT_EQ(held.leftovers.freed, 0u);
  EXPECT_EQ(SnapshotTree(install), before);

  // Once that process has ended, the next updater frees it.
  freeing.Close();
  const Recovery next = RecoverInterruptedUpdate(install);
  EXPECT_EQ(next.leftovers.freed, 1u);
  EXPECT_FALSE(testing_support::FolderExists(folder));
}

TEST(RetiredFolders, NoPackageOrRemovalListReachesARetiredName) {
  EXPECT_TRUE(NamesStagingFolder(kRetired));
  EXPECT_TRUE(NamesStagingFolder("tempupdate.RETIRED-anything. "));
  EXPECT_FALSE(NamesStagingFolder("TempUpdates"));
  EXPECT_TRUE(NamesRetiredStagingFolder(kRetired));
  EXPECT_FALSE(NamesRetiredStagingFolder("TempUpdate.retired-"));
  EXPECT_FALSE(NamesRetiredStagingFolder("TempUpdate.retired-../x"));
  EXPECT_FALSE(NamesRetiredStagingFolder("tempupdate.retired-k3x9q0ab"));
}

}  // namespace
