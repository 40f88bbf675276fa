/*
 * Identifies the volume a path lies on by its device number, and reports a volume's free space and
 * block size.
 */
#include "platform/volume.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {

bool GetVolumeId(const std::string& path, uint64_t* id) {
  struct stat info;
  // A link counts as itself here, not as its target, which may be on another volume.
  if (::lstat(path.c_str(), &info) != 0)
    return false;
  *id = static_cast<uint64_t>(info.st_dev);
  return true;
}

bool GetVolumeSpace(const std::string& folder, VolumeSpace* space) {
  struct statvfs info;
  if (::statvfs(folder.c_str(), &info) != 0)
    return false;
  // f_bavail counts blocks of f_frsize bytes, not of f_bsize.
  space->freeBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  space->blockBytes = info.f_bsize;
  return true;
}

}  // namespace platform
