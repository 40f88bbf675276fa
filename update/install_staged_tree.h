#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "package/file_tree.h"
#include "platform/os_error.h"

// The name of the staging folder below the installation folder.
inline constexpr const char kStagingFolderName[] = "TempUpdate";

// Installation folders worked out during one install run, by tree node, so
// that each folder is created (or its bracket tag looked up) once per run
// rather than once for every file that goes into it.
struct TargetFolderCache {
  std::unordered_map<const FileNode*, std::string> ordinary;
  std::unordered_map<const FileNode*, std::string> screens;
};

// What one install run did: how many staged files reached the installation,
// and one failure (operation, target path, OS error) per file that did not.
struct InstallResult {
  size_t installedFiles = 0;
  std::vector<platform::OsError> failures;

  bool Succeeded() const { return failures.empty(); }
};

// Moves every staged file of the sibling chain starting at `firstNode` (and
// everything below it) from the staging folder into `installPath`, replacing
// files that are there unless they are read-only, deletes each staged file
// whether or not it could be installed, and removes staged folders as they
// become empty. Adds progressStep to phaseProgress for every node visited.
// The staging folder must hold the staged tree and nothing else: a staged
// folder that is new to the installation moves in whole, with all it holds.
InstallResult InstallStagedTree(FileNode* firstNode, const std::string& installPath);

// installPath + separator + "TempUpdate" + separator for the root; the
// parent's staged folder + name + separator for any other node. Creates nothing.
std::string StagedDirectoryPath(const FileNode* node, const std::string& installPath);

// The node's folder in the installation (ending in a separator), every level
// created from the top down. A folder named "root" adds no level of its own:
// its contents belong in the folder that holds it. With `cache`, levels already
// made in this run are neither formed nor created again.
std::string EnsureTargetDirectory(const FileNode* node, const std::string& installPath,
                                  TargetFolderCache* cache = nullptr);

// The installation folder for the folder that directly holds a Screens file:
// an existing folder of the installation that begins with the same bracket tag
// ("[12]" of "[12] Old title") wins over the staged name, which is created only
// when no such folder exists. A name beginning with "[" without a "]" has no tag.
std::string ResolveScreensDirectory(const FileNode* node, const std::string& installPath,
                                    TargetFolderCache* cache = nullptr);

// The node's path relative to the staging folder, each level followed by a
// separator; empty for the root.
std::string NodeRelativePath(const FileNode* node);

// Removes the node's staged folder and then those of its ancestors as long as
// they are empty. The staging folder itself is never removed here.
void PruneStagedDirectories(const FileNode* node, const std::string& installPath);
