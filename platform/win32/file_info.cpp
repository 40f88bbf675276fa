#include "platform/file_info.h"

#include <sys/stat.h>

#include "platform/win32/system_path.h"

namespace platform {
namespace {

// Seconds between 1601-01-01, where FILETIME counts from, and 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

uint64_t ToFileTimeTicks(int64_t seconds) {
  int64_t sinceEpoch = seconds + kFileTimeEpochSeconds;
  if (sinceEpoch < 0)
    return 0;
  return static_cast<uint64_t>(sinceEpoch) * 10000000ull;
}

}  // namespace

bool GetFileInfo(const std::string& path, FileInfo* info) {
  // The C run-time's stat reports the creation time in st_ctime on Windows.
  struct _stat64 entry;
  if (_wstat64(SystemPath(path).c_str(), &entry) != 0)
    return false;
  if ((entry.st_mode & _S_IFMT) == _S_IFDIR) {
    info->kind = FileInfo::Kind::kFolder;
  } else if ((entry.st_mode & _S_IFMT) == _S_IFREG) {
    info->kind = FileInfo::Kind::kFile;
  } else {
    info->kind = FileInfo::Kind::kOther;
  }
  info->size = static_cast<uint64_t>(entry.st_size);
  info->lastWriteTime = ToFileTimeTicks(entry.st_mtime);
  info->creationTime = ToFileTimeTicks(entry.st_ctime);
  return true;
}

}  // namespace platform
