#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/system_path.h"

namespace platform {

// Reads what the system keeps of the entry at `path` (a file or a folder):
// its volume's serial number, its index there, its attributes. The entry is
// opened with no access right, so that naming it needs nothing the user may
// not do; with `followLink` false a final link or junction is read as
// itself. False leaves the system's error in GetLastError().
inline bool ReadFileInformation(const std::string& path, bool followLink,
                                BY_HANDLE_FILE_INFORMATION* info) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  const bool known = ::GetFileInformationByHandle(handle, info) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!known)
    ::SetLastError(error);
  return known;
}

// Reads the attributes of the entry open as `handle`, and nothing else:
// GetFileInformationByHandle also asks for the volume's serial number,
// which Wine answers through its mount manager, a round trip to another
// process for every entry. False leaves the system's error.
inline bool ReadAttributes(HANDLE handle, DWORD* attributes) {
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return false;
  *attributes = basic.FileAttributes;
  return true;
}

// Why the entry open as `handle` is not a plain folder, or 0 when it is
// one: the system's error when its attributes cannot be read,
// ERROR_CANT_ACCESS_FILE for a link or junction (whatever it points to),
// ERROR_DIRECTORY for anything else that is no folder.
inline DWORD PlainFolderRefusal(HANDLE handle) {
  DWORD attributes = 0;
  if (!ReadAttributes(handle, &attributes))
    return ::GetLastError();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return ERROR_CANT_ACCESS_FILE;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return ERROR_DIRECTORY;
  return 0;
}

}  // namespace platform
