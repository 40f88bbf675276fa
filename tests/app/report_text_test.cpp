// The sentences made from an update's report. The worker's tests check the
// ones its runs lead to; these are the rest, whose runs need faults that are
// hard to arrange, with the counts that change their words.

#include "app/report_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The base of the failing reports below: one recorded failure, which reads "update '/q': failed"
// in the detail line, and the cause that selects the summary's sentence.
UpdateReport Failed(UpdateCause cause) {
  UpdateReport report;
  report.Add(platform::MakeTextError("update", "/q", "failed"));
  report.cause = cause;
  return report;
}

// The count of changes not undone shows in the sentence only together with kNotAllUndone, so the
// kUndone cases leave it at 0.
UpdateReport ChangeFailed(FailedChange change, MadeChanges made, size_t notUndone = 0) {
  UpdateReport report = Failed(UpdateCause::kChangeFailed);
  report.failedChange = change;
  report.madeChanges = made;
  report.notUndone = notUndone;
  return report;
}

// The sentences draw on different parts of a refusal: some quote the removal item, some the path
// inside the reason, and the one for a removal through a link quotes both. Cases whose sentence
// needs no item leave it empty.
UpdateReport PlanRefused(PlanCause cause, const platform::OsError& reason,
                         const std::string& item = {}) {
  UpdateReport report = Failed(UpdateCause::kPlanRefused);
  report.planRefusal.cause = cause;
  report.planRefusal.item = item;
  report.planRefusal.reason = reason;
  // Set for each refusal, but only the sentence for kPathTooLong shows it.
  report.planRefusal.longestPath = 259;
  return report;
}

// The required version is fixed at 12, so the sentences can name both codes. Failed(kWrongVersion)
// on its own sets neither code and gets the general sentence instead.
UpdateReport WrongVersion(uint16_t found, bool upToDate) {
  UpdateReport report = Failed(UpdateCause::kWrongVersion);
  report.foundVersion = found;
  report.requiredVersion = 12;
  report.alreadyUpToDate = upToDate;
  return report;
}

// The caller's function fills in only the kinds of blocking item its case is about; the others
// keep their defaults and stay out of the sentence.
UpdateReport Blocked(std::function<void(BlockedItems*)> set) {
  UpdateReport report = Failed(UpdateCause::kBlocked);
  set(&report.blocked);
  return report;
}

