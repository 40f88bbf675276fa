#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/directory_search.h"
#include "platform/files.h"

namespace platform {

// A new file written from its start, with no buffer of its own: each Write
// goes to the system at once, so it is meant for large pieces. Closed when
// it goes, if its owner has not closed it.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const { return handle_ != kNone; }
  // Writes all `size` bytes or fails (LastOsError()). Tests can make it fail
  // as a full disk would, through the fault injector's writes.
  bool Write(const void* data, size_t size);
  // Makes what was written durable. Counts as a flush for the fault
  // injector.
  bool Flush();
  // Closes the file; false (and LastOsError()) if the system reports a
  // failure on closing. Closing a closed file is a no-op returning true.
  bool Close();

 private:
  friend class FolderHandle;
  static constexpr intptr_t kNone = -1;
  // A file descriptor on Linux, a HANDLE on Windows.
  intptr_t handle_ = kNone;
};

// Whether files carry permission bits of their own that FileMode and
// SetFileMode read and set: Linux files do, Windows keeps none.
#ifdef _WIN32
inline constexpr bool kFileModeBits = false;
#else
inline constexpr bool kFileModeBits = true;
#endif

// Who may change what a new folder holds: anyone the system's defaults let
// (the installation's own folders), or its owner alone (the updater's
// staging folder).
enum class FolderAccess { kDefault, kOwnerOnly };

// Who may change a new file: anyone the system's defaults let (the files
// that are installed), or its owner alone (the staging folder's mark and
// journal, which the next updater trusts only if nobody else could have
// written them, whatever the file mode mask).
enum class FileAccess { kDefault, kOwnerOnly };

// One entry of a folder as FolderHandle::List gives it: a link is a link,
// whatever it points to.
struct FolderEntry {
  std::string name;
  PathKind kind = PathKind::kMissing;
};

// One entry of a folder as FolderHandle::ListInDetail gives it.
struct ListedEntry {
  std::string name;
  // kFile for a regular file alone; a link is a link, whatever it points to.
  PathKind kind = PathKind::kMissing;
  // Neither a regular file, a folder nor a link: a pipe, a socket or a
  // device (kind is then kMissing).
  bool special = false;
  // A regular file's permission bits (0777); on Windows, which keeps none,
  // 0444 for a read-only file and 0666 for any other, as FileMode answers
  // and IsReadOnlyMode reads them. kUnknownMode for anything else.
  uint32_t mode = kUnknownMode;
};

// A folder held open, through which everything below it is done: the
// installation's changes, the staging folder's and every clean-up go through
// these calls and never through a path, so that a folder that another user
// swaps for a link, after it was looked at and before it is acted in, makes
// the call fail instead of acting elsewhere.
//
// - Linux: the handle is the open folder itself (a descriptor). Every level
//   of a relative path is entered with openat and O_NOFOLLOW, what was
//   entered is checked with fstat, and the change is made relative to the
//   open folder (mkdirat, openat, renameat2 with RENAME_NOREPLACE,
//   unlinkat, fchmod), so a swap after a level was entered changes nothing.
// - Windows: the folder is held open without delete sharing, so that it
//   cannot be renamed, removed or replaced while it is held; every level is
//   opened as itself (a junction or link is refused, never entered), and
//   renames and deletions are made on handles of the entries themselves.
//
// Relative paths use the system's separator and hold no empty, "." or ".."
// level. Every function returns true on success and leaves LastOsError() on
// failure; each one that changes something goes through the fault injector.
class FolderHandle {
 public:
  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  // Opens the existing folder `path`, a path proven before (the
  // installation, a test's folder): links on the way to it are followed.
  bool Open(const std::string& path);
  bool IsOpen() const;
  void Close();
  // The path the folder was opened by, or reached through, for messages.
  const std::string& Path() const { return path_; }

