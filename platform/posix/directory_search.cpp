/*
 * Lists the entries of a folder that match a wildcard. Begin cuts the pattern into folder and
 * mask, opens the folder and reads up to the first match, so a search that finds nothing already
 * fails there; Next hands out that waiting entry first and then reads on. Both rely on ReadMatch
 * to filter and describe entries. LookUpEntry describes a single entry whose name is known,
 * without a search.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/backend.h"
#include "platform/directory_search.h"

namespace platform {

struct DirectorySearch::Impl {
  DIR* dir = nullptr;
  std::string mask;
  bool matchAll = false;
  // Windows reports the first match when the search starts; the entry read
  // ahead to do the same waits here.
  bool havePending = false;
  DirEntry pending;

  bool ReadMatch(DirEntry* entry) {
    for (;;) {
      // readdir returns null both at the end and on an error; cleared here, errno is still 0 after
      // the last entry.
      errno = 0;
      struct dirent* item = ::readdir(dir);
      if (item == nullptr)
        return false;
      if (!matchAll && !MatchesWildcard(mask, item->d_name))
        continue;
      entry->name = item->d_name;
      unsigned char type = item->d_type;
      // Some file systems leave the type out, so the entry itself is asked, without following a
      // link. If that fails too, it counts as neither folder nor link.
      if (type == DT_UNKNOWN) {
        struct stat info;
        if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
          type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
      }
      entry->isDirectory = type == DT_DIR;
      entry->isLink = type == DT_LNK;
      entry->mode = kUnknownMode;
      return true;
    }
  }
};

DirectorySearch::DirectorySearch() : impl_(std::make_unique<Impl>()) {}

DirectorySearch::~DirectorySearch() {
  Close();
}

bool DirectorySearch::Begin(const std::string& pattern) {
  std::string folder;
  std::string::size_type slash = pattern.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    impl_->mask = pattern;
  } else {
    folder = slash == 0 ? "/" : pattern.substr(0, slash);
    impl_->mask = pattern.substr(slash + 1);
  }
  // As on Windows, "*.*" also covers names without a dot.
  impl_->matchAll = impl_->mask == "*" || impl_->mask == "*.*";
  impl_->dir = ::opendir(folder.c_str());
  if (impl_->dir == nullptr)
    return false;
  if (!impl_->ReadMatch(&impl_->pending)) {
    Close();
    errno = ENOENT;
    return false;
  }
  impl_->havePending = true;
  return true;
}

bool DirectorySearch::Next(DirEntry* entry) {
  if (impl_->dir == nullptr)
    return false;
  if (impl_->havePending) {
    impl_->havePending = false;
    *entry = std::move(impl_->pending);
    return true;
  }
  return impl_->ReadMatch(entry);
}

void DirectorySearch::Close() {
  if (impl_->dir != nullptr) {
    int saved = errno;
    ::closedir(impl_->dir);
    errno = saved;
    impl_->dir = nullptr;
  }
  impl_->havePending = false;
}

Lookup backend::LookUpEntry(const std::string& folder, const std::string& name, DirEntry* entry) {
  struct stat info;
  // ENOTDIR means that a file stands where a folder was named, so the entry cannot exist; other
  // errors leave the question open.
  if (::lstat((folder + "/" + name).c_str(), &info) != 0)
    return errno == ENOENT || errno == ENOTDIR ? Lookup::kMissing : Lookup::kFailed;
  entry->name = name;
  entry->isDirectory = S_ISDIR(info.st_mode);
  entry->isLink = S_ISLNK(info.st_mode);
  entry->mode = S_ISREG(info.st_mode) ? info.st_mode & 0777 : kUnknownMode;
  return Lookup::kFound;
}

}  // namespace platform
