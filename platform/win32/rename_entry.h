#pragma once

#include <windows.h>

#include <string>

namespace platform {

// Renames the entry open as `entry` (opened with DELETE access) to the full
// path `to`, replacing nothing: the entry is the one held, whatever its old
// name leads to meanwhile. False (and GetLastError) on failure.
bool RenameEntry(HANDLE entry, const std::string& to);

}  // namespace platform
