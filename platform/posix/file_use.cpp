#include "platform/file_use.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

// Linux lets a file that is open be renamed or removed, and the file was
// found when the plan was made: nothing is asked of the system, which would
// cost a look-up of the whole path for every file of an update.
FileUse ProbeFileUse(const std::string& /*path*/, int /*retries*/) {
  return FileUse::kFree;
}

FileUse ProbeFolderMove(const std::string& /*path*/, int /*retries*/) {
  return FileUse::kFree;
}

std::vector<std::string> ProgramsHolding(const std::string& /*path*/) {
  return {};
}

bool CanWriteInFolder(const std::string& folder) {
  // The effective user decides, as it does for the renames themselves; a
  // file system mounted read-only refuses root as well.
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace platform
