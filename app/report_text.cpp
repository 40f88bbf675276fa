/*
 * Turns the values of an update report into the sentences shown to the user. SummaryText is the
 * main path: it picks by cause, takes the reason from CauseText, which hands detailed causes to a
 * helper of their own, and lets MadeChangesText add what became of the installation. The helpers
 * return fragments without a closing full stop, so that they can be joined. The other public
 * functions word a recovery, a version refusal, the first failure and a package message. Nothing
 * is stored between calls; each text depends on its arguments alone.
 */
#include "app/report_text.h"

#include <cstddef>

#include "package/staging_layout.h"

namespace {

// These pieces are joined without anything added between them. The prefix therefore ends in a
// space, and the two endings about the installation bring their own semicolon.
constexpr char kFailed[] = "Update failed: ";
constexpr char kCancelled[] = "Update cancelled";
constexpr char kNothingChanged[] = "; nothing was changed";
constexpr char kRestored[] = "; the installation was restored to what it was";
constexpr char kUpToDate[] = "This installation is already up to date.";
// The validator's answer for a folder that is no installation.
constexpr uint16_t kNotAnInstallation = 0xffff;

std::string VersionCodes(uint16_t found, uint16_t required) {
  return "version code " + std::to_string(found) + "; this update is for version code " +
         std::to_string(required);
}

// Zero takes the plural form, as in "0 files". The caller may put a verb into both forms, as in
// "file is" and "files are", to keep it in agreement with the number.
std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// "2 files are in use by another program, 1 file is read-only"
std::string BlockedText(const BlockedItems& blocked) {
  std::string text;
  // The separator goes in front of every part but the first, so the kinds that are skipped leave
  // no stray comma.
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (blocked.inUse > 0)
    add(Counted(blocked.inUse, "file is", "files are") + " in use by another program");
  if (blocked.readOnly > 0)
    add(Counted(blocked.readOnly, "file is", "files are") + " read-only");
  if (blocked.notWritable > 0)
    add(Counted(blocked.notWritable, "folder", "folders") + " cannot be written");
  if (blocked.otherVolume > 0)
    add(Counted(blocked.otherVolume, "item lies", "items lie") + " on another volume");
  if (blocked.unreadable > 0)
    add(Counted(blocked.unreadable, "item", "items") + " could not be checked");
  // The room is a yes-or-no matter, so it has no count. It comes last, after the kinds of item.
  if (blocked.lacksRoom)
    add("the volume lacks room");
  return text;
}

// Words the one reason a plan was refused. The meaning of reason.path depends on the cause: it may
// be the removal list, a link on the way or the place where an entry would land. The item is named
// only for causes that concern a removal.
std::string PlanText(const PlanRefusal& refusal) {
  const std::string& path = refusal.reason.path;
  const std::string item = "the removal item '" + refusal.item + "'";
  switch (refusal.cause) {
    case PlanCause::kNone:
      break;
    // Here the path stands unquoted, as the subject of the sentence that the detail completes.
    case PlanCause::kRemovalListDamaged:
      // The fault names its item: "the removal item '/../x' leaves the
      // installation".
      return "the " + path + " " + refusal.reason.detail;
    case PlanCause::kRemovalNamesStagingFolder:
      return item + " names the staging folder";
    case PlanCause::kRemovalThroughLink:
      return item + " passes through " + Quoted(path) +
             ", which is a link; the update does not follow links";
    // The limit comes with the refusal, so the text gives the number that the plan was held to.
    case PlanCause::kPathTooLong:
      return "the path " + Quoted(path) + " is longer than the " +
             std::to_string(refusal.longestPath) + " characters the system allows";
    case PlanCause::kTwoEntriesInOnePlace:
      return "two entries of the package land at " + Quoted(path);
    case PlanCause::kReachesStagingFolder:
      return "the package reaches into the staging folder";
    case PlanCause::kWritesThroughLink:
      return Quoted(path) + " is a link; the update does not write through links";
    case PlanCause::kFileWhereFolderGoes:
      return "a file stands where the package needs the folder " + Quoted(path);
    case PlanCause::kFolderWhereFileGoes:
      return "a folder stands where the package puts the file " + Quoted(path);
    case PlanCause::kSystemFailed:
      return refusal.reason.operation + " " + Quoted(path) + " failed";
    case PlanCause::kStopped:
      return "the update was stopped";
  }
  return "no plan could be made";
}

// Why the staging folder's place was not trusted, and what to do about it.
std::string StagingRefusalText(const StagingRefusal& refusal) {
  // This ending is shared by the doubts that moving the folder away settles. The journal cases
  // word their own, because there the installation has to be checked before the folder is moved.
  const std::string move =
      "move " + Quoted(refusal.folder) + " out of the installation and run the update again";
  switch (refusal.doubt) {
    // Both values leave the switch for the general sentence at the end, which names the folder by
    // kStagingFolderName and needs no path from the refusal.
    case StagingDoubt::kNone:
    case StagingDoubt::kNotOurs:
      break;
    case StagingDoubt::kOtherOwner:
      return Quoted(refusal.path) +
             " belongs to another user, so it cannot be taken for this updater's; if an update "
             "that user ran was interrupted, let them run it again; otherwise " +
             move;
    case StagingDoubt::kOthersMayWrite:
      return "other users may change " + Quoted(refusal.path) +
             ", so it cannot be taken for this updater's; " + move;
    case StagingDoubt::kNotRegular:
      return Quoted(refusal.path) + " is not a regular file, so the folder is not an updater's; " +
             move;
    case StagingDoubt::kJournalLeaves:
      return "the journal " + Quoted(refusal.path) +
             " records changes outside the installation, which no updater writes; check the "
             "installation, then move " +
             Quoted(refusal.folder) + " out of it and run the update again";
    case StagingDoubt::kJournalNotUpdaters:
      return "the journal " + Quoted(refusal.path) +
             " records changes that no update makes, so nothing was undone; check the "
             "installation, then move " +
             Quoted(refusal.folder) + " out of it and run the update again";
  }
  return std::string("a folder named ") + kStagingFolderName +
         " that the updater did not make is in the installation";
}

// " (process 4711, quillmar-updater)": who holds the installation's lock,
// where the system told.
std::string HolderText(const UpdateReport& report) {
  // A holder of 0 means that none is known, and the caller's sentence then ends without brackets.
  // A known process without a name gives " (process 4711)".
  if (report.lockHolder == 0)
    return std::string();
  return " (process " + std::to_string(report.lockHolder) +
         (report.lockHolderName.empty() ? "" : ", " + report.lockHolderName) + ")";
}

// Why the system would not let the package be staged.
std::string SystemRefusalText(const UpdateReport& report) {
  switch (report.systemRefusal) {
    case SystemRefusal::kNone:
      break;
    case SystemRefusal::kVolumeFull:
      return "the volume is full";
    case SystemRefusal::kReadOnlyVolume:
      return "the installation is on a read-only file system";
    case SystemRefusal::kNotPermitted:
      // The most recent failure supplies the path, whereas FirstFailureText reports the oldest.
      // The check for an empty list must stay, since back() on an empty vector is undefined;
      // without a failure the general sentence below is used.
      if (!report.failures.empty())
        return "the system does not let the updater change " + Quoted(report.failures.back().path);
      break;
  }
  return "the system does not let the updater change the installation";
}

std::string ChangeText(FailedChange change) {
  switch (change) {
    case FailedChange::kInstallFile:
      return "a file could not be installed";
    case FailedChange::kMoveAside:
      return "an old item could not be moved aside";
    case FailedChange::kCreateFolder:
      return "a folder could not be created";
    // These three share the sentence about the disk below, so a value that names no particular
    // change still gives a complete text.
    case FailedChange::kNone:
    case FailedChange::kWriteJournal:
    case FailedChange::kMakeDurable:
      break;
  }
  return "the changes could not be written to the disk";
}

// Why an update ended that had changed nothing.
std::string CauseText(const UpdateReport& report) {
  switch (report.cause) {
    case UpdateCause::kFolderMissing:
      return "the installation folder cannot be found";
    case UpdateCause::kFileSystemRoot:
      return "the installation folder is the root of a file system";
    case UpdateCause::kAnotherUpdateRunning:
      return "another update is running on this installation" + HolderText(report);
    case UpdateCause::kLockFailed:
      return "the installation could not be locked";
    case UpdateCause::kStagingFolderNotOurs:
      return StagingRefusalText(report.stagingRefusal);
    case UpdateCause::kEarlierNotCleared:
      return "what an interrupted earlier update left could not be removed";
    case UpdateCause::kWrongVersion:
      // A required version of 0 means there is no number to show, so no codes are given.
      if (report.requiredVersion == 0)
        return "the installation is not of the version this update needs";
      // This must be tested before the codes are written out: 0xffff is a marker, and VersionCodes
      // would print it as version code 65535.
      if (report.foundVersion == kNotAnInstallation)
        return "the folder is no longer a Quillmar installation";
      return "the installation is of " + VersionCodes(report.foundVersion, report.requiredVersion);
    case UpdateCause::kPackageDamaged:
      return "the update package is damaged";
    case UpdateCause::kPackageNotUnpacked:
      return "the update package could not be unpacked";
    case UpdateCause::kStagingRefusedBySystem:
      return SystemRefusalText(report);
    case UpdateCause::kPlanRefused:
      return PlanText(report.planRefusal);
    case UpdateCause::kBlocked:
      return BlockedText(report.blocked);
    case UpdateCause::kJournalNotWritten:
      return "the update's journal could not be written";
    case UpdateCause::kChangeFailed:
      return ChangeText(report.failedChange);
    // SummaryText answers these four itself and does not pass them on. They are listed so that the
    // switch covers them without a default, which lets a compiler that checks enum switches point
    // out a newly added cause.
    case UpdateCause::kNone:
    case UpdateCause::kEarlierNotRestored:
    case UpdateCause::kStopped:
    case UpdateCause::kWorkerNotStarted:
      break;
  }
  return "the update did not finish";
}

// What became of the installation, after the cause.
std::string MadeChangesText(const UpdateReport& report) {
  // Each ending starts with its own punctuation, because it is appended straight to the cause.
  // With notUndone at 1 the result is ", and 1 change could not be undone".
  switch (report.madeChanges) {
    case MadeChanges::kNone:
      break;
    case MadeChanges::kUndone:
      return kRestored;
    case MadeChanges::kNotAllUndone:
      return ", and " + Counted(report.notUndone, "change", "changes") + " could not be undone";
  }
  return kNothingChanged;
}

// Counts the plan by kind in one pass; a comparison yields 1 or 0, so a change adds to at most one
// of the sums. The replaced count has no noun, as it leans on the files named before it.
std::string DryRunText(const UpdateReport& report) {
  size_t added = 0;
  size_t replaced = 0;
  size_t removed = 0;
  for (const PlannedChange& change : report.plan) {
    added += change.change == FileChange::kAdded ? 1 : 0;
    replaced += change.change == FileChange::kReplaced ? 1 : 0;
    removed += change.change == FileChange::kRemoved ? 1 : 0;
  }
  return "Dry run: the update would add " + Counted(added, "file", "files") + ", replace " +
         std::to_string(replaced) + " and remove " + Counted(removed, "item", "items") +
         kNothingChanged;
}

}  // namespace

