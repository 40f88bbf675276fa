#pragma once

#include <windows.h>

namespace platform {

// Reads the attributes of the entry open as `handle` (folder, reparse
// point, read-only, ...). The basic information is all a check of an
// entry's kind needs: GetFileInformationByHandle also asks for the volume's
// serial number, which costs a round trip to the volume's driver for every
// entry opened (under Wine, to its mount manager, the larger part of
// opening a folder). False leaves the system's error in GetLastError().
inline bool ReadEntryAttributes(HANDLE handle, DWORD* attributes) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return false;
  *attributes = basic.FileAttributes;
  return true;
}

}  // namespace platform
