#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/faults.h"

namespace platform {

InputFile::~InputFile() {
  Close();
}

bool InputFile::Open(const std::string& path, OsError* error) {
  Close();
  if (faults::Inject(faults::Op::kOpenFile)) {
    StoreError(error, MakeOsError("open", path));
    return false;
  }
  // O_NONBLOCK keeps a FIFO from making the open wait; it changes nothing
  // for a regular file's reads. What was opened is looked at before it is
  // read: the caller has seen a regular file at this path, but it may have
  // changed since.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    StoreError(error, MakeOsError("open", path));
    return false;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    StoreError(error, MakeOsError("read the attributes of", path));
    ::close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    StoreError(error, MakeTextError("read", path, "it is not a regular file"));
    ::close(fd);
    return false;
  }
  handle_ = fd;
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

bool InputFile::Read(void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (faults::Inject(faults::Op::kRead))
    return false;
  if (handle_ == kNone) {
    errno = EBADF;
    return false;
  }
  for (;;) {
    const ssize_t count = ::read(static_cast<int>(handle_), buffer, size);
    if (count >= 0) {
      *got = static_cast<size_t>(count);
      return true;
    }
    if (errno != EINTR)
      return false;
  }
}

void InputFile::Close() {
  if (handle_ != kNone)
    ::close(static_cast<int>(std::exchange(handle_, kNone)));
  size_ = 0;
}

}  // namespace platform
