#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
  // Closes the file; false (and LastOsError()) if the system reports a
  // failure on closing. Closing a closed file is a no-op returning true.
  bool Close();

 private:
  friend class FolderHandle;
  static constexpr intptr_t kNone = -1;
  // A file descriptor on Linux, a HANDLE on Windows.
  intptr_t handle_ = kNone;
};

// A folder held open, in which folders and files are made by paths relative
// to it (names joined by the path separator). Making many files below one
// folder then costs the system no look-up of the path above it on Linux,
// where the handle is the open folder itself; on Windows it keeps the
// folder's path and joins it. Every function returns true on success and
// leaves LastOsError() on failure.
class FolderHandle {
 public:
  FolderHandle() = default;
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  // Opens the existing folder `path`.
  bool Open(const std::string& path);
  bool IsOpen() const;
  void Close();

  // Makes the folder `relative` below this one; the folder above it must
  // exist, and nothing may be there yet. Counts as a folder creation for the
  // fault injector.
  bool MakeFolder(const std::string& relative) const;
  // Opens the folder `relative` below this one as `folder`. A link in its
  // place is not followed.
  bool OpenFolder(const std::string& relative, FolderHandle* folder) const;
  // Creates the file `relative` below this one for writing. Nothing may be
  // there yet, not even a link, so that the file is new and nobody else's.
  // Counts as an open for the fault injector.
  bool CreateNewFile(const std::string& relative, OutputFile* file) const;

 private:
#ifdef _WIN32
  // The folder's path, ending in the separator; empty while closed.
  std::string path_;
#else
  int fd_ = -1;
#endif
};

}  // namespace platform
