#pragma once

#include <memory>
#include <string>

namespace platform {

// Keeps other updaters away from one folder while an update works in it. The
// lock belongs to the folder itself, not to a path: another spelling of the
// path, or a link to the folder, meets the same lock. It is the system's own
// and goes with its holder, so an updater that crashed leaves none behind,
// and nothing is created in the folder for it. Linux locks the open folder
// (flock); Windows takes a named mutex whose name comes from the folder's
// volume and file index. On Windows a thread that holds the lock would get it
// again, so take and release it on one thread, once.
class FolderLock {
 public:
  enum class Result {
    kTaken,
    // Someone else holds the lock on this folder: another updater, in this
    // process or another.
    kHeld,
    // The folder cannot be opened or the lock not be asked for
    // (LastOsError() tells why).
    kFailed,
  };

  FolderLock();
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on the folder `path` without waiting.
  Result Take(const std::string& path);
  // Gives the lock up; nothing happens if none is held.
  void Release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
