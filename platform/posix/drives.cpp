#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/drives.h"

namespace platform {
namespace {

std::mutex testLock;
std::optional<std::vector<Drive>> testDrives;

struct Mount {
  std::string point;
  std::string device;  // major:minor
  std::string type;
  std::string source;
};

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string Unescape(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      int value = 0;
      bool octal = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = text[i + k];
        if (c < '0' || c > '7')
          octal = false;
        value = value * 8 + (c - '0');
      }
      if (octal) {
        result.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    result.push_back(text[i]);
  }
  return result;
}

std::vector<Mount> ReadMountTable() {
  std::vector<Mount> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point))
      continue;
    std::string field;
    while (fields >> field && field != "-") {
    }
    Mount mount;
    mount.point = Unescape(point);
    mount.device = device;
    fields >> mount.type >> mount.source;
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

bool IsOneOf(const std::string& type, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (type == name)
      return true;
  }
  return false;
}

bool IsRemovableDevice(const std::string& source) {
  if (source.rfind("/dev/", 0) != 0)
    return false;
  std::string name = source.substr(5);
  // A partition's removable flag lives on its whole disk: try the name, then
  // the name without trailing digits (sdb1 -> sdb).
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::ifstream flag("/sys/class/block/" + name + "/removable");
    int value = 0;
    if (flag >> value)
      return value == 1;
    while (!name.empty() && name.back() >= '0' && name.back() <= '9')
      name.pop_back();
  }
  return false;
}

// nullopt: a pseudo file system, which is no drive at all.
std::optional<DriveType> TypeOf(const Mount& mount) {
  const std::string& type = mount.type;
  if (IsOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs",
                     "fuse.sshfs", "9p", "davfs", "fuse.rclone"})) {
    return DriveType::kRemote;
  }
  if (IsOneOf(type, {"iso9660", "udf"}))
    return DriveType::kCdrom;
  if (IsOneOf(type, {"tmpfs", "ramfs"}))
    return DriveType::kRamdisk;
  if (IsOneOf(type,
              {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "msdos", "exfat", "ntfs", "ntfs3",
               "fuseblk", "f2fs", "jfs", "reiserfs", "zfs", "hfsplus", "nilfs2", "bcachefs"})) {
    return IsRemovableDevice(mount.source) ? DriveType::kRemovable : DriveType::kFixed;
  }
  return std::nullopt;
}

}  // namespace

std::vector<Drive> ListDrives() {
  {
    std::lock_guard<std::mutex> guard(testLock);
    if (testDrives)
      return *testDrives;
  }
  std::vector<Drive> drives;
  std::set<std::string> seenDevices;
  bool haveRoot = false;
  for (const Mount& mount : ReadMountTable()) {
    std::optional<DriveType> type = TypeOf(mount);
    bool isRoot = mount.point == "/";
    // The root file system is always a drive, whatever it is (an overlay in a
    // container, for instance).
    if (isRoot)
      type = DriveType::kFixed;
    if (!type)
      continue;
    // A file system mounted at several places is one drive, scanned once.
    if (*type == DriveType::kFixed && !seenDevices.insert(mount.device).second)
      continue;
    if (isRoot) {
      if (haveRoot)
        continue;
      haveRoot = true;
    }
    drives.push_back(Drive{isRoot ? std::string() : mount.point, *type});
  }
  if (!haveRoot)
    drives.insert(drives.begin(), Drive{std::string(), DriveType::kFixed});
  return drives;
}

std::vector<std::string> ListMountPoints() {
  {
    std::lock_guard<std::mutex> guard(testLock);
    if (testDrives) {
      std::vector<std::string> points;
      for (const Drive& drive : *testDrives)
        points.push_back(drive.root.empty() ? "/" : drive.root);
      return points;
    }
  }
  std::vector<std::string> points;
  for (const Mount& mount : ReadMountTable())
    points.push_back(mount.point);
  return points;
}

void SetDrivesForTesting(std::optional<std::vector<Drive>> drives) {
  std::lock_guard<std::mutex> guard(testLock);
  testDrives = std::move(drives);
}

}  // namespace platform
