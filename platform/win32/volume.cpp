/*
 * Answers two questions about the volume behind a path: its serial number, and its free space with
 * the cluster size. Only the free space is essential to GetVolumeSpace; a cluster size that cannot
 * be read gets a stand-by value.
 */
#include <windows.h>

#include <vector>

#include "platform/volume.h"
#include "platform/win32/file_information.h"
#include "platform/win32/system_path.h"

namespace platform {

bool GetVolumeId(const std::string& path, uint64_t* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!ReadFileInformation(path, false, &info))
    return false;
  *id = info.dwVolumeSerialNumber;
  return true;
}

bool GetVolumeSpace(const std::string& folder, VolumeSpace* space) {
  ULARGE_INTEGER available;
  if (!::GetDiskFreeSpaceExW(SystemPath(folder).c_str(), &available, nullptr, nullptr))
    return false;
  // This is what the calling user may still use, so a quota can make it less than the volume's
  // free space.
  space->freeBytes = available.QuadPart;
  // The cluster size is asked of the volume's root.
  std::vector<wchar_t> root(32768);
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD clusters = 0;
  if (::GetVolumePathNameW(SystemPath(folder).c_str(), root.data(),
                           static_cast<DWORD>(root.size())) &&
      ::GetDiskFreeSpaceW(root.data(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                          &clusters)) {
    // Widened before the product, so it is worked out in 64 bits: 8 sectors of 512 bytes give
    // 4096.
    space->blockBytes = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
  } else {
    space->blockBytes = 4096;
  }
  return true;
}

}  // namespace platform
