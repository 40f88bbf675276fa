#include <windows.h>

#include "platform/backend.h"
#include "platform/files.h"

namespace platform {

bool backend::CreateFolder(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool backend::RemoveFolder(const std::string& path) {
  return ::RemoveDirectoryA(path.c_str()) != 0;
}

bool backend::RemoveFile(const std::string& path) {
  return ::DeleteFileA(path.c_str()) != 0;
}

bool backend::CopyFileTo(const std::string& source, const std::string& target, bool failIfExists) {
  return ::CopyFileA(source.c_str(), target.c_str(), failIfExists ? TRUE : FALSE) != 0;
}

bool backend::MoveFileOver(const std::string& source, const std::string& target) {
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

bool CopyPermissions(const std::string& /*model*/, const std::string& /*file*/) {
  return true;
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
