#include "platform/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/faults.h"
#include "platform/posix/relative_path.h"

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A descriptor closed when it goes, keeping errno as the failure left it.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      int code = errno;
      ::close(fd_);
      errno = code;
    }
    fd_ = fd;
  }

 private:
  int fd_;
};

// Opens one level below `parent` as a folder, a link in its place refused
// (ELOOP, or ENOTDIR), and checks with fstat that a folder was opened.
int OpenLevel(int parent, const std::string& name) {
  Descriptor fd(::openat(parent, name.c_str(), kFolderFlags));
  if (fd.Get() < 0)
    return -1;
  struct stat info;
  if (::fstat(fd.Get(), &info) != 0)
    return -1;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  return fd.Release();
}

// The folder `relative` (already checked) below `top`, entered level by
// level: a descriptor to close, or `top` itself for an empty path, or -1.
int EnterFolder(int top, const std::string& relative, Descriptor* held) {
  if (relative.empty())
    return top;
  int at = top;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find('/', start);
    int next = OpenLevel(at, relative.substr(start, end - start));
    if (next < 0)
      return -1;
    held->Reset(next);
    at = next;
    if (end == std::string::npos)
      return at;
    start = end + 1;
  }
}

// The folder holding the entry `relative` below `top`, and the entry's name.
int EnterParent(int top, const std::string& relative, Descriptor* held, std::string* name) {
  std::string folder;
  if (!SplitRelative(relative, &folder, name))
    return -1;
  return EnterFolder(top, folder, held);
}

// Opens the regular file `name` of `folder` for reading its mode and setting
// it: never a link (O_NOFOLLOW), never blocking on a FIFO (O_NONBLOCK), and
// refused if it is anything but a regular file.
int OpenRegularFile(int folder, const std::string& name, struct stat* info) {
  Descriptor fd(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.Get() < 0)
    return -1;
  if (::fstat(fd.Get(), info) != 0)
    return -1;
  if (!S_ISREG(info->st_mode)) {
    errno = EINVAL;
    return -1;
  }
  return fd.Release();
}

PathKind KindOf(mode_t mode) {
  return S_ISLNK(mode) ? PathKind::kLink : S_ISDIR(mode) ? PathKind::kFolder : PathKind::kFile;
}

}  // namespace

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

bool OutputFile::Flush() {
  if (faults::Inject(faults::Op::kFlush))
    return false;
  if (handle_ == kNone) {
    errno = EBADF;
    return false;
  }
  return ::fsync(static_cast<int>(handle_)) == 0;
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

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool FolderHandle::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0)
    return false;
  path_ = path;
  return true;
}

bool FolderHandle::IsOpen() const {
  return fd_ >= 0;
}

void FolderHandle::Close() {
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
  path_.clear();
}

bool FolderHandle::OpenFolder(const std::string& relative, FolderHandle* folder) const {
  folder->Close();
  std::string above;
  std::string name;
  if (!SplitRelative(relative, &above, &name))
    return false;
  Descriptor held;
  const int fd = EnterFolder(fd_, relative, &held);
  if (fd < 0)
    return false;
  folder->fd_ = held.Release();
  folder->path_ = path_ + "/" + relative;
  return true;
}