// Summaries are compared whole, so punctuation, the singular or plural and the closing "nothing
// was changed" are all part of what is tested.
TEST(ReportText, EachEndOfAnUpdateHasItsSentence) {
  using platform::MakeTextError;
  struct Case {
    UpdateReport report;
    std::string summary;
  };
  // A found version of 0xffff means that the folder holds no installation, so the sentence names
  // no code. The up-to-date flag outweighs the codes: 13 against 12 then gives a plain statement
  // without "Update failed". For a damaged removal list the sentence is built from the reason
  // alone, its place followed by its text.
  const Case cases[] = {
      {UpdateReport(), ""},
      {ChangeFailed(FailedChange::kInstallFile, MadeChanges::kUndone),
       "Update failed: a file could not be installed; the installation was restored to what it "
       "was"},
      {ChangeFailed(FailedChange::kMoveAside, MadeChanges::kNotAllUndone, 1),
       "Update failed: an old item could not be moved aside, and 1 change could not be undone"},
      {ChangeFailed(FailedChange::kCreateFolder, MadeChanges::kNotAllUndone, 3),
       "Update failed: a folder could not be created, and 3 changes could not be undone"},
      {ChangeFailed(FailedChange::kMakeDurable, MadeChanges::kUndone),
       "Update failed: the changes could not be written to the disk; the installation was "
       "restored to what it was"},
      {[] {
         // A stop by the user reads "cancelled" rather than "failed", but it reports changes that
         // stayed in the same way as a failed change does.
         UpdateReport report = Failed(UpdateCause::kStopped);
         report.madeChanges = MadeChanges::kNotAllUndone;
         report.notUndone = 2;
         return report;
       }(),
       "Update cancelled, and 2 changes could not be undone"},
      {[] {
         // For this cause the same count means items of the earlier update still to be restored,
         // not changes made by this one, so 1 gives "1 item is left to restore".
         UpdateReport report = Failed(UpdateCause::kEarlierNotRestored);
         report.notUndone = 1;
         return report;
       }(),
       "Update failed: an interrupted earlier update could not be undone; 1 item is left to "
       "restore"},
      {Failed(UpdateCause::kEarlierNotCleared),
       "Update failed: what an interrupted earlier update left could not be removed; nothing "
       "was changed"},
      {Failed(UpdateCause::kLockFailed),
       "Update failed: the installation could not be locked; nothing was changed"},
      {Failed(UpdateCause::kWrongVersion),
       "Update failed: the installation is not of the version this update needs; nothing was "
       "changed"},
      {WrongVersion(13, false),
       "Update failed: the installation is of version code 13; this update is for version code "
       "12; nothing was changed"},
      {WrongVersion(0xffff, false),
       "Update failed: the folder is no longer a Quillmar installation; nothing was changed"},
      {WrongVersion(13, true), "This installation is already up to date."},
      {Failed(UpdateCause::kJournalNotWritten),
       "Update failed: the update's journal could not be written; nothing was changed"},
      {Failed(UpdateCause::kWorkerNotStarted), "Update failed: the update could not be started"},
      {Blocked([](BlockedItems* b) {
         // Each kind is set at once, which fixes their order in the sentence; the lack of room
         // comes last and has no count.
         b->inUse = 2;
         b->readOnly = 1;
         b->notWritable = 1;
         b->otherVolume = 2;
         b->unreadable = 1;
         b->lacksRoom = true;
       }),
       "Update failed: 2 files are in use by another program, 1 file is read-only, 1 folder "
       "cannot be written, 2 items lie on another volume, 1 item could not be checked, the "
       "volume lacks room; nothing was changed"},
      {Blocked([](BlockedItems* b) {
         // The four kinds set here take the other number from the case above, so both "1 file is"
         // and "3 files are" are covered. Files in use and the lack of room are not set and must
         // not be mentioned.
         b->readOnly = 3;
         b->notWritable = 2;
         b->otherVolume = 1;
         b->unreadable = 4;
       }),
       "Update failed: 3 files are read-only, 2 folders cannot be written, 1 item lies on "
       "another volume, 4 items could not be checked; nothing was changed"},
      {PlanRefused(PlanCause::kRemovalListDamaged,
                   platform::MakeFaultAt("removal item '/../x'", "leaves the installation")),
       "Update failed: the removal item '/../x' leaves the installation; nothing was changed"},
      {PlanRefused(PlanCause::kRemovalNamesStagingFolder,
                   MakeTextError("plan", "/q/TEMPUP~1", "names the staging folder"), "/TEMPUP~1/*"),
       "Update failed: the removal item '/TEMPUP~1/*' names the staging folder; nothing was "
       "changed"},
      {PlanRefused(PlanCause::kRemovalThroughLink, MakeTextError("plan", "/q/ext", "a link"),
                   "/ext/a"),
       "Update failed: the removal item '/ext/a' passes through '/q/ext', which is a link; the "
       "update does not follow links; nothing was changed"},
      {PlanRefused(PlanCause::kPathTooLong, MakeTextError("plan", "/q/long", "too long")),
       "Update failed: the path '/q/long' is longer than the 259 characters the system allows; "
       "nothing was changed"},
      {PlanRefused(PlanCause::kTwoEntriesInOnePlace, MakeTextError("plan", "/q/x", "twice")),
       "Update failed: two entries of the package land at '/q/x'; nothing was changed"},
      {PlanRefused(PlanCause::kReachesStagingFolder, MakeTextError("plan", "/q/TempUpdate", "")),
       "Update failed: the package reaches into the staging folder; nothing was changed"},
      {PlanRefused(PlanCause::kWritesThroughLink, MakeTextError("plan", "/q/ext", "a link")),
       "Update failed: '/q/ext' is a link; the update does not write through links; nothing was "
       "changed"},
      {PlanRefused(PlanCause::kFileWhereFolderGoes, MakeTextError("plan", "/q/A", "a file")),
       "Update failed: a file stands where the package needs the folder '/q/A'; nothing was "
       "changed"},
      {PlanRefused(PlanCause::kFolderWhereFileGoes, MakeTextError("plan", "/q/f", "a folder")),
       "Update failed: a folder stands where the package puts the file '/q/f'; nothing was "
       "changed"},
      {PlanRefused(PlanCause::kSystemFailed, platform::MakeOsError("list folder", "/q/S", 13)),
       "Update failed: list folder '/q/S' failed; nothing was changed"},
      {[] {
         // Built without Failed, because a dry run that succeeds has no failure and no cause to
         // report.
         UpdateReport report;
         report.dryRun = true;
         // The counts come from the plan's entries: one added, none replaced and one removed give
         // "add 1 file, replace 0 and remove 1 item". A removed folder counts as a single item.
         report.plan = {{FileChange::kRemoved, "/q/old", 0, PlannedChange::Kind::kFolder},
                        {FileChange::kAdded, "/q/new", 5, PlannedChange::Kind::kFile}};
         return report;
       }(),
       "Dry run: the update would add 1 file, replace 0 and remove 1 item; nothing was changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    EXPECT_EQ(SummaryText(c.report), c.summary);
  }
}

// A folder refused before the update starts: both version codes, or that
// it already holds this update.
TEST(ReportText, AFolderOfAnotherVersionIsRefusedWithBothCodes) {
  // The text is a tail to be put straight behind the folder's name, which is why it begins with a
  // space or a colon.
  EXPECT_EQ(VersionRefusalText(13, 12, false),
            " is a Quillmar installation of version code 13; this update is for version code 12.");
  EXPECT_EQ(VersionRefusalText(0xffff, 12, false), " is not a Quillmar installation.");
  // The codes are the same as in the first check; the flag alone changes the sentence.
  EXPECT_EQ(VersionRefusalText(13, 12, true), ": This installation is already up to date.");
}

// The one line of detail a failure shows below its summary: the first
// failure, and how many more the log holds; none for a success.
TEST(ReportText, TheFirstFailureIsNamedWithHowManyFollow) {
  UpdateReport blocked = Blocked([](BlockedItems* b) { b->readOnly = 2; });
  // Blocked has already recorded one failure, so this is the second. The detail line must still
  // name the first and count this one as "1 more".
  blocked.Add(platform::MakeTextError("replace", "/q/b", "read-only"));
  EXPECT_EQ(FirstFailureText(blocked), "First blocking item: update '/q': failed (and 1 more)");
  // With a single failure nothing is said of more, and a cause other than blocking items begins
  // with "Stopped at".
  EXPECT_EQ(FirstFailureText(Failed(UpdateCause::kLockFailed)), "Stopped at: update '/q': failed");
  EXPECT_EQ(FirstFailureText(UpdateReport()), "");
  // This report does hold a failure, recorded by Failed, yet it gives no detail line, because an
  // installation that is up to date is not shown as a failure.
  EXPECT_EQ(FirstFailureText(WrongVersion(13, true)), "");
}

}  // namespace
