#pragma once

#include <string>

#include "platform/folder_handle.h"
#include "platform/os_error.h"

namespace platform {

// Hands two open folders to a new process of this very program, which goes
// on alone after this one has ended: the way a long clean-up leaves the
// updater without keeping the user waiting. The folders travel as open
// handles, never as paths, so that nobody can point the new process at
// another folder by renaming one or putting a link in its place.
//
// Linux starts /proc/self/exe (the program that runs, even if its file has
// been replaced meanwhile) in a session of its own, with no terminal and
// with /dev/null for its standard streams, so that neither a hang-up nor a
// reader waiting for the output's end waits for it; the two folders are its
// descriptors 3 and 4, and a claim on them (FolderHandle::Claim) goes along.
// Windows starts the file of the running program, detached, with no console
// and no window, in the system folder; it inherits the two folders' handles
// and nothing else, and their values follow `argument` on its command line.
// A claim goes along there too, as the handle itself.
class FolderHandOver {
 public:
  // The first argument of a program started by Start. It is not an option
  // people type: the program's entry point looks for it before anything
  // else and, finding it, only takes the folders (Take) and does the work.
  static constexpr const char kArgument[] = "--free-retired-folder";

  // Starts the program with kArgument and `argument`, handing it `parent`
  // and `folder`; does not wait for it. False, with `error`, if it could not
  // be started.
  static bool Start(const FolderHandle& parent, const FolderHandle& folder,
                    const std::string& argument, OsError* error);

  // In a process that Start began: takes the two folders handed over. False
  // if they are not there as open folders (on Windows: open disk folders,
  // no link, whose handle values the command line gives after kArgument
  // and its argument, and nothing else).
  static bool Take(FolderHandle* parent, FolderHandle* folder);
};

}  // namespace platform
