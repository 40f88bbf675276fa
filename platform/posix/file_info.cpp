#include "platform/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {
namespace {

// Seconds between 1601-01-01, where FILETIME counts from, and 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

uint64_t ToFileTimeTicks(const struct statx_timestamp& time) {
  int64_t sinceEpoch = time.tv_sec + kFileTimeEpochSeconds;
  if (sinceEpoch < 0)
    return 0;
  return static_cast<uint64_t>(sinceEpoch) * 10000000ull + time.tv_nsec / 100;
}

}  // namespace

bool GetFileInfo(const std::string& path, FileInfo* info) {
  struct statx entry;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &entry) != 0) {
    return false;
  }
  if (S_ISLNK(entry.stx_mode)) {
    info->kind = FileInfo::Kind::kLink;
  } else if (S_ISDIR(entry.stx_mode)) {
    info->kind = FileInfo::Kind::kFolder;
  } else if (S_ISREG(entry.stx_mode)) {
    info->kind = FileInfo::Kind::kFile;
  } else {
    info->kind = FileInfo::Kind::kOther;
  }
  info->size = entry.stx_size;
  info->lastWriteTime = ToFileTimeTicks(entry.stx_mtime);
  // Not every file system keeps a birth time; the last write is the closest
  // stand-in there.
  info->creationTime =
      (entry.stx_mask & STATX_BTIME) ? ToFileTimeTicks(entry.stx_btime) : info->lastWriteTime;
  return true;
}

}  // namespace platform
