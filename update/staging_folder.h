#pragma once

#include <string>
#include <vector>

#include "package/staging_layout.h"
#include "platform/os_error.h"

// Making, telling and removing the staging folder (see StagingLayout).

// Makes the staging folder, which must not exist, and marks it as the
// updater's own before anything else goes in, the mark and the folder made
// durable; then makes the folder for the staged tree. False, with `error`,
// on failure.
bool MakeMarkedStagingFolder(const StagingLayout& staging, platform::OsError* error);

// True if the staging folder holds the updater's mark. A mark cut short by
// a power cut still counts: nothing was put in the folder before the mark
// was durable.
bool HoldsStagingMark(const StagingLayout& staging);

// Removes the staging folder with everything in it, in an order that a kill
// at any point leaves a folder the next updater still knows for its own: the
// journal first (what is left then holds nothing the installation needs),
// the mark last. Links in it go as links. True if it is gone; otherwise what
// could not be removed is added to `failures` if given.
bool RemoveStagingFolder(const StagingLayout& staging,
                         std::vector<platform::OsError>* failures = nullptr);
