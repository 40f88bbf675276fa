#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Keeps other updaters away from one folder while an update works in it. The
// lock belongs to the folder itself, not to a path: another spelling of the
// path, or a link to the folder, meets the same lock. It is the system's own
// and goes with its holder, so an updater that crashed leaves none behind.
//
// Only someone who may change the folder can take it, so that a user who may
// merely read an installation cannot keep its updates away. Both systems
// lock the file kLockName in the folder, made for the purpose and removed
// again on release. Linux takes a write lock (an open file description lock,
// which needs the file open for writing) on it. The file is made 0600: a
// user who may read it could take a read lock, which keeps a write lock away
// as well. The holder writes its process id into it, so that another
// updater of the same user (or root) that finds it held can tell who holds
// it. Windows holds the file open shared with nobody, with an access list
// that lets only its maker open it, and marked to go when its handle
// closes, so that a killed updater leaves no lock behind; the Restart
// Manager names the holder where it can.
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

  // The lock's file in the folder.
  static constexpr const char kLockName[] = "TempUpdate.lock";

  FolderLock();
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on the folder `path` without waiting.
  Result Take(const std::string& path);
  // Gives the lock up; nothing happens if none is held.
  void Release();

  // After kHeld: the process that holds the lock, where the system tells
  // (0 where it does not), and its program's name if known.
  uint64_t HolderProcess() const;
  const std::string& HolderName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