  // Opens the folder `relative` below this one as `folder`, no level of it
  // followed if it is a link. Fails (not a folder) for a link or a file.
  bool OpenFolder(const std::string& relative, FolderHandle* folder) const;
  // True when the folder belongs to the user this process runs as and no one
  // else may change what it holds: what the updater made itself. Windows
  // answers true, its folders being held without delete sharing.
  bool IsOwnFolder() const;
  // True when `name`, directly in this folder and not followed if it is a
  // link, is a regular file that belongs to the user this process runs as
  // and that no one else may change. Windows answers whether a regular file
  // is there, as IsOwnFolder leaves owners to the trust checks.
  bool IsOwnFile(const std::string& name) const;
  // Claims the folder for this process without waiting, so that no other
  // process that asks the same works in it at the same time: false when
  // another holds the claim. On Linux it is a lock on the open folder
  // itself (flock), which lasts while any process holds this handle or one
  // handed over from it (see FolderHandOver). On Windows this handle is
  // opened again as the claim, a right to add files that nobody else may
  // hold at the same time (it cannot be a lock, which ends with the process
  // that took it), and lasts likewise.
  bool Claim();

  // Makes the folder `relative` below this one; the folder above it must
  // exist, and nothing may be there yet.
  bool MakeFolder(const std::string& relative, FolderAccess access = FolderAccess::kDefault) const;
  // The same, and opens the new folder as `made` in the same step, for the
  // files and folders that go into it: on Windows the handle is the one the
  // folder was made with (no path is looked up again), and it may write in
  // the folder, so that Flush goes through it; on Linux the folder is
  // opened as OpenFolder would, never following a link.
  bool MakeFolder(const std::string& relative, FolderHandle* made,
                  FolderAccess access = FolderAccess::kDefault) const;
  // Creates the file `relative` below this one for writing. Nothing may be
  // there yet, not even a link, so that the file is new and nobody else's.
  // Counts as an open for the fault injector.
  bool CreateNewFile(const std::string& relative, OutputFile* file,
                     FileAccess access = FileAccess::kDefault) const;

  // What is at `relative`, the last level not followed; kMissing when it,
  // or a folder on the way, is not there.
  bool Look(const std::string& relative, PathKind* kind) const;
  // The entries of this folder, "." and ".." left out.
  bool List(std::vector<FolderEntry>* entries) const;
  // The same, with each entry's exact kind and a regular file's mode, read
  // relative to this folder without following a link: what a caller that
  // would otherwise look every entry up by its path needs. Linux reads each
  // entry's status once; Windows takes it from the listing itself. A
  // listing for the fault injector.
  bool ListInDetail(std::vector<ListedEntry>* entries) const;
  // Whether this folder and `other` agree in everything the system keeps on
  // a folder itself, so that either could take the other's place with
  // nothing else changing: on Linux the same file system, owner, group and
  // mode bits (set-id and sticky bits included), and no access list beyond
  // the mode bits on either; on Windows no attribute but "folder" (and
  // "archive", which means nothing on a folder) on either, and the same
  // owner and access list (a folder on another volume is a mount point,
  // which is a link, or is found by the volume checks of the preflight). False (and LastOsError())
  // when either cannot be read.
  bool SameFolderState(const FolderHandle& other, bool* same) const;

  // Renames `from` below this folder to `to` below `target` (which may be
  // this one), on the same volume. Nothing at `to` is ever replaced; a link
  // at `from` moves as the link itself.
  bool Rename(const std::string& from, const FolderHandle& target, const std::string& to) const;
  // Removes the file or link `relative` (a link as the link alone). A
  // read-only file is refused, on Linux too (no write permission bit).
  bool RemoveFile(const std::string& relative) const;
  // Removes the empty folder `relative`; a link in its place is refused.
  bool RemoveFolder(const std::string& relative) const;

  // The permission bits (0777) of the regular file `relative`, read from the
  // file opened without following a link. Windows keeps no such bits and
  // answers 0666.
  bool FileMode(const std::string& relative, uint32_t* mode) const;
  // Sets the permission bits of the regular file `relative` to `mode &
  // 0777` on the file opened without following a link (never the set-id or
  // sticky bits). Nothing to do on Windows.
  bool SetFileMode(const std::string& relative, uint32_t mode) const;

  // Makes this folder's entries durable; a flush for the fault injector.
  // Windows flushes through a handle that may write in the folder: this one
  // where MakeFolder opened it so, another opened by its path otherwise.
  bool Flush() const;

 private:
  friend class ConfinedFolder;
  friend class FolderHandOver;
  std::string path_;
#ifdef _WIN32
  // The folder held open, a HANDLE, and whether it may write in it.
  intptr_t handle_ = -1;
  bool writes_ = false;
#else
  int fd_ = -1;
#endif
};

}  // namespace platform
