#include "platform/confined_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/faults.h"
#include "platform/posix/flush_at.h"
#include "platform/posix/relative_path.h"

namespace platform {
namespace {

// Folders kept open at a time, besides the top. The walks of an update go
// folder by folder, so a small cache serves them; when it is full it is
// emptied, and folders are opened again from the top as they are needed.
constexpr size_t kOpenFolders = 128;

// A path cut into the folder that holds the entry and the entry's name.
struct Split {
  std::string folder;  // empty for the top
  std::string name;
};

bool SplitPath(const std::string& relative, Split* split) {
  return SplitRelative(relative, &split->folder, &split->name);
}

bool IsAtOrBelow(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

struct ConfinedFolder::Impl {
  std::string top;
  int topFd = -1;
  std::unordered_map<std::string, int> open;
  // Folders taken with Keep: never let go of while the tree is open.
  std::unordered_map<std::string, int> kept;
  // A folder that emptying the cache must leave open: the source folder of
  // a move while the target folder is being opened.
  int pinned = -1;

  void Forget(const std::string& folder) {
    for (auto it = kept.begin(); it != kept.end();) {
      if (IsAtOrBelow(it->first, folder)) {
        ::close(it->second);
        it = kept.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = open.begin(); it != open.end();) {
      if (IsAtOrBelow(it->first, folder)) {
        ::close(it->second);
        it = open.erase(it);
      } else {
        ++it;
      }
    }
  }

  void ForgetAll() {
    for (auto& [path, fd] : open)
      ::close(fd);
    open.clear();
    for (auto& [path, fd] : kept)
      ::close(fd);
    kept.clear();
  }

  void ForgetAllButPinned() {
    for (auto it = open.begin(); it != open.end();) {
      if (it->second == pinned) {
        ++it;
      } else {
        ::close(it->second);
        it = open.erase(it);
      }
    }
  }

  // The descriptor of the folder `folder` (relative, "" for the top), each
  // level entered without following a link. -1 (and errno) on failure:
  // ELOOP for a link on the way, ENOTDIR for a file, ENOENT for nothing.
  int Folder(const std::string& folder) {
    if (folder.empty())
      return topFd;
    auto found = open.find(folder);
    if (found != open.end())
      return found->second;
    auto held = kept.find(folder);
    if (held != kept.end())
      return held->second;
    size_t last = folder.rfind('/');
    int parent = Folder(last == std::string::npos ? std::string() : folder.substr(0, last));
    if (parent < 0)
      return -1;
    const std::string name = last == std::string::npos ? folder : folder.substr(last + 1);
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      return -1;
    // What was opened is checked to be a folder, as O_DIRECTORY asked.
    struct stat info;
    const bool folderOpened = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    if (!folderOpened) {
      ::close(fd);
      errno = ENOTDIR;
      return -1;
    }
    if (open.size() >= kOpenFolders) {
      // The parent may be among those closed here; it is not used again.
      ForgetAllButPinned();
    }
    open.emplace(folder, fd);
    return fd;
  }
};

ConfinedFolder::ConfinedFolder() : impl_(std::make_unique<Impl>()) {}

ConfinedFolder::~ConfinedFolder() {
  Close();
}

bool ConfinedFolder::Open(const std::string& top) {
  Close();
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  impl_->top = top;
  impl_->topFd = fd;
  return true;
}

void ConfinedFolder::Close() {
  impl_->ForgetAll();
  if (impl_->topFd >= 0)
    ::close(impl_->topFd);
  impl_->topFd = -1;
}

const std::string& ConfinedFolder::Top() const {
  return impl_->top;
}

bool ConfinedFolder::Look(const std::string& relative, PathKind* kind) {
  Split split;
  if (!SplitPath(relative, &split))
    return false;
  int folder = impl_->Folder(split.folder);
  if (folder < 0) {
    if (errno != ENOENT)
      return false;
    *kind = PathKind::kMissing;
    return true;
  }
  struct stat info;
  if (::fstatat(folder, split.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT)
      return false;
    *kind = PathKind::kMissing;
    return true;
  }
  *kind = S_ISLNK(info.st_mode)   ? PathKind::kLink
          : S_ISDIR(info.st_mode) ? PathKind::kFolder
                                  : PathKind::kFile;
  return true;
}

bool ConfinedFolder::Keep(const std::string& relative, FolderHandle folder) {
  Split split;
  if (!SplitPath(relative, &split))
    return false;
  if (!folder.IsOpen()) {
    errno = EBADF;
    return false;
  }
  impl_->Forget(relative);
  impl_->kept.emplace(relative, std::exchange(folder.fd_, -1));
  return true;
}

bool ConfinedFolder::OpenFolder(const std::string& relative, FolderHandle* folder) {
  folder->Close();
  if (!relative.empty()) {
    Split split;
    if (!SplitPath(relative, &split))
      return false;
  }
  int fd = impl_->Folder(relative);
  if (fd < 0)
    return false;
  folder->fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (folder->fd_ < 0)
    return false;
  folder->path_ = relative.empty() ? impl_->top : impl_->top + "/" + relative;
  return true;
}

bool ConfinedFolder::Move(const std::string& from, const std::string& to) {
  Split source;
  Split target;
  if (!SplitPath(from, &source) || !SplitPath(to, &target))
    return false;
  if (faults::Inject(faults::Op::kMoveFile))
    return false;
  int held = impl_->Folder(source.folder);
  if (held < 0)
    return false;
  // The source folder's descriptor must survive opening the target's.
  impl_->pinned = held;
  int targetFolder = impl_->Folder(target.folder);
  impl_->pinned = -1;
  bool moved = false;
  if (targetFolder >= 0) {
    moved = ::renameat2(held, source.name.c_str(), targetFolder, target.name.c_str(),
                        RENAME_NOREPLACE) == 0;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the flag: the target is looked for first.
      struct stat info;
      if (::fstatat(targetFolder, target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
      } else if (errno == ENOENT) {
        moved = ::renameat(held, source.name.c_str(), targetFolder, target.name.c_str()) == 0;
      }
    }
  }
  int code = errno;
  // Folders kept open below the source now live elsewhere.
  impl_->Forget(from);
  errno = code;
  return moved;
}

bool ConfinedFolder::MoveFolder(const std::string& from, const std::string& to) {
  Split source;
  if (!SplitPath(from, &source))
    return false;
  int held = impl_->Folder(source.folder);
  if (held < 0)
    return false;
  // Opened as a folder without following a link, and checked, just before
  // the rename.
  const int fd =
      ::openat(held, source.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat info;
  const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  if (!folder) {
    errno = ENOTDIR;
    return false;
  }
  return Move(from, to);
}

bool ConfinedFolder::MakeFolder(const std::string& relative) {
  Split split;
  if (!SplitPath(relative, &split))
    return false;
  if (faults::Inject(faults::Op::kCreateFolder))
    return false;
  int folder = impl_->Folder(split.folder);
  return folder >= 0 && ::mkdirat(folder, split.name.c_str(), 0777) == 0;
}

bool ConfinedFolder::RemoveFolder(const std::string& relative) {
  Split split;
  if (!SplitPath(relative, &split))
    return false;
  if (faults::Inject(faults::Op::kRemoveFolder))
    return false;
  impl_->Forget(relative);
  int folder = impl_->Folder(split.folder);
  return folder >= 0 && ::unlinkat(folder, split.name.c_str(), AT_REMOVEDIR) == 0;
}

bool ConfinedFolder::Flush(const std::string& relative) {
  Split split;
  if (!SplitPath(relative, &split))
    return false;
  if (faults::Inject(faults::Op::kFlush))
    return false;
  int folder = impl_->Folder(split.folder);
  if (folder < 0)
    return false;
  return posix::FlushAt(folder, split.name.c_str());
}

bool ConfinedFolder::FlushChanges() {
  if (faults::Inject(faults::Op::kFlush))
    return false;
  if (impl_->topFd < 0) {
    errno = EBADF;
    return false;
  }
  return ::syncfs(impl_->topFd) == 0;
}

}  // namespace platform
