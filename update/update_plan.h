#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/file_tree.h"
#include "platform/directory_search.h"
#include "platform/os_error.h"
#include "status/update_cause.h"

// Everything an update will do to the installation, worked out and proven
// before the first change: which items go, which folders appear, and where
// every staged file lands. Every path lies inside the installation and was
// reached without passing through a link, and is kept relative to it
// ("A/a.dll"; a staged file "TempUpdate/files/A/a.dll"): the changes are
// made relative to the open installation folder, and only what is shown to
// people joins a path to the installation's. The plan is plain data, so that
// applying it needs nothing else, and so that it can be shown or kept before
// anything changes.

struct PlannedRemoval {
  enum class Kind {
    kFile,
    // A symbolic link or junction, removed as itself: what it points to
    // belongs to someone else.
    kLink,
    // A folder with everything in it; links inside go as links.
    kFolderTree,
  };
  Kind kind = Kind::kFile;
  std::string path;
  // The removal-list item that asks for it.
  std::string item;
};

struct PlannedFolder {
  std::string target;
  // Set for a folder that comes in whole: its staged folder is moved there,
  // with every file below it. Empty for a folder that is created.
  std::string staged;
  // The folder that comes in whole takes the place of the installed folder
  // at `target`, which is moved aside first with everything in it: two
  // renames instead of two per file. Only where that is exactly what
  // replacing its files one by one would leave: every entry below the
  // installed folder is a file or folder that the package replaces with one
  // of the same kind and name (the package may bring more), none is a link
  // or anything else, no removal touches it, and each installed folder
  // agrees with its staged one in what the system keeps on a folder itself
  // (see platform::FolderHandle::SameFolderState).
  bool replaces = false;
  // For a folder that replaces one: the installed folders below it, which
  // are moved aside with it.
  std::vector<std::string> replacedFolders;
};

struct PlannedFile {
  std::string staged;
  std::string target;
  // A file is at the target now (after the removals), and the new one
  // replaces it, keeping its permissions. Also set for a file that comes
  // with a folder that replaces an installed one, where the installed folder
  // holds a file of that name.
  bool replaces = false;
  // A link is at the target now: the new file replaces the link itself,
  // never what it points to.
  bool replacesLink = false;
  // The index in `folders` of the folder moved in whole that brings this
  // file along, or -1 when the file is moved in by itself.
  int64_t withFolder = -1;
  // The file's size in bytes, as the package gives it.
  uint64_t bytes = 0;
  // The permission bits of the regular file it replaces, as the plan found
  // them when it looked the target up or listed its folder (on Linux; on
  // Windows, from a listing, 0444 for a read-only file and 0666 for any
  // other), or platform::kUnknownMode.
  // The checks and the changes take them from here rather than asking the
  // system once more for every file.
  uint32_t replacedMode = platform::kUnknownMode;
};

struct UpdatePlan {
  // The installation that every path of the plan is relative to.
  std::string installPath;

  // One of the plan's paths as a whole path, for the system's calls that
  // take whole paths and for people to read.
  std::string FullPath(const std::string& relative) const;

  // Applied first, in the order of the removal list: an item that the
  // package brings again ends up new.
  std::vector<PlannedRemoval> removals;
  // The removal item that removes the whole installation ("*"), if the list
  // holds one; empty otherwise. It is told in words, not only as a list of
  // every top-level item.
  std::string wholeRemovalItem;
  // Parents before their contents.
  std::vector<PlannedFolder> folders;
  // In the order of installation.
  std::vector<PlannedFile> files;
};

// Makes the plan for installing the `tree` staged in the installation's
// staging folder (proven, see ProveFileTree) into the installation at
// `installPath` (proven, see ProveInstallationPath), with the package's
// `removalList` and `screenPathMode`:
// - removals: each item of the list resolved level by level on disk; a link
//   met on the way refuses the update, a link that is the item itself is
//   removed as a link; an item that names nothing removes nothing;
// - files: each at its relative place, a folder named "root" adding no level
//   and, with `screenPathMode` 1, the folder that directly holds a file below
//   "Screens" or "System\Screens" matched by its bracket tag ("[12]") to an
//   existing folder of the installation, the tag taken literally and an error
//   listing the folder being an error;
// - everything judged against the installation as the removals will leave
//   it, with the folders the plan itself creates;
// - a package folder whose place is free comes in whole, and one whose
//   installed folder it replaces entry for entry takes that folder's place
//   (see PlannedFolder::replaces); the installed folders are then listed
//   through open folders, once each, and never through a link.
// Nothing may reach the staging folder, pass through a link, land where a
// folder is, or land twice in one place; paths must fit the system. False
// with `refusal` at the first thing that stops the plan: the update then
// changes nothing. `stopRequested`, if given, is asked between entries, so
// that a stop asked for while a large package is planned ends the planning
// at once (refused with PlanCause::kStopped).
bool MakeUpdatePlan(const FileTree& tree, const std::string& installPath,
                    const std::string& removalList, int32_t screenPathMode, UpdatePlan* plan,
                    PlanRefusal* refusal, const std::function<bool()>& stopRequested = {});
