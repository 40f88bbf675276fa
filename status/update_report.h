#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "status/package_message.h"
#include "status/update_cause.h"
#include "status/update_events.h"
#include "status/update_outcome.h"

// What went wrong in an update, kept by the update worker so that a failed
// update is never shown as a finished one. It holds values only: the front
// ends word them (see app/report_text.h).
struct UpdateReport {
  std::vector<platform::OsError> failures;
  // How the run ended. The worker sets it with the report's last failure;
  // it stays kUpdated for an update that succeeded.
  UpdateOutcome outcome = UpdateOutcome::kUpdated;
  // Why the update ended without updating; kNone for one that did.
  UpdateCause cause = UpdateCause::kNone;
  // For kChangeFailed: the kind of change that failed.
  FailedChange failedChange = FailedChange::kNone;
  // For kPlanRefused: why no plan could be made.
  PlanRefusal planRefusal;
  // For kAnotherUpdateRunning: the process that holds the installation's
  // lock, and its program's name, where the system tells (0 and empty where
  // it does not).
  uint64_t lockHolder = 0;
  std::string lockHolderName;
  // For kStagingRefusedBySystem: why the system refused.
  SystemRefusal systemRefusal = SystemRefusal::kNone;
  // For kStagingFolderNotOurs: what was found and why it is not trusted.
  StagingRefusal stagingRefusal;
  // For kBlocked: what stands in the way.
  BlockedItems blocked;
  // For kChangeFailed and kStopped: what became of the changes made.
  MadeChanges madeChanges = MadeChanges::kNone;
  // The changes that could not be undone (kNotAllUndone), or, for
  // kEarlierNotRestored, the earlier update's items left to restore.
  size_t notUndone = 0;
  // A dry run: the package was staged and proven and the plan made and
  // proven, then nothing was changed. `plan` lists what the update would do.
  bool dryRun = false;
  std::vector<PlannedChange> plan;
  // The removal item that removes the whole installation at `installPath`,
  // if the package's list holds one (see DescribeWholeRemoval).
  std::string wholeRemovalItem;
  std::string wholeRemovalFolder;
  // What the worker did about an update that an earlier run left
  // interrupted.
  EarlierUpdate recovery = EarlierUpdate::kNone;
  // For kWrongVersion: the version code found in the folder (0xffff for a
  // folder that is no installation), the one the update is for, and
  // whether the folder already holds exactly this update's files.
  uint16_t foundVersion = 0;
  uint16_t requiredVersion = 0;
  bool alreadyUpToDate = false;
  // What the package asks to show the user, in order.
  std::vector<PackageMessage> messages;

  bool Succeeded() const { return failures.empty(); }
  void Add(platform::OsError failure) { failures.push_back(std::move(failure)); }
  void Clear() { *this = UpdateReport(); }
};
