/*
 * Tells which drives and mount points there are, reading the kernel's mount table anew on each
 * call. A list set with SetDrivesForTesting replaces the table for both queries until it is set to
 * nullopt; testLock guards it, since threads may share it.
 */
#include <fstream>
#include <mutex>

#include "platform/drives.h"
#include "platform/posix/mount_table.h"

namespace platform {
namespace {

std::mutex testLock;
std::optional<std::vector<Drive>> testDrives;

std::vector<mount_table::Mount> ReadMountTable() {
  std::ifstream in("/proc/self/mountinfo");
  return mount_table::Parse(in);
}

}  // namespace

std::vector<Drive> ListDrives() {
  {
    // Held only for the look at the test list, not while the mount table is read.
    std::lock_guard<std::mutex> guard(testLock);
    if (testDrives)
      return *testDrives;
  }
  return mount_table::DrivesOf(ReadMountTable(), mount_table::SystemProbe());
}

std::vector<std::string> ListMountPoints() {
  {
    std::lock_guard<std::mutex> guard(testLock);
    if (testDrives) {
      std::vector<std::string> points;
      // An empty root stands for "/".
      for (const Drive& drive : *testDrives)
        points.push_back(drive.root.empty() ? "/" : drive.root);
      return points;
    }
  }
  std::vector<std::string> points;
  for (const mount_table::Mount& mount : ReadMountTable())
    points.push_back(mount.point);
  return points;
}

void SetDrivesForTesting(std::optional<std::vector<Drive>> drives) {
  std::lock_guard<std::mutex> guard(testLock);
  testDrives = std::move(drives);
}

}  // namespace platform
