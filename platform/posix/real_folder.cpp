/*
 * Resolves a path to the folder it finally leads to, and recognizes "/" by comparing device and
 * inode; errno holds the reason for a failure.
 */
#include "platform/real_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

bool ResolveRealFolder(const std::string& path, std::string* resolved) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr)
    return false;
  std::string result(real);
  std::free(real);
  struct stat info;
  if (::stat(result.c_str(), &info) != 0)
    return false;
  if (!S_ISDIR(info.st_mode)) {
    // The stat call succeeded and left no error code, so the reason is set by hand.
    errno = ENOTDIR;
    return false;
  }
  *resolved = result;
  return true;
}

bool IsFileSystemRoot(const std::string& resolved, bool* root) {
  struct stat folder;
  struct stat top;
  if (::stat(resolved.c_str(), &folder) != 0 || ::stat("/", &top) != 0)
    return false;
  *root = folder.st_dev == top.st_dev && folder.st_ino == top.st_ino;
  return true;
}

}  // namespace platform