// An empty result stands for success outside a dry run, so a caller can test for it. A stopped
// update is worded as cancelled rather than failed, but still says what became of the
// installation.
std::string SummaryText(const UpdateReport& report) {
  switch (report.cause) {
    case UpdateCause::kNone:
      return report.dryRun ? DryRunText(report) : std::string();
    case UpdateCause::kEarlierNotRestored:
      // MadeChangesText is left out here, since the sentence already tells what is still to be
      // restored. With notUndone at 2 it ends in "2 items are left to restore".
      return std::string(kFailed) + "an interrupted earlier update could not be undone; " +
             Counted(report.notUndone, "item is", "items are") + " left to restore";
    case UpdateCause::kWorkerNotStarted:
      return std::string(kFailed) + "the update could not be started";
    case UpdateCause::kStopped:
      return kCancelled + MadeChangesText(report);
    case UpdateCause::kWrongVersion:
      // The flag is looked at before the versions, and the sentence then stands alone, without the
      // failure prefix or an ending.
      if (report.alreadyUpToDate)
        return kUpToDate;
      return kFailed + CauseText(report) + MadeChangesText(report);
    default:
      return kFailed + CauseText(report) + MadeChangesText(report);
  }
}

// Takes the bare value rather than a report, so that a recovery can be worded where no report is
// at hand.
std::string EarlierUpdateText(EarlierUpdate earlier) {
  switch (earlier) {
    case EarlierUpdate::kNone:
      break;
    case EarlierUpdate::kUndone:
      return "An interrupted earlier update was undone first.";
    case EarlierUpdate::kCompleted:
      return "An interrupted earlier update was completed first.";
  }
  return std::string();
}

