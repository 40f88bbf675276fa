#include "platform/folder_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/faults.h"

namespace platform {

bool OutputFile::Write(const void* data, size_t size) {
  if (faults::Inject(faults::Op::kWrite))
    return false;
  if (handle_ == kNone) {
    errno = EBADF;
    return false;
  }
  const int fd = static_cast<int>(handle_);
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd, at, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    at += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool OutputFile::Close() {
  if (handle_ == kNone)
    return true;
  const int fd = static_cast<int>(std::exchange(handle_, kNone));
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never tried again.
  return ::close(fd) == 0 || errno == EINTR;
}

FolderHandle::~FolderHandle() {
  Close();
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool FolderHandle::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0;
}

bool FolderHandle::IsOpen() const {
  return fd_ >= 0;
}

void FolderHandle::Close() {
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
}

bool FolderHandle::MakeFolder(const std::string& relative) const {
  if (faults::Inject(faults::Op::kCreateFolder))
    return false;
  return ::mkdirat(fd_, relative.c_str(), 0777) == 0;
}

bool FolderHandle::OpenFolder(const std::string& relative, FolderHandle* folder) const {
  folder->Close();
  folder->fd_ = ::openat(fd_, relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return folder->fd_ >= 0;
}

bool FolderHandle::CreateNewFile(const std::string& relative, OutputFile* file) const {
  file->Close();
  if (faults::Inject(faults::Op::kOpenFile))
    return false;
  // O_EXCL also refuses a link in the file's place, dangling or not.
  const int fd =
      ::openat(fd_, relative.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0)
    return false;
  file->handle_ = fd;
  return true;
}

}  // namespace platform
