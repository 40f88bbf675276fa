#include "platform/append_file.h"
#include "platform/path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/faults.h"

namespace platform {

AppendFile::~AppendFile() {
  Close();
}

bool AppendFile::Open(const std::string& path, Mode mode) {
  Close();
  if (faults::Inject(faults::Op::kOpenFile))
    return false;
  // A link in the file's place is never followed: the log an administrator
  // names may lie in a folder others can write, where a planted link would
  // turn the updater's rights on someone else's file. O_EXCL with O_CREAT
  // also refuses a link, even one that leads nowhere.
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  if (mode != Mode::kOpenOrCreate)
    flags |= O_EXCL;
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0)
    return false;
  handle_ = fd;
  return true;
}

bool AppendFile::Append(const void* data, size_t size) {
  if (!IsOpen()) {
    errno = EBADF;
    return false;
  }
  if (faults::Inject(faults::Op::kWrite))
    return false;
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(static_cast<int>(handle_), at, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      if (written == 0)
        errno = EIO;
      return false;
    }
    at += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool AppendFile::Flush() {
  if (!IsOpen()) {
    errno = EBADF;
    return false;
  }
  if (faults::Inject(faults::Op::kFlush))
    return false;
  return ::fsync(static_cast<int>(handle_)) == 0;
}

void AppendFile::Close() {
  if (IsOpen())
    ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return NormalFolder(folder != nullptr && folder[0] != '\0' ? folder : "/tmp");
}

}  // namespace platform