bool FolderHandle::IsOwnFolder() const {
  struct stat info;
  if (::fstat(fd_, &info) != 0)
    return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

bool FolderHandle::IsOwnFile(const std::string& name) const {
  if (name.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  struct stat info;
  Descriptor file(OpenRegularFile(fd_, name, &info));
  return file.Get() >= 0 && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

bool FolderHandle::Claim() {
  return ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

namespace {

// Makes the folder `relative` below `top`: the folder it was made in (`top`
// or one that `held` closes), with its name in `*name`, or -1.
int MakeFolderBelow(int top, const std::string& relative, FolderAccess access, Descriptor* held,
                    std::string* name) {
  if (faults::Inject(faults::Op::kCreateFolder))
    return -1;
  const int folder = EnterParent(top, relative, held, name);
  const mode_t mode = access == FolderAccess::kOwnerOnly ? 0700 : 0777;
  if (folder < 0 || ::mkdirat(folder, name->c_str(), mode) != 0)
    return -1;
  return folder;
}

}  // namespace

bool FolderHandle::MakeFolder(const std::string& relative, FolderAccess access) const {
  Descriptor held;
  std::string name;
  return MakeFolderBelow(fd_, relative, access, &held, &name) >= 0;
}

bool FolderHandle::MakeFolder(const std::string& relative, FolderHandle* made,
                              FolderAccess access) const {
  made->Close();
  Descriptor held;
  std::string name;
  const int folder = MakeFolderBelow(fd_, relative, access, &held, &name);
  if (folder < 0)
    return false;
  const int fd = OpenLevel(folder, name);
  if (fd < 0)
    return false;
  made->fd_ = fd;
  made->path_ = path_ + "/" + relative;
  return true;
}

bool FolderHandle::CreateNewFile(const std::string& relative, OutputFile* file,
                                 FileAccess access) const {
  file->Close();
  if (faults::Inject(faults::Op::kOpenFile))
    return false;
  Descriptor held;
  std::string name;
  const int folder = EnterParent(fd_, relative, &held, &name);
  if (folder < 0)
    return false;
  // O_EXCL also refuses a link in the file's place, dangling or not.
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                          access == FileAccess::kOwnerOnly ? 0600 : 0666);
  if (fd < 0)
    return false;
  file->handle_ = fd;
  return true;
}

bool FolderHandle::Look(const std::string& relative, PathKind* kind) const {
  Descriptor held;
  std::string name;
  const int folder = EnterParent(fd_, relative, &held, &name);
  struct stat info;
  if (folder < 0 || ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT)
      return false;
    *kind = PathKind::kMissing;
    return true;
  }
  *kind = KindOf(info.st_mode);
  return true;
}

namespace {

// Reads the folder open as `folder` through a descriptor of its own, opened
// anew on it so that its position starts at the first entry, and calls
// `take(dir, entry)` for each entry but "." and "..". `take` answers 1 to
// go on, 0 to pass the entry over (it went meanwhile) and -1 to stop with
// the failure in errno. True once the end is reached.
template <typename Take>
bool ReadEntries(int folder, Take take) {
  Descriptor fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0)
    return false;
  DIR* dir = ::fdopendir(fd.Get());
  if (dir == nullptr)
    return false;
  fd.Release();
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
      continue;
    if (take(dir, entry) < 0) {
      ok = false;
      break;
    }
  }
  const int code = errno;
  ::closedir(dir);
  errno = code;
  return ok;
}

// The status of `entry` of the listing `dir`, without following a link: 1
// when read, 0 when the entry went meanwhile, -1 on failure.
int EntryStatus(DIR* dir, const dirent* entry, struct stat* info) {
  if (::fstatat(::dirfd(dir), entry->d_name, info, AT_SYMLINK_NOFOLLOW) == 0)
    return 1;
  return errno == ENOENT ? 0 : -1;
}

}  // namespace

bool FolderHandle::List(std::vector<FolderEntry>* entries) const {
  entries->clear();
  if (faults::Inject(faults::Op::kListFolder))
    return false;
  return ReadEntries(fd_, [&](DIR* dir, const dirent* entry) {
    FolderEntry found{entry->d_name, PathKind::kFile};
    if (entry->d_type == DT_DIR) {
      found.kind = PathKind::kFolder;
    } else if (entry->d_type == DT_LNK) {
      found.kind = PathKind::kLink;
    } else if (entry->d_type == DT_UNKNOWN) {
      struct stat info;
      const int read = EntryStatus(dir, entry, &info);
      if (read <= 0)
        return read;
      found.kind = KindOf(info.st_mode);
    }
    entries->push_back(std::move(found));
    return 1;
  });
}

bool FolderHandle::ListInDetail(std::vector<ListedEntry>* entries) const {
  entries->clear();
  if (faults::Inject(faults::Op::kListFolder))
    return false;
  return ReadEntries(fd_, [&](DIR* dir, const dirent* entry) {
    // The status is read for every entry, whatever the listing's type
    // says: a regular file's mode is wanted, and a folder's type alone is
    // enough only where the caller does not need it.
    struct stat info;
    const int read = EntryStatus(dir, entry, &info);
    if (read <= 0)
      return read;
    ListedEntry found;
    found.name = entry->d_name;
    if (S_ISREG(info.st_mode)) {
      found.kind = PathKind::kFile;
      found.mode = info.st_mode & 0777;
    } else if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
      found.kind = KindOf(info.st_mode);
    } else {
      found.special = true;
    }
    entries->push_back(std::move(found));
    return 1;
  });
}

