#pragma once

#include <string>
#include <vector>

#include "platform/os_error.h"
#include "status/update_events.h"
#include "status/update_outcome.h"

// What went wrong in an update, kept by the update worker so that a failed
// update is never shown as a finished one.
struct UpdateReport {
  std::vector<platform::OsError> failures;
  // The one-line text the wizard shows instead of the success text, such as
  // "Update failed: 3 files could not be installed".
  std::string summary;
  // How the run ended. The worker sets it with the report's last failure;
  // it stays kUpdated for an update that succeeded.
  UpdateOutcome outcome = UpdateOutcome::kUpdated;
  // A dry run: the package was staged and proven and the plan made and
  // proven, then nothing was changed. `plan` lists what the update would do.
  bool dryRun = false;
  std::vector<PlannedChange> plan;
  // What the worker did about an update that an earlier run left
  // interrupted, in one line for the user; empty when it found none.
  std::string recovery;

  bool Succeeded() const { return failures.empty(); }
  void Add(platform::OsError failure) { failures.push_back(std::move(failure)); }
  void Clear() {
    failures.clear();
    summary.clear();
    outcome = UpdateOutcome::kUpdated;
    dryRun = false;
    plan.clear();
    recovery.clear();
  }
};
