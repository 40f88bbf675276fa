#include "platform/posix/mount_table.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace platform::mount_table {
namespace {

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
  // the disk's name (sdb1 -> sdb, mmcblk0p1 -> mmcblk0).
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::ifstream flag("/sys/class/block/" + name + "/removable");
    int value = 0;
    if (flag >> value)
      return value == 1;
    while (!name.empty() && name.back() >= '0' && name.back() <= '9')
      name.pop_back();
    if (name.size() >= 2 && name.back() == 'p' && name[name.size() - 2] >= '0' &&
        name[name.size() - 2] <= '9') {
      name.pop_back();
    }
  }
  return false;
}

// nullopt: a pseudo file system, which is no drive at all.
std::optional<DriveType> TypeOf(const Mount& mount, const Probe& probe) {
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
    return probe.isRemovable(mount.source) ? DriveType::kRemovable : DriveType::kFixed;
  }
  return std::nullopt;
}

}  // namespace

std::vector<Mount> Parse(std::istream& in) {
  std::vector<Mount> mounts;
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
    if (!(fields >> mount.type >> mount.source))
      continue;
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

std::vector<Drive> DrivesOf(const std::vector<Mount>& mounts, const Probe& probe) {
  // The root file system is always a drive, whatever it is (an overlay in a
  // container, for instance), and comes first: its device then counts as
  // seen when the same file system turns up again under a bind mount.
  std::vector<Drive> drives{Drive{std::string(), DriveType::kFixed}};
  std::set<std::string> seenDevices;
  for (const Mount& mount : mounts) {
    if (mount.point == "/") {
      seenDevices.insert(mount.device);
      break;
    }
  }
  for (const Mount& mount : mounts) {
    if (mount.point == "/")
      continue;
    std::optional<DriveType> type = TypeOf(mount, probe);
    if (!type)
      continue;
    // A file system mounted at several places is one drive, scanned once.
    if (*type == DriveType::kFixed && seenDevices.count(mount.device) != 0)
      continue;
    // Containers bind single files (/etc/hosts) from the host's disk; a file
    // is no drive.
    if (!probe.isFolder(mount.point))
      continue;
    if (*type == DriveType::kFixed)
      seenDevices.insert(mount.device);
    drives.push_back(Drive{mount.point, *type});
  }
  return drives;
}

Probe SystemProbe() {
  Probe probe;
  probe.isFolder = [](const std::string& point) {
    struct stat info;
    return ::stat(point.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  probe.isRemovable = IsRemovableDevice;
  return probe;
}

}  // namespace platform::mount_table
