/*
 * Lists the drive letters in use with their types, unless a test has set a list, even an empty
 * one, to be returned instead. The lock covers just that list.
 */
#include <windows.h>

#include <mutex>

#include "platform/drives.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

std::mutex testLock;
std::optional<std::vector<Drive>> testDrives;

}  // namespace

std::vector<Drive> ListDrives() {
  {
    std::lock_guard<std::mutex> guard(testLock);
    if (testDrives)
      return *testDrives;
  }
  std::vector<Drive> drives;
  DWORD mask = ::GetLogicalDrives();
  // Bit 0 is A:, so a mask of binary 1100 gives C: and D:, and the loop ends at bit 4.
  for (int bit = 0; bit < 26 && (mask >> bit) != 0; ++bit) {
    if ((mask & (1u << bit)) == 0)
      continue;
    std::string root(1, static_cast<char>('A' + bit));
    root += ':';
    // GetDriveTypeW needs the trailing backslash; the stored root goes without it.
    UINT type = ::GetDriveTypeW(Widen(root + "\\").c_str());
    drives.push_back(Drive{root, static_cast<DriveType>(type <= 6 ? type : 0)});
  }
  return drives;
}

std::vector<std::string> ListMountPoints() {
  // Drive letters do not nest on Windows, so there is nothing to stay out of.
  return {};
}

void SetDrivesForTesting(std::optional<std::vector<Drive>> drives) {
  std::lock_guard<std::mutex> guard(testLock);
  testDrives = std::move(drives);
}

}  // namespace platform
