#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What checking an entry found. An updater that runs with more rights than
// the people who can write the folder above it trusts what it finds there
// only if nobody with fewer rights could have made or changed it, as remote
// shells and privilege tools judge their own files.
enum class Ownership {
  // Of the kind asked for, owned by this process's user (on Windows, when
  // the process is elevated, also by the Administrators group), and no
  // other user may change it.
  kPrivate,
  // Nothing of that name is there.
  kMissing,
  // A link, a pipe, a device, or a folder where a file belongs (or the
  // other way round).
  kWrongKind,
  // Another user owns it.
  kOtherOwner,
  // Its owner is right, but other users may change it.
  kOthersMayWrite,
  // It could not be opened or checked (LastOsError() tells why).
  kFailed,
};

// Makes the folder `path`, which must not exist, so that other users may not
// change it whatever the process's file mode mask lets through (Linux:
// 0755, so that a mask of 002 does not leave it group-writable; Windows: as
// the folder above lets it inherit). Counts as a folder creation for the
// fault injector. False (and LastOsError()) on failure.
bool MakePrivateFolder(const std::string& path);

// A folder held open once its owner and rights were checked, from which
// files are read by name: what is read comes from the folder that was
// checked, even if the path to it is swapped for another folder or a link
// meanwhile. Nothing is ever followed through a link, and nothing blocks:
// a pipe in a file's place is refused as it is found.
class PrivateFolder {
 public:
  PrivateFolder();
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Opens the folder `path` without following a link in its place and
  // checks it. The folder stays open (and, on Windows, cannot be renamed or
  // removed) until Close, whatever the result but kMissing, kWrongKind and
  // kFailed.
  Ownership Open(const std::string& path);
  void Close();

  // Checks the file `name`, directly in the folder, and reads it into
  // `bytes` when it is kPrivate: at most `limit` bytes, so that a file
  // larger than any the updater writes costs no more than that.
  Ownership ReadFile(const std::string& name, size_t limit,
                     std::vector<unsigned char>* bytes) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