namespace {

// True when the folder open as `fd` carries an access list of its own, or
// one its new entries inherit, beyond its mode bits.
bool HasAccessList(int fd, bool* has) {
  for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) {
    if (::fgetxattr(fd, name, nullptr, 0) >= 0) {
      *has = true;
      return true;
    }
    if (errno != ENODATA && errno != ENOTSUP)
      return false;
  }
  *has = false;
  return true;
}

}  // namespace

bool FolderHandle::SameFolderState(const FolderHandle& other, bool* same) const {
  struct stat mine;
  struct stat theirs;
  bool myList = false;
  bool theirList = false;
  if (::fstat(fd_, &mine) != 0 || ::fstat(other.fd_, &theirs) != 0 ||
      !HasAccessList(fd_, &myList) || !HasAccessList(other.fd_, &theirList)) {
    return false;
  }
  *same = S_ISDIR(mine.st_mode) && S_ISDIR(theirs.st_mode) && mine.st_dev == theirs.st_dev &&
          mine.st_uid == theirs.st_uid && mine.st_gid == theirs.st_gid &&
          (mine.st_mode & 07777) == (theirs.st_mode & 07777) && !myList && !theirList;
  return true;
}

bool FolderHandle::Rename(const std::string& from, const FolderHandle& target,
                          const std::string& to) const {
  if (faults::Inject(faults::Op::kMoveFile))
    return false;
  Descriptor sourceHeld;
  Descriptor targetHeld;
  std::string sourceName;
  std::string targetName;
  const int source = EnterParent(fd_, from, &sourceHeld, &sourceName);
  if (source < 0)
    return false;
  const int into = EnterParent(target.fd_, to, &targetHeld, &targetName);
  if (into < 0)
    return false;
  if (::renameat2(source, sourceName.c_str(), into, targetName.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // A file system without the flag: the target is looked for first.
  struct stat info;
  if (::fstatat(into, targetName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return errno == ENOENT && ::renameat(source, sourceName.c_str(), into, targetName.c_str()) == 0;
}

bool FolderHandle::RemoveFile(const std::string& relative) const {
  if (faults::Inject(faults::Op::kRemoveFile))
    return false;
  Descriptor held;
  std::string name;
  const int folder = EnterParent(fd_, relative, &held, &name);
  if (folder < 0)
    return false;
  // A read-only file is refused as Windows refuses it, so that a file kept
  // read-only stays on either system.
  struct stat info;
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0) {
    errno = EACCES;
    return false;
  }
  return ::unlinkat(folder, name.c_str(), 0) == 0;
}

bool FolderHandle::RemoveFolder(const std::string& relative) const {
  if (faults::Inject(faults::Op::kRemoveFolder))
    return false;
  Descriptor held;
  std::string name;
  const int folder = EnterParent(fd_, relative, &held, &name);
  // unlinkat refuses a link with ENOTDIR when asked to remove a folder.
  return folder >= 0 && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

bool FolderHandle::FileMode(const std::string& relative, uint32_t* mode) const {
  if (faults::Inject(faults::Op::kFileMode))
    return false;
  Descriptor held;
  std::string name;
  const int folder = EnterParent(fd_, relative, &held, &name);
  if (folder < 0)
    return false;
  struct stat info;
  Descriptor file(OpenRegularFile(folder, name, &info));
  if (file.Get() < 0)
    return false;
  *mode = info.st_mode & 0777;
  return true;
}

bool FolderHandle::SetFileMode(const std::string& relative, uint32_t mode) const {
  if (faults::Inject(faults::Op::kFileMode))
    return false;
  Descriptor held;
  std::string name;
  const int folder = EnterParent(fd_, relative, &held, &name);
  if (folder < 0)
    return false;
  struct stat info;
  Descriptor file(OpenRegularFile(folder, name, &info));
  return file.Get() >= 0 && ::fchmod(file.Get(), static_cast<mode_t>(mode & 0777)) == 0;
}

bool FolderHandle::Flush() const {
  if (faults::Inject(faults::Op::kFlush))
    return false;
  return ::fsync(fd_) == 0;
}

}  // namespace platform
