#pragma once

#include <string>
#include <vector>

#include "platform/os_error.h"
#include "status/update_cause.h"
#include "update/retired_folder.h"

// What opening an installation found in the staging folder's place, and did
// about it.
struct Recovery {
  enum class Outcome {
    // Nothing there, or nothing that mattered: an empty folder, or what an
    // update left before it changed anything. It is gone now.
    kNothingFound,
    // An interrupted update was undone: the installation is exactly as it
    // was before that update began.
    kUndone,
    // An interrupted update had made and committed every change; what it
    // left behind was cleared away.
    kCompleted,
    // What stands in the staging folder's place is not known to be an
    // updater's with the same rights (`refusal` says why): a folder with
    // content but no mark of ours, a file, a link, a folder another user
    // made or may change, a journal that leaves the installation. It is left
    // as it is; the update cannot go on.
    kNotOurs,
    // An interrupted update could not be undone wholly: `failures` name what
    // is left. The journal stays, so that the next updater tries again.
    kNotRestored,
    // The staging folder could not be read or cleared.
    kFailed,
  };
  Outcome outcome = Outcome::kNothingFound;
  std::vector<platform::OsError> failures;
  // For kNotOurs.
  StagingRefusal refusal;
  // The retired staging folders that earlier updates left, freed first.
  LeftoverFreeing leftovers;
};

// Looks for an update that was interrupted in the installation at
// `installPath` (proven, and locked by the caller) and settles it. First the
// retired staging folders that earlier updates left are freed (see
// FreeRetiredLeftovers); then a journal
// that was committed has its clean-up finished, any other journal is undone
// step by step, last first; then the staging folder is removed. Safe to be
// interrupted itself at any point: the next call takes up where this one
// stopped.
Recovery RecoverInterruptedUpdate(const std::string& installPath);
