#include <windows.h>

#include "platform/faults.h"
#include "platform/files.h"

namespace platform {

bool CreateFolder(const std::string& path) {
  if (faults::Inject(faults::Op::kCreateFolder))
    return false;
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool RemoveFolder(const std::string& path) {
  if (faults::Inject(faults::Op::kRemoveFolder))
    return false;
  return ::RemoveDirectoryA(path.c_str()) != 0;
}

bool RemoveFile(const std::string& path) {
  if (faults::Inject(faults::Op::kRemoveFile))
    return false;
  return ::DeleteFileA(path.c_str()) != 0;
}

bool CopyFileTo(const std::string& source, const std::string& target, bool failIfExists) {
  if (faults::Inject(faults::Op::kCopyFile))
    return false;
  return ::CopyFileA(source.c_str(), target.c_str(), failIfExists ? TRUE : FALSE) != 0;
}

bool MoveFileOver(const std::string& source, const std::string& target) {
  if (faults::Inject(faults::Op::kMoveFile))
    return false;
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, so that the
  // caller can fall back to copy and delete. A read-only target is refused by
  // the system with ERROR_ACCESS_DENIED.
  DWORD attributes = ::GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return ::MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

PathKind GetPathKind(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return PathKind::kMissing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return PathKind::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return PathKind::kFolder;
  return PathKind::kFile;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return false;
  attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                        : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (attributes == 0)
    attributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileAttributesA(path.c_str(), attributes) != 0;
}

bool IsReadOnly(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace platform
