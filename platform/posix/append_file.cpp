#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

AppendFile::~AppendFile() {
  Close();
}

bool AppendFile::Open(const std::string& path, Mode mode) {
  Close();
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  // O_EXCL with O_CREAT also refuses a symbolic link, even one that leads
  // nowhere.
  if (mode == Mode::kCreateNew)
    flags |= O_EXCL;
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0)
    return false;
  handle_ = fd;
  return true;
}

bool AppendFile::Append(const std::string& text) {
  if (!IsOpen()) {
    errno = EBADF;
    return false;
  }
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t written = ::write(static_cast<int>(handle_), data, left);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      if (written == 0)
        errno = EIO;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

void AppendFile::Close() {
  if (IsOpen())
    ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

}  // namespace platform
