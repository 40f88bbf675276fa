#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "package/staging_layout.h"
#include "platform/os_error.h"
#include "update/update_plan.h"

// What stands in the way of an update, found before anything changes.
struct PreflightResult {
  // One failure per blocking item, naming it and why.
  std::vector<platform::OsError> blocking;
  size_t inUse = 0;
  size_t readOnly = 0;
  size_t notWritable = 0;
  size_t otherVolume = 0;
  size_t unreadable = 0;
  bool lacksRoom = false;

  bool Passed() const { return blocking.empty(); }
  // "2 files are in use by another program, 1 file is read-only"
  std::string Cause() const;
};

// Checks, without changing anything, that `plan` can be carried out whole:
// every file it replaces or removes (also inside folders it removes) is
// neither read-only nor, on Windows, held by another program (named where
// the system can tell); every folder it writes in may be written and lies on
// the staging folder's volume, so that every change is a rename; and the
// volume has room for the journal and the new folders.
PreflightResult PreflightUpdate(const UpdatePlan& plan, const StagingLayout& staging);
