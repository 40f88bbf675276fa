/*
 * Carries out file operations with POSIX calls while keeping some rules of Windows: a regular file
 * without a write bit is neither removed nor replaced, and a folder is refused where a file is
 * expected. The backend functions look at the entry first where such a rule applies, then act, and
 * leave the reason for a failure in errno. Removing and moving concern a link itself, while
 * copying and changing permissions follow it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/path.h"

namespace platform {
namespace {

// Windows refuses to replace or delete a read-only file whoever asks; root
// on Linux is not stopped by permission bits, so the bits are checked here.
bool HasNoWriteBit(const struct stat& info) {
  // One write bit of the three is enough to be writable: 0444 and 0555 are read-only, 0644 and
  // 0464 are not.
  return (info.st_mode & 0222) == 0;
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && HasNoWriteBit(info);
}

}  // namespace

bool backend::CreateFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0;
}

bool backend::RemoveFolder(const std::string& path) {
  // rmdir refuses a folder that still has entries.
  return ::rmdir(NormalFolder(path).c_str()) == 0;
}

bool backend::RemoveFile(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0)
    return false;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (S_ISREG(info.st_mode) && HasNoWriteBit(info)) {
    errno = EACCES;
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

bool backend::CopyFileTo(const std::string& source, const std::string& target, bool failIfExists) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  // Closes the source and reports the failure. The code is passed by value and set after the
  // close, which may itself change errno.
  auto refuse = [in](int code) {
    ::close(in);
    errno = code;
    return false;
  };
  struct stat sourceInfo;
  if (::fstat(in, &sourceInfo) != 0)
    return refuse(errno);
  if (!S_ISREG(sourceInfo.st_mode))
    return refuse(S_ISDIR(sourceInfo.st_mode) ? EISDIR : EINVAL);
  struct stat targetInfo;
  // A failure here, as for a missing target or a link that leads nowhere, is left for the open
  // below to settle.
  if (::stat(target.c_str(), &targetInfo) == 0) {
    if (failIfExists)
      return refuse(EEXIST);
    if (S_ISDIR(targetInfo.st_mode))
      return refuse(EISDIR);
    if (HasNoWriteBit(targetInfo))
      return refuse(EACCES);
    // Opening the target would truncate the source before a byte is read;
    // Windows refuses this copy as well.
    if (targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino)
      return refuse(EINVAL);
  }
  // O_EXCL also refuses a target that appeared after the check above.
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
  // The source's permission bits, less the umask, apply only if the file is created here; an
  // existing target keeps its own.
  int out = ::open(target.c_str(), flags, sourceInfo.st_mode & 0777);
  if (out < 0)
    return refuse(errno);
  static constexpr size_t kChunk = 1 << 20;
  std::string buffer(kChunk, '\0');
  bool ok = true;
  int code = 0;
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), kChunk);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      ok = false;
      code = errno;
      break;
    }
    if (got == 0)
      break;
    // write may take less than it is given: if 1000000 of 1048576 bytes go out, the next round
    // starts at the remaining 48576.
    ssize_t done = 0;
    while (done < got) {
      ssize_t wrote = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (wrote < 0) {
        if (errno == EINTR)
          continue;
        ok = false;
        code = errno;
        break;
      }
      done += wrote;
    }
    if (!ok)
      break;
  }
  // Asked while the target is still open, since the clean-up below depends on the answer.
  struct stat written;
  bool regular = ::fstat(out, &written) == 0 && S_ISREG(written.st_mode);
  // Some file systems report a failed write only at the close, so this counts as a failed copy
  // too; an earlier error keeps its code.
  if (::close(out) != 0 && ok) {
    ok = false;
    code = errno;
  }
  ::close(in);
  // A half-written copy is worse than none (a full disk would otherwise leave
  // a truncated file that looks installed), so it goes, as on Windows. Only a
  // regular file is removed: a device the target named stays.
  if (!ok && regular)
    ::unlink(target.c_str());
  errno = code;
  return ok;
}

bool backend::MoveFileOver(const std::string& source, const std::string& target) {
  struct stat targetInfo;
  if (::lstat(target.c_str(), &targetInfo) == 0) {
    if (S_ISDIR(targetInfo.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (S_ISREG(targetInfo.st_mode) && HasNoWriteBit(targetInfo)) {
      errno = EACCES;
      return false;
    }
  }
  // rename replaces an existing target in one step, but fails with EXDEV if the two paths are on
  // different file systems.
  return ::rename(source.c_str(), target.c_str()) == 0;
}

bool CopyPermissions(const std::string& model, const std::string& file) {
  struct stat info;
  if (::stat(model.c_str(), &info) != 0)
    return false;
  return ::chmod(file.c_str(), info.st_mode & 0777) == 0;
}

PathKind GetPathKind(const std::string& path) {
  struct stat info;
  // Whatever the reason for the failure, the path is reported as missing.
  if (::lstat(NormalFolder(path).c_str(), &info) != 0)
    return PathKind::kMissing;
  if (S_ISLNK(info.st_mode))
    return PathKind::kLink;
  if (S_ISDIR(info.st_mode))
    return PathKind::kFolder;
  // Devices, pipes and sockets count as files here.
  return PathKind::kFile;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0)
    return false;
  mode_t mode = info.st_mode & 07777;
  // Only the owner's write bit comes back: 0664 becomes 0444 when made read-only and 0644 when
  // made writable again.
  mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | 0200);
  return ::chmod(path.c_str(), mode) == 0;
}

bool IsReadOnly(const std::string& path) {
  return IsReadOnlyFile(path);
}

}  // namespace platform

std::FILE* platform::backend::OpenStream(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}
