#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/os_error.h"
#include "update/update_plan.h"

// What applying a plan did, and one failure (operation, path, OS error) for
// each thing that did not happen.
struct ApplyResult {
  size_t installedFiles = 0;
  size_t filesNotInstalled = 0;
  size_t removalsFailed = 0;
  size_t foldersFailed = 0;
  std::vector<platform::OsError> failures;

  bool Succeeded() const { return failures.empty(); }
};

// Called after each step of the plan with the steps done and the steps in
// all.
using ApplyProgress = std::function<void(uint64_t done, uint64_t total)>;

// Told of each removal and each file of the plan as it is carried out, so
// that a log can name exactly what changed. What fails is not told here; it
// is in the result's failures.
struct ApplyObserver {
  std::function<void(const PlannedRemoval&)> removed;
  std::function<void(const PlannedFile&)> installed;
};

// Carries `plan` out and nothing else: the removals in order (links as
// links, folders with everything in them), then the folders (created, or
// moved in whole from the staging folder), then every file moved in from the
// staging folder (copied where a move is not possible). A file that replaces
// another takes on the other's permissions; a read-only file is never
// replaced, and a link is never written through. A failure is reported for
// what actually failed, and the rest goes on: a folder that cannot be
// created is reported once, and its files as not installed because of it.
ApplyResult ApplyUpdatePlan(const UpdatePlan& plan, const ApplyProgress& progress = {},
                            const ApplyObserver& observer = {});
