#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

struct FolderLock::Impl {
  int fd = -1;
};

FolderLock::FolderLock() : impl_(std::make_unique<Impl>()) {}

FolderLock::~FolderLock() {
  Release();
}

FolderLock::Result FolderLock::Take(const std::string& path) {
  Release();
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return Result::kFailed;
  // flock belongs to the open folder, so every path to it meets it, and two
  // opens in one process exclude each other as two processes do.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int code = errno;
    ::close(fd);
    errno = code;
    return code == EWOULDBLOCK ? Result::kHeld : Result::kFailed;
  }
  impl_->fd = fd;
  return Result::kTaken;
}

void FolderLock::Release() {
  if (impl_->fd >= 0) {
    ::close(impl_->fd);
    impl_->fd = -1;
  }
}

}  // namespace platform
