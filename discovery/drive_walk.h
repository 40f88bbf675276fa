#pragma once

#include <string>
#include <vector>

#include "discovery/dir_tree.h"

// What the exploration of one drive needs besides the status block.
struct DriveWalk {
  DirTree tree;
  // Folders below the drive's root where another file system is mounted, as
  // relative paths ending in a separator. They are listed as subfolders but
  // never entered: each file system is explored once, as a drive of its own.
  std::vector<std::string> otherMounts;
};

// The mount points among `mountPoints` that lie below `driveRoot` (a drive's
// root as the platform gives it: "" for "/"), as relative paths ending in a
// separator.
std::vector<std::string> MountPointsBelow(const std::string& driveRoot,
                                          const std::vector<std::string>& mountPoints);

// Lists the folder that `node` stands for (relativePath is
// GetRelativePath(node)), adds its subfolders to the tree, explores each of
// them in turn, then records the folder itself when it is an installation of
// the required version. Reads scanRoot and requiredVersion; updates
// currentScanDir, scanCounter, foundInstalls and installCount.
void ExploreDirectory(DriveWalk& walk, NodeIndex node, std::string relativePath);
