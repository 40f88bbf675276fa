#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/confined_folder.h"
#include "platform/os_error.h"
#include "update/journal.h"

// Undoes the first `count` of `steps` in `tree` (the installation), last
// first, each only as far as the disk shows it was made: a move is turned
// back when its target is there and its source is not; a folder that was
// made is moved, while empty, into the staging folder's old/ (as
// "made-N", N the step's number from 1). Nothing is ever deleted: what the
// undoing takes out of the installation stays in the staging folder, which
// is freed with it. Steps that were never made, or were undone before, are
// passed over, so the same steps can be undone again after an interruption
// at any point, as long as nothing has taken a moved entry's source place
// since (the staging folder is kept until the journal is gone). Every step
// that cannot be undone is added to `failures`, with the installation's
// path, and the rest are still undone. True if everything was undone.
// `progress`, if given, is told after each step how many of the `count` have
// been taken back, so that a long undoing can be shown.
bool UndoSteps(platform::ConfinedFolder& tree, const std::vector<JournalStep>& steps, size_t count,
               std::vector<platform::OsError>* failures,
               const std::function<void(size_t undone, size_t count)>& progress = {});
