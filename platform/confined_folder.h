#pragma once

#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folder_handle.h"

namespace platform {

// Changes inside one folder, made by paths relative to it that can never
// lead out of it. Every level of a path is entered without following a link,
// so that a folder of the tree swapped for a link to somewhere else, after
// the caller looked and before it acts, makes the call fail instead of
// acting elsewhere:
// - Linux works relative to open folder descriptors (openat with O_NOFOLLOW,
//   renameat2, mkdirat, unlinkat), so a swap after a level has been entered
//   changes nothing at all;
// - Windows checks every level as it opens it and keeps the folders it has
//   entered open without delete sharing, so that nobody can rename, remove
//   or replace them until the tree is closed.
// Relative paths use the system's separator, hold no empty, "." or ".."
// level, and name an entry below the top (never the top itself).
//
// Every call that changes something goes through the fault injector.
class ConfinedFolder {
 public:
  ConfinedFolder();
  ~ConfinedFolder();
  ConfinedFolder(const ConfinedFolder&) = delete;
  ConfinedFolder& operator=(const ConfinedFolder&) = delete;

  // Opens `top`, a folder as ResolveRealFolder gives it. False (and
  // LastOsError()) if it cannot be opened.
  bool Open(const std::string& top);
  // Lets go of every folder held open; nothing is held afterwards.
  void Close();
  const std::string& Top() const;

  // What is at `relative`, the final level not followed either. kMissing if
  // it, or a folder on the way to it, is not there. False (and
  // LastOsError()) when a level on the way is a link or a file, or cannot be
  // read.
  bool Look(const std::string& relative, PathKind* kind);

  // Renames `from` to `to`, which must not exist: nothing is ever replaced.
  // A link at `from` is moved as the link itself.
  bool Move(const std::string& from, const std::string& to);

  // As Move, for a folder alone: `from` is checked to be a folder, not a
  // link and not a file, as it is taken (on Windows through the handle that
  // renames it; on Linux just before the rename, so that a link swapped in
  // within that moment is still moved as the link, never followed).
  bool MoveFolder(const std::string& from, const std::string& to);

  // Creates one folder; fails if anything is at `relative`.
  bool MakeFolder(const std::string& relative);

  // Removes an empty folder.
  bool RemoveFolder(const std::string& relative);

  // Takes `folder`, opened through the top without following a link, as
  // the folder at `relative` for as long as this tree is open: every later
  // path below `relative` goes through it, and it is never looked up by
  // name again, so a folder or link that takes its name meanwhile is never
  // entered. Moving or removing `relative` itself lets go of it.
  bool Keep(const std::string& relative, FolderHandle folder);

  // Opens the folder `relative` (empty for the top), each level entered
  // without following a link, as a FolderHandle of its own.
  bool OpenFolder(const std::string& relative, FolderHandle* folder);

  // Makes the content of one file, or the entries of one folder, durable.
  bool Flush(const std::string& relative);

  // Makes durable everything this tree's moves and new folders did: on
  // Linux the whole file system that holds the top is flushed (syncfs),
  // which is one call however many files moved and takes their content
  // with it; on Windows every folder whose entries changed since the last
  // flush. A rename changes no file's content: on Windows the content of
  // the files moved must have been made durable by whoever wrote them
  // (see platform::kFlushFilesOneByOne).
  bool FlushChanges();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
