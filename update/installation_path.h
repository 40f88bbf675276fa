#pragma once

#include <string>

#include "platform/os_error.h"

// Proves the folder that an update is to work in before anything is done in
// it: `path` must name a folder that exists, and that folder must not be the
// root of a file system, however `path` writes it ("/.", "/tmp/..", a link
// to "/"; "C:\.", "\\?\C:\", a junction to C:\). The text of a path tells
// neither, so the folder is resolved first. On success `resolved` is the
// folder as the system names it, links and "." and ".." levels resolved: the
// update works on that path from then on, so that a link swapped afterwards
// cannot move it. Otherwise `refusal` says why.
enum class PathProof {
  kGood,
  // The path names nothing, or nothing that is a folder.
  kNoFolder,
  kFileSystemRoot,
};
PathProof ProveInstallationPath(const std::string& path, std::string* resolved,
                                platform::OsError* refusal);
