/*
 * Flushes one file or folder to the disk by its name. FlushEntry takes a whole path, while FlushAt
 * also serves callers that hold the folder open.
 */
#include "platform/flush_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/faults.h"
#include "platform/posix/flush_at.h"

namespace platform {

bool FlushEntry(const std::string& path) {
  if (faults::Inject(faults::Op::kFlush))
    return false;
  return posix::FlushAt(AT_FDCWD, path.c_str());
}

namespace posix {

bool FlushAt(int folder, const char* name) {
  int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool flushed = ::fsync(fd) == 0;
  // Closing may change errno, so the result of fsync is kept across it.
  int code = errno;
  ::close(fd);
  errno = code;
  return flushed;
}

}  // namespace posix

}  // namespace platform
