#pragma once

#include <string>

namespace platform {

// The folder `path` names, in the system's own final form: symbolic links
// (and on Windows junctions) resolved, "." and ".." levels gone, relative
// paths made absolute, and on Windows the full name of every level. False
// (and LastOsError()) if `path` names nothing, or something that is not a
// folder.
bool ResolveRealFolder(const std::string& path, std::string* resolved);

// Tells in `root` whether the folder `resolved` (as ResolveRealFolder gives
// it) is the root of a file system: on Linux "/" itself, by device and inode,
// so that however it was written it is found (a folder mounted elsewhere is
// not); on Windows the root of its volume ("C:\", a share's root, a volume
// mounted in a folder). False (and LastOsError()) if that cannot be told.
bool IsFileSystemRoot(const std::string& resolved, bool* root);

}  // namespace platform
