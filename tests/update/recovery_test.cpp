#include "update/recovery.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "package/staging_layout.h"
#include "platform/files.h"
#include "platform/path.h"
#include "tests/support/installation.h"
#include "tests/support/test_files.h"
#include "update/journal.h"

namespace {

using testing_support::Entry;
using testing_support::MakeTree;
using testing_support::SnapshotTree;
using testing_support::TempDir;

using Snapshot = std::map<std::string, std::string>;
using Kind = JournalStep::Kind;

// `relative` with "/" turned into the system's separator.
std::string Native(const std::string& relative) {
  return testing_support::NativeSeparators(relative);
}

// A staging folder as an interrupted update leaves it: the mark, old/ with
// `old` in it, files/ with `staged` in it, and a journal of `steps`.
void LeaveInterruptedUpdate(const std::string& install, const std::vector<Entry>& old,
                            const std::vector<Entry>& staged,
                            const std::vector<JournalStep>& steps) {
  const StagingLayout staging = StagingLayoutFor(install);
  MakeTree(staging.folder,
           {{"StagingFolder.mark", kStagingMarkText}, {"old/", ""}, {"files/", ""}});
  MakeTree(staging.old, old);
  MakeTree(staging.tree, staged);
  JournalWriter writer;
  platform::OsError error;
  ASSERT_TRUE(writer.Write(staging.journal, steps, &error)) << error.Describe();
  writer.Close();
}

// Journals the updater never writes: recovery undoes none of them, and the
// installation, with what the staging folder holds, stays exactly as it is.
TEST(Recovery, AJournalOfChangesNoUpdateMakesIsNotUndone) {
  struct Case {
    const char* what;
    std::vector<JournalStep> steps;
  } cases[] = {
      {"a database moved in from the staging folder's top",
       {{Kind::kMove, "TempUpdate/gone", "data/Sorrelmead.mdb"}}},
      {"a database moved in from old/", {{Kind::kMove, "TempUpdate/old/1", "data/Sorrelmead.mdb"}}},
      {"something moved aside into the staged tree",
       {{Kind::kMove, "data/Sorrelmead.mdb", "TempUpdate/files/x"}}},
      {"a folder made inside the staging folder", {{Kind::kMakeFolder, "", "TempUpdate/new"}}},
      {"a move within the installation", {{Kind::kMove, "data/a", "data/Sorrelmead.mdb"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir install;
    MakeTree(install.path(), {{"data/Sorrelmead.mdb", "the database"}, {"keep.txt", "keep"}});
    std::vector<JournalStep> steps = c.steps;
    for (JournalStep& step : steps) {
      step.from = Native(step.from);
      step.to = Native(step.to);
    }
    LeaveInterruptedUpdate(install.path(), {}, {}, steps);
    const Snapshot before = SnapshotTree(install.path());

    const Recovery recovery = RecoverInterruptedUpdate(install.path());

    EXPECT_EQ(recovery.outcome, Recovery::Outcome::kNotOurs);
    ASSERT_EQ(recovery.failures.size(), 1u);
    EXPECT_NE(recovery.failures[0].detail.find("no update makes"), std::string::npos);
    EXPECT_EQ(SnapshotTree(install.path()), before);
  }
}

// What an update did is undone by moves alone: a folder it made goes into
// old/ with the staging folder, and what it moved aside comes back.
TEST(Recovery, UndoingAnUpdateMovesBackAndFreesOnlyWhatItBrought) {
  TempDir install;
  MakeTree(install.path(), {{"keep.txt", "keep"}, {"new/", ""}, {"new/n.txt", "brought"}});
  LeaveInterruptedUpdate(
      install.path(), {{"1", "old a"}}, {{"new/", ""}},
      {{Kind::kMove, "a.txt", Native("TempUpdate/old/1")},
       {Kind::kMakeFolder, "", "new"},
       {Kind::kMove, Native("TempUpdate/files/new/n.txt"), Native("new/n.txt")}});

  const Recovery recovery = RecoverInterruptedUpdate(install.path());

  EXPECT_EQ(recovery.outcome, Recovery::Outcome::kUndone);
  EXPECT_EQ(SnapshotTree(install.path()), (Snapshot{{"a.txt", "old a"}, {"keep.txt", "keep"}}));
}

// A folder the update made that now holds something else is not the
// update's to take: it stays, and so does the journal.
TEST(Recovery, AMadeFolderThatHoldsSomethingElseStaysWithTheJournal) {
  TempDir install;
  MakeTree(install.path(), {{"new/", ""}, {"new/user.txt", "the user's"}});
  LeaveInterruptedUpdate(install.path(), {}, {}, {{Kind::kMakeFolder, "", "new"}});

  const Recovery recovery = RecoverInterruptedUpdate(install.path());

  EXPECT_EQ(recovery.outcome, Recovery::Outcome::kNotRestored);
  EXPECT_EQ(testing_support::ReadFile(install / "new/user.txt"), "the user's");
  EXPECT_TRUE(testing_support::FileExists(StagingLayoutFor(install.path()).journal));
}

}  // namespace
