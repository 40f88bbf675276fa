#pragma once

#include <string>
#include <vector>

#include "platform/folder_handle.h"
#include "platform/os_error.h"

// Removes the entry `name` of the open folder `parent`: a folder with
// everything in it, a file, or a link (as the link alone, whatever it
// points to). The walk goes through open folders only, each level entered
// without following a link, so that a folder of the tree swapped for a link
// while it is being removed leaves the link's target as it was: the link
// goes, as a link. True if everything named is gone (or was never there);
// what could not be removed is added to `failures` if given, and every
// folder above it stays. `removed`, if given, grows by the number of
// entries removed, for the log.
bool DeleteTreeIn(const platform::FolderHandle& parent, const std::string& name,
                  std::vector<platform::OsError>* failures = nullptr, size_t* removed = nullptr);
