#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/file_tree.h"
#include "platform/os_error.h"
#include "status/progress.h"

// What one install run did: how many staged files reached the installation,
// and one failure (operation, target path, OS error) per file that did not.
struct InstallResult {
  size_t installedFiles = 0;
  std::vector<platform::OsError> failures;

  bool Succeeded() const { return failures.empty(); }
};

// Moves every staged file of the sibling chain starting at `firstNode` (and
// everything below it) from the staging folder of `installPath` into the
// installation, replacing files that are there unless they are read-only,
// deletes each staged file whether or not it could be installed, and removes
// staged folders as they become empty. The staging folder must hold the
// staged tree and nothing else: a staged folder that is new to the
// installation moves in whole, with all it holds.
//
// A folder named "root" adds no level of its own: its contents belong in the
// folder that holds it. With `screenPathMode` 1, files below the top-level
// "Screens" folder (or "System\Screens") go into an existing folder of the
// installation that begins with the same bracket tag ("[12]" of "[12] Old
// title"), if there is one. Takes one step of `progress`, if given, for every
// node visited.
InstallResult InstallStagedTree(FileNode* firstNode, const std::string& installPath,
                                int32_t screenPathMode, StepProgress* progress = nullptr);
