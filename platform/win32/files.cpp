/*
 * Carries out single operations on files and folders through the wide-character Win32 calls,
 * passing each path it uses through SystemPath first. Operations that fail return false and leave
 * the reason to GetLastError. The queries look at attributes alone and open nothing.
 */
#include <windows.h>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/win32/system_path.h"
#include "platform/win32/wide_text.h"

namespace platform {

bool backend::CreateFolder(const std::string& path) {
  return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0;
}

// RemoveDirectoryW removes only an empty folder, so the contents must be deleted first.
bool backend::RemoveFolder(const std::string& path) {
  return ::RemoveDirectoryW(SystemPath(path).c_str()) != 0;
}

bool backend::RemoveFile(const std::string& path) {
  return ::DeleteFileW(SystemPath(path).c_str()) != 0;
}

bool backend::CopyFileTo(const std::string& source, const std::string& target, bool failIfExists) {
  return ::CopyFileW(SystemPath(source).c_str(), SystemPath(target).c_str(),
                     failIfExists ? TRUE : FALSE) != 0;
}

bool backend::MoveFileOver(const std::string& source, const std::string& target) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, so that the
  // caller can fall back to copy and delete. A read-only target is refused by
  // the system with ERROR_ACCESS_DENIED.
  DWORD attributes = ::GetFileAttributesW(SystemPath(target).c_str());
  // A target that does not exist has no attributes to read and goes straight on to the move.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return ::MoveFileExW(SystemPath(source).c_str(), SystemPath(target).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

// Changes nothing, so true does not mean that the file now has the model's permissions.
bool CopyPermissions(const std::string& /*model*/, const std::string& /*file*/) {
  return true;
}

PathKind GetPathKind(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return PathKind::kMissing;
  // Tested before the folder flag, because a junction or a link to a folder has both; the other
  // order would report it as a plain folder.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return PathKind::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return PathKind::kFolder;
  return PathKind::kFile;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return false;
  attributes = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                        : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // Clearing read-only on a file with no other attribute leaves 0; FILE_ATTRIBUTE_NORMAL is the
  // value that stands for none set.
  if (attributes == 0)
    attributes = FILE_ATTRIBUTE_NORMAL;
  return ::SetFileAttributesW(SystemPath(path).c_str(), attributes) != 0;
}

bool IsReadOnly(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  // Folders are left out because the attribute does not stop changes inside a folder on Windows. A
  // path whose attributes cannot be read counts as not read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace platform

// On failure this returns null and the reason is in errno, as with any C run-time call.
std::FILE* platform::backend::OpenStream(const std::string& path, const char* mode) {
  return ::_wfopen(SystemPath(path).c_str(), Widen(mode).c_str());
}
