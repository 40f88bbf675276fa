#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/dir_tree.h"
#include "status/scan_request.h"

// What the exploration of one drive needs.
struct DriveWalk {
  DirTree tree;
  // The drive's root as the platform gives it: "C:", or "" for Linux's "/".
  std::string root;
  // The installation version code the package asks for.
  uint16_t requiredVersion = 0;
  // Folders below the drive's root where another file system is mounted, as
  // relative paths. They are listed as subfolders but never entered: each
  // file system is explored once, as a drive of its own.
  std::vector<std::string> otherMounts;
  // Where the walk reports; never null.
  ScanListener* listener = nullptr;
  // Set when the walk is to end early; null: never.
  const std::atomic<bool>* stop = nullptr;
};

// The mount points among `mountPoints` that lie below `driveRoot` (a drive's
// root as the platform gives it: "" for "/"), as relative paths.
std::vector<std::string> MountPointsBelow(const std::string& driveRoot,
                                          const std::vector<std::string>& mountPoints);

// Lists the folder that `node` stands for (relativePath is
// GetRelativePath(node)), adds its subfolders to the tree, explores each of
// them in turn, then reports the folder itself when it is an installation of
// the required version.
void ExploreDirectory(DriveWalk& walk, NodeIndex node, std::string relativePath);
