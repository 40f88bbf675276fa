/*
 * Writes a new file whose content can be forced to the disk. Create has to succeed before Append
 * and Flush, which otherwise fail with EBADF; appended data is only sure to be on the disk once
 * Flush has succeeded. FlushEntry and FlushAt do the same for an entry known by its name.
 */
#include "platform/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/faults.h"
#include "platform/posix/flush_at.h"

namespace platform {

DurableFile::~DurableFile() {
  Close();
}

bool DurableFile::Create(const std::string& path) {
  Close();
  if (faults::Inject(faults::Op::kOpenFile))
    return false;
  // O_EXCL with O_CREAT also refuses a symbolic link, even one that leads
  // nowhere.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  handle_ = fd;
  return true;
}

bool DurableFile::Append(const void* data, size_t size) {
  if (!IsOpen()) {
    errno = EBADF;
    return false;
  }
  if (faults::Inject(faults::Op::kWrite))
    return false;
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    // write may take only part of the data, so the loop goes on with the rest; a signal that
    // interrupts it merely repeats the call.
    ssize_t written = ::write(static_cast<int>(handle_), at, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      // A write of nothing sets no error, so one is supplied for the caller.
      if (written == 0)
        errno = EIO;
      return false;
    }
    at += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool DurableFile::Flush() {
  if (!IsOpen()) {
    errno = EBADF;
    return false;
  }
  if (faults::Inject(faults::Op::kFlush))
    return false;
  return ::fsync(static_cast<int>(handle_)) == 0;
}

void DurableFile::Close() {
  if (IsOpen())
    ::close(static_cast<int>(handle_));
  // Reset so that a second Close, such as the destructor's, cannot close a descriptor number since
  // given to another file.
  handle_ = kClosed;
}

bool FlushEntry(const std::string& path) {
  if (faults::Inject(faults::Op::kFlush))
    return false;
  return posix::FlushAt(AT_FDCWD, path.c_str());
}

namespace posix {

bool FlushAt(int folder, const char* name) {
  // Reading rights are enough for fsync, and a folder cannot be opened for writing at all.
  int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool flushed = ::fsync(fd) == 0;
  int code = errno;
  ::close(fd);
  errno = code;
  return flushed;
}

}  // namespace posix

}  // namespace platform
