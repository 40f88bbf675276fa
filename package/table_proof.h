#pragma once

#include <cstddef>

#include "package/file_tree.h"
#include "platform/os_error.h"
#include "platform/path.h"

// How deeply a package's folders may nest: no deeper than any path of the
// system could reach (see platform/path.h). The packer, which builds for
// either system, checks against both.
using platform::kDeepestFolder;
using platform::kDeepestFolderOnLinux;
using platform::kDeepestFolderOnWindows;

// Proves that the file-structure table read into `tree` is whole and laid
// out as a package lays it out, so that every later step can trust it:
// - the 8-byte header with a format tag this updater reads (987 for UTF-8
//   names, 986 for the older format's), and as many whole records as
//   it counts, with nothing after them, and no more than kMostTableRecords;
// - every record's id is its index, and its parent, next sibling and first
//   child ids name the records that the tree links there;
// - every folder's contents, and the top level, begin with "." and "..",
//   empty folder records; every other name is one a package can carry (see
//   PackageNameRefusal, or IsBareName for the older format), and no two
//   names of one folder name the same entry on
//   Windows (see EntryKey);
// - nothing is brought to the installation's top level under the staging
//   folder's name (folders named "root" add no level there);
// - folders nest no deeper than `deepestFolder` levels.
// The walk keeps its own stack, so any depth is safe. False, with `fault`
// naming the first fault and where it is ("table record 5 ('A/f'): ..."),
// if any of this does not hold.
bool ProveFileTree(const FileTree& tree, size_t deepestFolder, platform::OsError* fault);
