#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Drive types with the numbers Windows gives them.
enum class DriveType {
  kUnknown = 0,
  kNoRootDir = 1,
  kRemovable = 2,
  kFixed = 3,
  kRemote = 4,
  kCdrom = 5,
  kRamdisk = 6,
};

struct Drive {
  // What stands for the drive letter in paths, without a trailing separator:
  // "C:" on Windows; on Linux the mount point, "" for the root file system
  // and "/mnt/data" for others, so that root + separator + relative path is
  // always a real path.
  std::string root;
  DriveType type = DriveType::kUnknown;
};

// Windows: every drive letter present, in letter order, with its type.
// Linux: the mounted file systems from the mount table, in its order; local
// disk file systems (the root file system always among them) are kFixed,
// network ones kRemote, removable media kRemovable, tmpfs kRamdisk, and
// pseudo file systems (proc, sysfs, cgroup, devtmpfs, ...) are left out.
std::vector<Drive> ListDrives();

// Linux: every mount point of the mount table, pseudo file systems included,
// so that a walk can stay on one file system. Windows: empty.
std::vector<std::string> ListMountPoints();

// Tests replace the drive list (and with it the mount points); nullopt
// restores the system's.
void SetDrivesForTesting(std::optional<std::vector<Drive>> drives);

}  // namespace platform
