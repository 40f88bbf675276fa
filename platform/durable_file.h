#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A new file written straight to the system, with no buffer of the
// program's own, whose content can be made durable on demand: what a
// journal needs. Create, Append and Flush go through the fault injector
// (kOpenFile, kWrite, kFlush).
class DurableFile {
 public:
  DurableFile() = default;
  ~DurableFile();
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  // Creates the file; fails if anything is at `path` already, a link
  // included. False (and LastOsError()) on failure.
  bool Create(const std::string& path);
  bool IsOpen() const { return handle_ != kClosed; }

  // Appends all `size` bytes, or fails.
  bool Append(const void* data, size_t size);

  // Returns once everything appended, and the file's size, is on the disk.
  bool Flush();

  void Close();

 private:
  static constexpr intptr_t kClosed = -1;
  // A file descriptor on Linux, a HANDLE on Windows.
  intptr_t handle_ = kClosed;
};

// Makes the content of the file, or the entries of the folder, at `path`
// durable: a folder's flush is what makes a new, renamed or removed entry in
// it survive a power cut. A final link is not followed. Goes through the
// fault injector (kFlush).
bool FlushEntry(const std::string& path);

}  // namespace platform
