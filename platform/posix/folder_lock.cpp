#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

// A lock on the whole file, owned by the open file description: two opens
// in one process exclude each other as two processes do, and closing the
// descriptor (or the process ending) gives it up.
struct flock WholeFile(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

void CloseKeepingError(int fd) {
  const int code = errno;
  ::close(fd);
  errno = code;
}

// True if `fd` and the entry `name` in `folder` are one file: a lock taken
// on a file that its holder removed meanwhile keeps nobody away.
bool StillNamed(int folder, const char* name, int fd) {
  struct stat opened;
  struct stat named;
  return ::fstat(fd, &opened) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The process id the holder wrote into the lock file, if that process is
// there, and its program's name.
void ReadHolder(int fd, uint64_t* process, std::string* name) {
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0)
    return;
  char* end = nullptr;
  const unsigned long long id = std::strtoull(text, &end, 10);
  if (id == 0 || end == text || (*end != '\n' && *end != '\0'))
    return;
  const std::string proc = "/proc/" + std::to_string(id);
  if (::access(proc.c_str(), F_OK) != 0)
    return;
  *process = id;
  if (FILE* comm = std::fopen((proc + "/comm").c_str(), "re")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, comm) != nullptr) {
      *name = line;
      if (!name->empty() && name->back() == '\n')
        name->pop_back();
    }
    std::fclose(comm);
  }
}

}  // namespace

struct FolderLock::Impl {
  int folder = -1;
  int fd = -1;
  uint64_t holder = 0;
  std::string holderName;
};

FolderLock::FolderLock() : impl_(std::make_unique<Impl>()) {}

FolderLock::~FolderLock() {
  Release();
}

FolderLock::Result FolderLock::Take(const std::string& path) {
  Release();
  impl_->holder = 0;
  impl_->holderName.clear();
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0)
    return Result::kFailed;
  // A holder that is giving the lock up removes the file; whoever opened it
  // just before then finds a lock on a file without a name, and tries
  // again. Each round needs another updater to take and give up the lock
  // in between, so a few rounds settle it.
  for (int round = 0; round < 16; ++round) {
    // O_NOFOLLOW and O_NONBLOCK: a link or a pipe planted in the file's
    // place is neither followed nor waited on, and refused below.
    const int fd = ::openat(
        folder, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A file this user may not write (another user's updater made it)
      // may still show a holder to one who may read it.
      const int code = errno;
      const int reader =
          ::openat(folder, kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (reader >= 0) {
        struct flock probe = WholeFile(F_WRLCK);
        const bool held = ::fcntl(reader, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        if (held)
          ReadHolder(reader, &impl_->holder, &impl_->holderName);
        ::close(reader);
        if (held) {
          ::close(folder);
          return Result::kHeld;
        }
      }
      ::close(folder);
      errno = code;
      return Result::kFailed;
    }
    struct stat info;
    const bool stated = ::fstat(fd, &info) == 0;
    if (!stated || !S_ISREG(info.st_mode)) {
      // Something planted in the lock's place that is not a file.
      if (stated)
        errno = EINVAL;
      CloseKeepingError(fd);
      CloseKeepingError(folder);
      return Result::kFailed;
    }
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      const int code = errno;
      if (code == EAGAIN || code == EACCES)
        ReadHolder(fd, &impl_->holder, &impl_->holderName);
      ::close(fd);
      ::close(folder);
      errno = code;
      return code == EAGAIN || code == EACCES ? Result::kHeld : Result::kFailed;
    }
    if (!StillNamed(folder, kLockName, fd)) {
      ::close(fd);
      continue;
    }
    // Who holds it, for whoever finds it held; a lock whose holder could not
    // write this is still held.
    const std::string text = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0)
      (void)::pwrite(fd, text.data(), text.size(), 0);
    impl_->folder = folder;
    impl_->fd = fd;
    return Result::kTaken;
  }
  ::close(folder);
  errno = EAGAIN;
  return Result::kFailed;
}

void FolderLock::Release() {
  if (impl_->fd >= 0) {
    // Removed while still held, and only if it is still this lock's file.
    if (StillNamed(impl_->folder, kLockName, impl_->fd))
      ::unlinkat(impl_->folder, kLockName, 0);
    ::close(impl_->fd);
    impl_->fd = -1;
  }
  if (impl_->folder >= 0) {
    ::close(impl_->folder);
    impl_->folder = -1;
  }
}

uint64_t FolderLock::HolderProcess() const {
  return impl_->holder;
}

const std::string& FolderLock::HolderName() const {
  return impl_->holderName;
}

}  // namespace platform
