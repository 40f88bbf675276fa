#pragma once

#include <string>

// The staging folder: the folder below the installation where an update
// unpacks its package before anything of the installation changes. Its
// layout lives here alone, so that every step that works in it (unpacking,
// installing, cleaning up, and the packer that must refuse what would
// collide with it) agrees on it.
//
//   <installation>/TempUpdate/                     the staging folder
//   <installation>/TempUpdate/StagingFolder.mark   says the folder is an updater's
//   <installation>/TempUpdate/files/               the package's tree, staged
//   <installation>/TempUpdate/Update.journal       every change to the installation,
//                                                  written before it is made
//   <installation>/TempUpdate/old/                 what the update moved aside:
//                                                  replaced files, removed items,
//                                                  256 to a folder (old/0/1)
//
// The package is decompressed from the updater's own executable straight
// into files/, so no working copy of the table or the payload is written.
// The package's entries never share a folder with anything of the
// updater's own: whatever their names, they land in files/.
//
// The mark is made first, right after the folder, and made durable before
// anything else is put in: a folder of this name that holds anything but
// no mark (and no journal) is the user's, and no updater empties it.

// The staging folder's name below the installation.
inline constexpr const char kStagingFolderName[] = "TempUpdate";

// The file beside the staging folder that the updater locks the
// installation with while it works (see platform::FolderLock).
inline constexpr const char kStagingLockName[] = "TempUpdate.lock";

// The start of the name a staging folder takes once it holds nothing the
// installation needs ("TempUpdate.retired-k3x9q0ab", the rest unguessable):
// it is freed under that name, by a process of its own where the system
// allows, while a new update may already make a fresh staging folder.
inline constexpr const char kRetiredStagingPrefix[] = "TempUpdate.retired-";

// True if `name`, as a top-level entry of the installation, is the staging
// folder, the lock file beside it, or a retired staging folder, on either
// system: compared without regard to letter case and with trailing dots and
// spaces dropped, as Windows looks names up. No package or removal list may
// reach any of them.
bool NamesStagingFolder(const std::string& name);

// True if `name` is a retired staging folder's as the updater makes it: the
// prefix, exactly, and a suffix of letters and digits.
bool NamesRetiredStagingFolder(const std::string& name);

// The places of the staging folder, each a path that follows the path rule
// (see platform/path.h): no separator at the end.
struct StagingLayout {
  // The staging folder itself.
  std::string folder;
  // Where the package's tree is staged.
  std::string tree;
  std::string mark;
  std::string journal;
  // What the update moves aside.
  std::string old;
};

// The same places relative to the installation, as the plan and the journal
// record them ("TempUpdate/old").
StagingLayout StagingPlacesRelative();

// The places of the installation at `installPath`: its relative places
// joined to it.
StagingLayout StagingLayoutFor(const std::string& installPath);

// What the mark holds.
inline constexpr const char kStagingMarkText[] =
    "This folder belongs to the Quillmar updater, which removes it when it is done.\n";
