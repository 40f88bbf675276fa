#pragma once

#include <cstddef>
#include <string>

#include "platform/os_error.h"

// Why an update ended as it did, as values: the steps of the update return
// them and the report carries them, and the front ends make the sentences
// that people read from them. Nothing decides on the wording of a message.

// Why an update ended without updating the installation.
enum class UpdateCause {
  // It did not end early: it updated the installation, or, as a dry run,
  // proved its plan.
  kNone,
  // The installation folder is not there, or is not a folder.
  kFolderMissing,
  // The installation folder is the root of a file system.
  kFileSystemRoot,
  // Another updater holds the installation's lock.
  kAnotherUpdateRunning,
  // The installation's lock could not be taken.
  kLockFailed,
  // What stands where the updater puts its staging folder is not known to
  // be an updater's, with the same rights as this one; `stagingRefusal`
  // says why.
  kStagingFolderNotOurs,
  // An interrupted earlier update could not be undone wholly; `notUndone`
  // counts what is left to restore.
  kEarlierNotRestored,
  // What an interrupted earlier update left could not be read or removed.
  kEarlierNotCleared,
  // The folder is not an installation of the version the update needs.
  kWrongVersion,
  // The package is damaged.
  kPackageDamaged,
  // The package could not be unpacked into the staging folder.
  kPackageNotUnpacked,
  // The system would not let the updater write in the installation, to
  // lock it or to stage the package there: `systemRefusal` says why, the
  // report's last failure where.
  kStagingRefusedBySystem,
  // No plan could be made; `planRefusal` says why.
  kPlanRefused,
  // Items of the installation stand in the way; `blocked` counts them.
  kBlocked,
  // The update's journal could not be written, so nothing was changed.
  kJournalNotWritten,
  // A change of the installation failed; `failedChange` says which kind.
  kChangeFailed,
  // A stop was asked for.
  kStopped,
  // The update's worker could not be started.
  kWorkerNotStarted,
};

// Why the system would not let the package be staged.
enum class SystemRefusal {
  kNone,
  kVolumeFull,
  kReadOnlyVolume,
  // The system refuses to change a folder (no right to it, or a folder
  // marked unchangeable).
  kNotPermitted,
};

// Why what stands in the staging folder's place is not taken for an
// updater's own.
enum class StagingDoubt {
  kNone,
  // A file, a link or a folder with content but without the whole mark.
  kNotOurs,
  // `path` belongs to another user.
  kOtherOwner,
  // Other users may change `path`.
  kOthersMayWrite,
  // `path`, the mark or the journal, is not a regular file.
  kNotRegular,
  // The journal records changes outside the installation, which no updater
  // writes.
  kJournalLeaves,
  // The journal records changes of a kind no updater makes (for example an
  // entry of the installation moved into the staging folder's tree).
  kJournalNotUpdaters,
};

struct StagingRefusal {
  StagingDoubt doubt = StagingDoubt::kNone;
  // The staging folder.
  std::string folder;
  // What was refused: the folder, its mark or its journal.
  std::string path;
};

// The kind of change of the installation that failed.
enum class FailedChange {
  kNone,
  // The journal and the folder for the old versions could not be written
  // before the first change.
  kWriteJournal,
  // A new file or folder could not be moved into its place.
  kInstallFile,
  // An old item could not be moved aside into the staging folder.
  kMoveAside,
  // A new folder could not be made.
  kCreateFolder,
  // The changes, or the journal's record that they are complete, could not
  // be made durable.
  kMakeDurable,
};

// What became of the changes an update had made when it ended.
enum class MadeChanges {
  // It had made none.
  kNone,
  // Every change it made was undone: the installation is as it was.
  kUndone,
  // Not every change could be undone; `notUndone` counts those left.
  kNotAllUndone,
};

// What the update did about an update that an earlier run left interrupted.
enum class EarlierUpdate {
  // There was none.
  kNone,
  // It was undone.
  kUndone,
  // It had made every change; what it left was cleared away.
  kCompleted,
};

// Why no plan could be made for an update.
enum class PlanCause {
  kNone,
  // The removal list cannot be read; `reason` is its fault, at the item.
  kRemovalListDamaged,
  // A removal item (`item`) names the staging folder.
  kRemovalNamesStagingFolder,
  // A removal item (`item`) passes through the link at `reason.path`.
  kRemovalThroughLink,
  // The path `reason.path` is longer than `longestPath`.
  kPathTooLong,
  // Two entries of the package land at `reason.path`.
  kTwoEntriesInOnePlace,
  // The package reaches into the staging folder.
  kReachesStagingFolder,
  // The package would write through the link at `reason.path`.
  kWritesThroughLink,
  // A file stands where the package needs the folder `reason.path`.
  kFileWhereFolderGoes,
  // A folder stands where the package puts the file `reason.path`.
  kFolderWhereFileGoes,
  // The system failed: `reason` is its failure.
  kSystemFailed,
  // A stop was asked for while the plan was being made.
  kStopped,
};

struct PlanRefusal {
  PlanCause cause = PlanCause::kNone;
  // The removal-list item that the refusal is about, where it is about one.
  std::string item;
  // The longest path the system takes, for kPathTooLong.
  size_t longestPath = 0;
  // What was refused, and where; the system's failure for kSystemFailed.
  platform::OsError reason;

  // The package asks for something no installation allows (a removal item
  // that leaves it, two files for one place); otherwise the installation as
  // it is, or the system, stands in the way (a link on the way, a file where
  // a folder must go, a folder that cannot be listed).
  bool PackageFault() const {
    switch (cause) {
      case PlanCause::kRemovalListDamaged:
      case PlanCause::kRemovalNamesStagingFolder:
      case PlanCause::kTwoEntriesInOnePlace:
      case PlanCause::kReachesStagingFolder:
        return true;
      default:
        return false;
    }
  }
};

// The items that stand in the way of an update, by why they do.
struct BlockedItems {
  size_t inUse = 0;
  size_t readOnly = 0;
  size_t notWritable = 0;
  size_t otherVolume = 0;
  size_t unreadable = 0;
  bool lacksRoom = false;
};
