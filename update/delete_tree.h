#pragma once

#include <string>
#include <vector>

#include "platform/os_error.h"

// Removes a folder with everything in it (a path ending in separator + "*")
// or one file (any other path of more than three characters). Links and
// junctions met on the way are removed as links, never followed. True if
// everything named is gone (or was never there); what could not be removed
// is added to `failures` if given.
bool DeleteDirectoryTree(const std::string& path,
                         std::vector<platform::OsError>* failures = nullptr);
