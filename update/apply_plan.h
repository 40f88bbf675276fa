#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "package/staging_layout.h"
#include "platform/os_error.h"
#include "status/update_cause.h"
#include "update/journal.h"
#include "update/update_plan.h"

// How carrying a plan out ended.
enum class Applied {
  // Every change was made and made durable, and the journal says so.
  kComplete,
  // Nothing was changed: the journal could not be written (a full disk).
  kNothingChanged,
  // A change failed, or a stop was asked for, and every change made before
  // it was undone: the installation is exactly as it was.
  kRestored,
  // As kRestored, but not every change could be undone. The journal stays
  // in the staging folder, so that the next updater tries again.
  kNotRestored,
};

struct ApplyResult {
  Applied applied = Applied::kComplete;
  // What stopped the update, then every change that could not be undone.
  std::vector<platform::OsError> failures;
  // The kind of change whose failure stopped the update; kNone when it was
  // complete or stopped at a request.
  FailedChange failedChange = FailedChange::kNone;
  // The update ended because a stop was asked for.
  bool stopped = false;
  // The changes the plan took.
  size_t steps = 0;
};

// Called after each change with the changes made and the changes in all.
using ApplyProgress = std::function<void(uint64_t done, uint64_t total)>;

// Asked before each change; true stops the update, which is then undone.
using StopRequest = std::function<bool()>;

// Called while the changes made are undone, after each, with the changes
// undone and the changes to undo in all.
using UndoProgress = std::function<void(uint64_t undone, uint64_t total)>;

// The changes that carry `plan` out, in order, with paths relative to the
// installation: each removal moves its item into the staging folder's old/
// (a folder with everything in it, a link as the link); each folder is made,
// or moved in whole from the staged tree, the installed folder it replaces
// (if it replaces one) moved into old/ first; each file moves in from the
// staged tree, the file or link in its place moved into old/ first. Files
// that come with a folder moved in whole take no change of their own.
std::vector<JournalStep> JournalStepsFor(const UpdatePlan& plan);

// Carries `plan` out, all or nothing. The changes are written to the
// journal, which is made durable, before the first of them; each change is a
// rename inside the installation's volume, made relative to open folders
// that never lead through a link (see ConfinedFolder), and never replaces
// anything. Once all are made, they and the files they brought are made
// durable, and then the journal's commit record. A failure at any point
// before the commit undoes what was done, in reverse order. The staging
// folder must hold the staged tree and the mark (see MakeMarkedStagingFolder),
// and no journal. `undoProgress` is told how far an undoing has come.
ApplyResult ApplyUpdatePlan(const UpdatePlan& plan, const StagingLayout& staging,
                            const ApplyProgress& progress = {}, const StopRequest& stop = {},
                            const UndoProgress& undoProgress = {});
