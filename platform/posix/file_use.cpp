#include "platform/file_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileUse ProbeFileUse(const std::string& path, int /*retries*/) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? FileUse::kFree : FileUse::kFailed;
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
