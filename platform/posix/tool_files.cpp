#include "platform/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/faults.h"
#include "platform/path.h"
#include "platform/unguessable_names.h"

namespace platform {
namespace {

constexpr int kNameAttempts = 100;

const char* KindName(mode_t mode) {
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "something other than a file";
}

OsError NotPlain(const std::string& path, mode_t mode, bool folderAllowed) {
  return MakeTextError("read", path,
                       std::string("it is ") + KindName(mode) +
                           (folderAllowed ? ", not a file or a folder" : ", not a regular file"));
}

// Opens `path` for reading without waiting: the kind is looked at first, so
// that nothing but a file or a folder is opened at all, and again on what
// was opened, in case the name changed in between. O_NONBLOCK keeps a FIFO
// that appears meanwhile from blocking the open. It changes nothing for a
// regular file's reads, so it is cleared for a folder alone: the packer
// opens every file of a package, and two calls more for each of 20,000
// small files are a good part of the time it spends outside zlib.
int OpenWithoutWaiting(const std::string& path, bool folderAllowed, struct stat* info,
                       OsError* error) {
  if (::stat(path.c_str(), info) != 0) {
    StoreError(error, MakeOsError("open", path));
    return -1;
  }
  if (!S_ISREG(info->st_mode) && !(folderAllowed && S_ISDIR(info->st_mode))) {
    StoreError(error, NotPlain(path, info->st_mode, folderAllowed));
    return -1;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    StoreError(error, MakeOsError("open", path));
    return -1;
  }
  if (::fstat(fd, info) != 0 ||
      (!S_ISREG(info->st_mode) && !(folderAllowed && S_ISDIR(info->st_mode)))) {
    StoreError(error, NotPlain(path, info->st_mode, folderAllowed));
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(info->st_mode))
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool Adopt(int fd, FileStream* stream, const std::string& path, OsError* error) {
  FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    StoreError(error, MakeOsError("open", path));
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  stream->Adopt(file, true, true);
  return true;
}

}  // namespace

bool OpenInputFile(const std::string& path, FileStream* stream, OsError* error) {
  if (faults::Inject(faults::Op::kOpenFile)) {
    StoreError(error, MakeOsError("open", path));
    return false;
  }
  struct stat info;
  int fd = OpenWithoutWaiting(path, false, &info, error);
  if (fd < 0)
    return false;
  FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    StoreError(error, MakeOsError("open", path));
    ::close(fd);
    return false;
  }
  stream->Adopt(file, true, false);
  return true;
}

bool ProbeInput(const std::string& path, InputKind* kind, OsError* error) {
  struct stat info;
  int fd = OpenWithoutWaiting(path, true, &info, error);
  if (fd < 0)
    return false;
  ::close(fd);
  *kind = S_ISDIR(info.st_mode) ? InputKind::kFolder : InputKind::kFile;
  return true;
}

bool CreateNewFile(const std::string& path, FileStream* stream, OsError* error) {
  if (faults::Inject(faults::Op::kOpenFile)) {
    StoreError(error, MakeOsError("create", path));
    return false;
  }
  // O_EXCL with O_CREAT fails on anything in the place, a link included,
  // even one that leads nowhere; O_NOFOLLOW says the same once more.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    StoreError(error, MakeOsError("create", path));
    return false;
  }
  return Adopt(fd, stream, path, error);
}

bool CreateFileBeside(const std::string& target, std::string* path, FileStream* stream,
                      OsError* error) {
  if (faults::Inject(faults::Op::kOpenFile)) {
    StoreError(error, MakeOsError("create", target));
    return false;
  }
  UnguessableNames names;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *path = target + "." + names.Next() + ".part";
    int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
      return Adopt(fd, stream, *path, error);
    if (errno != EEXIST)
      break;
  }
  StoreError(error, MakeOsError("create a file beside", target));
  return false;
}

bool CreateFolderBeside(const std::string& target, const std::string& suffix, std::string* path,
                        OsError* error) {
  UnguessableNames names;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    *path = target + suffix + "." + names.Next();
    // mkdir makes the folder new or fails; it never follows a link in its
    // place.
    if (::mkdir(path->c_str(), 0700) == 0)
      return true;
    if (errno != EEXIST)
      break;
  }
  StoreError(error, MakeOsError("create a folder beside", target));
  return false;
}

bool CheckOutputFolder(const std::string& path, OsError* error) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    StoreError(error, MakeOsError("write into", path));
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    StoreError(error, MakeTextError("write into", path, "it is a link; name the folder itself"));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    StoreError(error, MakeTextError("write into", path, "it is not a folder"));
    return false;
  }
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    StoreError(error, MakeTextError("write into", path,
                                    "it belongs to another user, who could swap it for a link; "
                                    "name a folder of your own"));
    return false;
  }
  return true;
}

bool SetModeOf(FileStream& stream, unsigned mode, const std::string& path, OsError* error) {
  if (stream.Handle() == nullptr || ::fchmod(::fileno(stream.Handle()), mode & 0777) != 0) {
    StoreError(error, MakeOsError("set the permissions of", path));
    return false;
  }
  return true;
}

unsigned ModeOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return 0755;
  return info.st_mode & 0777;
}

}  // namespace platform
