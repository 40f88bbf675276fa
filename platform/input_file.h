#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os_error.h"

namespace platform {

// A regular file read from its start with no buffer of its own: each Read
// is one call to the system, so that a small file is read whole in a single
// call. The packer reads the thousands of files of a package this way, where
// a buffered stream would ask the system twice as often for each of them.
// Closed when it goes, if its owner has not closed it.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path` for reading if it is a regular file; anything else is
  // refused at once (a FIFO does not make the open wait). Linux refuses a
  // link in the last place of the path instead of following it; Windows
  // opens what a link leads to, as the C run-time's streams do. False with
  // `error` set on failure. Counts as an open for the fault injector.
  bool Open(const std::string& path, OsError* error);
  bool IsOpen() const { return handle_ != kNone; }
  // The file's size when it was opened.
  uint64_t Size() const { return size_; }
  // Reads up to `size` bytes into `buffer`; `got` receives how many, fewer
  // than asked only at the end of the file, 0 there. False (and
  // LastOsError()) on failure; a read for the fault injector.
  bool Read(void* buffer, size_t size, size_t* got);
  void Close();

 private:
  static constexpr intptr_t kNone = -1;
  // A file descriptor on Linux, a HANDLE on Windows.
  intptr_t handle_ = kNone;
  uint64_t size_ = 0;
};

}  // namespace platform
