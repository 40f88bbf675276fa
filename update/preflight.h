#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "package/staging_layout.h"
#include "platform/os_error.h"
#include "status/update_cause.h"
#include "update/update_plan.h"

// What stands in the way of an update, found before anything changes.
struct PreflightResult {
  // One failure per blocking item, naming it and why.
  std::vector<platform::OsError> blocking;
  // The blocking items counted by why they block.
  BlockedItems blocked;
  // A stop was asked for before every check was made.
  bool stopped = false;

  bool Passed() const { return blocking.empty(); }
};

// Checks, without changing anything, that `plan` can be carried out whole:
// every file it replaces or removes (also inside folders it removes or
// moves aside whole) is neither read-only nor, on Windows, held by another
// program (named where the system can tell); on Windows no other program
// holds a folder that is moved aside whole, or one below it, so that it
// cannot be moved; every folder it writes in may be written and lies on
// the staging folder's volume, so that every change is a rename; and the
// volume has room for the journal and the new folders. `stopRequested`, if
// given, is asked before each item is checked; once it says yes, the checks
// end with `stopped` set.
PreflightResult PreflightUpdate(const UpdatePlan& plan, const StagingLayout& staging,
                                const std::function<bool()>& stopRequested = {});
