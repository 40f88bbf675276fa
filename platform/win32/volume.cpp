#include <windows.h>

#include <vector>

#include "platform/volume.h"

namespace platform {

bool GetVolumeId(const std::string& path, uint64_t* id) {
  HANDLE handle = ::CreateFileA(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!known) {
    ::SetLastError(error);
    return false;
  }
  *id = info.dwVolumeSerialNumber;
  return true;
}

bool GetVolumeSpace(const std::string& folder, VolumeSpace* space) {
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr))
    return false;
  space->freeBytes = available.QuadPart;
  // The cluster size is asked of the volume's root.
  std::vector<char> root(32768);
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  if (::GetVolumePathNameA(folder.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
      ::GetDiskFreeSpaceA(root.data(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                          &clusters)) {
    space->blockBytes = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
  } else {
    space->blockBytes = 4096;
  }
  return true;
}

}  // namespace platform