std::string RecoveryText(const UpdateReport& report) {
  return EarlierUpdateText(report.recovery);
}

// The result is appended to a path, hence the leading space or colon. The order matters: an
// up-to-date folder is reported as such whatever its code, and the marker 0xffff is caught before
// it could be printed as a number.
std::string VersionRefusalText(uint16_t found, uint16_t required, bool alreadyUpToDate) {
  if (alreadyUpToDate)
    return std::string(": ") + kUpToDate;
  if (found == kNotAnInstallation)
    return " is not a Quillmar installation.";
  return " is a Quillmar installation of " + VersionCodes(found, required) + ".";
}

std::string FirstFailureText(const UpdateReport& report) {
  if (report.Succeeded() || report.failures.empty() || report.alreadyUpToDate)
    return std::string();
  // The list is known to hold at least one entry here, so the subtraction cannot wrap. Three
  // failures give the first one's description followed by " (and 2 more)".
  const size_t more = report.failures.size() - 1;
  return (report.cause == UpdateCause::kBlocked ? "First blocking item: " : "Stopped at: ") +
         report.failures.front().Describe() +
         (more > 0 ? " (and " + std::to_string(more) + " more)" : std::string());
}

// These messages stand by themselves, without the prefix SummaryText uses. A value outside the
// enumeration gives an empty text.
std::string PackageMessageText(PackageMessage message) {
  switch (message) {
    case PackageMessage::kWrongEntry:
      return "Error in extracting Files";
    case PackageMessage::kBadMagic:
      return "Error in extracting Files 2";
  }
  return std::string();
}
