#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/faults.h"

namespace platform {

namespace {

// The owner must be the effective user, the one whose rights the updater
// acts with, and neither the group nor others may write: a group shared
// with other users is as good as others.
Ownership Judge(const struct stat& info, bool folder) {
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
    return Ownership::kWrongKind;
  if (info.st_uid != ::geteuid())
    return Ownership::kOtherOwner;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return Ownership::kOthersMayWrite;
  return Ownership::kPrivate;
}

// What a failed open found: nothing, a link (O_NOFOLLOW), a file where a
// folder belongs (O_DIRECTORY), or a failure.
Ownership OpenFailure() {
  switch (errno) {
    case ENOENT:
      return Ownership::kMissing;
    case ELOOP:
    case ENOTDIR:
    case ENXIO:  // a socket
      return Ownership::kWrongKind;
    default:
      return Ownership::kFailed;
  }
}

}  // namespace

bool MakePrivateFolder(const std::string& path) {
  if (faults::Inject(faults::Op::kCreateFolder))
    return false;
  return ::mkdir(path.c_str(), 0755) == 0;
}

struct PrivateFolder::Impl {
  int fd = -1;
};

PrivateFolder::PrivateFolder() : impl_(std::make_unique<Impl>()) {}

PrivateFolder::~PrivateFolder() {
  Close();
}

void PrivateFolder::Close() {
  if (impl_->fd >= 0) {
    ::close(impl_->fd);
    impl_->fd = -1;
  }
}

Ownership PrivateFolder::Open(const std::string& path) {
  Close();
  // O_NONBLOCK: whatever stands there is opened without waiting for a
  // writer, so that a pipe is refused by its kind instead of hanging.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return OpenFailure();
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int code = errno;
    ::close(fd);
    errno = code;
    return Ownership::kFailed;
  }
  impl_->fd = fd;
  return Judge(info, true);
}

Ownership PrivateFolder::ReadFile(const std::string& name, size_t limit,
                                  std::vector<unsigned char>* bytes) const {
  bytes->clear();
  if (impl_->fd < 0) {
    errno = EBADF;
    return Ownership::kFailed;
  }
  if (faults::Inject(faults::Op::kOpenFile))
    return Ownership::kFailed;
  const int fd =
      ::openat(impl_->fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return OpenFailure();
  Ownership judged = Ownership::kFailed;
  struct stat info;
  if (::fstat(fd, &info) == 0)
    judged = Judge(info, false);
  if (judged == Ownership::kPrivate) {
    // Read as it comes, so that only what is there is held.
    unsigned char chunk[65536];
    while (bytes->size() < limit) {
      const size_t ask = std::min(sizeof chunk, limit - bytes->size());
      const ssize_t read = ::read(fd, chunk, ask);
      if (read < 0 && errno == EINTR)
        continue;
      if (read < 0) {
        judged = Ownership::kFailed;
        bytes->clear();
      }
      if (read <= 0)
        break;
      bytes->insert(bytes->end(), chunk, chunk + read);
    }
  }
  const int code = errno;
  ::close(fd);
  errno = code;
  return judged;
}

}  // namespace platform
