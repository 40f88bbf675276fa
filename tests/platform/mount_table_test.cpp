/*
 * Feeds a written-out Linux mount table through Parse and DrivesOf and compares the resulting
 * drives, in order, with a fixed list. Parse turns lines into mounts; DrivesOf then chooses among
 * them and gives each a type, asking the probe what the text alone cannot tell. The probe's
 * answers are made up here, so no real disk matters. On Windows the test is skipped.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/mount_table.h"
#endif

namespace {

TEST(MountTable, DrivesAreTheLocalAndRemoteFileSystemsOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows lists drive letters, not a mount table";
#else
  using platform::DriveType;
  // A bind mount of the root's disk comes before the root itself, a file is
  // bound in as containers do, and one mount point has an escaped space.
  std::istringstream table(
      "22 1 0:21 / /proc rw,nosuid shared:5 - proc proc rw\n"
      "23 1 0:22 / /sys rw shared:6 - sysfs sysfs rw\n"
      "25 1 0:5 / /dev rw - devtmpfs udev rw,size=100k\n"
      "30 25 0:25 / /dev/shm rw - tmpfs tmpfs rw\n"
      "40 1 8:1 /srv/data /mnt/bind rw - ext4 /dev/sda1 rw\n"
      "1 0 8:1 / / rw shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "41 1 8:17 / /media/usb rw,nosuid shared:9 - vfat /dev/sdb1 rw\n"
      "42 1 0:50 / /mnt/share rw - nfs4 server:/share rw\n"
      "43 1 8:2 / /mnt/My\\040Data rw - xfs /dev/sda2 rw\n"
      "44 1 8:3 /hosts /etc/hosts rw - ext4 /dev/sda3 rw\n"
      "45 1 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
      "46 23 0:60 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
      "47 1 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
      "48 1 8:2 / /home/second rw - xfs /dev/sda2 rw\n"
      "broken line\n");
  std::vector<platform::mount_table::Mount> mounts = platform::mount_table::Parse(table);
  // Fifteen lines go in and "broken line" is dropped. Index 8 is the line numbered 43, whose
  // `\040` is the octal code of a space.
  ASSERT_EQ(mounts.size(), 14u);
  EXPECT_EQ(mounts[8].point, "/mnt/My Data");
  EXPECT_EQ(mounts[8].device, "8:2");
  EXPECT_EQ(mounts[8].type, "xfs");
  EXPECT_EQ(mounts[8].source, "/dev/sda2");

  platform::mount_table::Probe probe;
  // Answering no for /etc/hosts keeps that bound file out of the drives, although its type is ext4
  // like the root's.
  probe.isFolder = [](const std::string& point) { return point != "/etc/hosts"; };
  probe.isRemovable = [](const std::string& source) { return source == "/dev/sdb1"; };
  std::vector<platform::Drive> drives = platform::mount_table::DrivesOf(mounts, probe);

  struct Expected {
    const char* root;
    DriveType type;
  };
  // The root comes first, written as "", though it is the table's sixth line. Device 8:1 is listed
  // for it and not for /mnt/bind; 8:2 is listed once, at /mnt/My Data, and not again at
  // /home/second.
  const Expected expected[] = {
      {"", DriveType::kFixed},
      {"/dev/shm", DriveType::kRamdisk},
      {"/media/usb", DriveType::kRemovable},
      {"/mnt/share", DriveType::kRemote},
      {"/mnt/My Data", DriveType::kFixed},
      {"/media/cd", DriveType::kCdrom},
  };
  // Must stop the test on a mismatch, since the loop indexes `expected` by the size of `drives`.
  ASSERT_EQ(drives.size(), std::size(expected));
  for (size_t i = 0; i < drives.size(); ++i) {
    EXPECT_EQ(drives[i].root, expected[i].root) << i;
    EXPECT_EQ(drives[i].type, expected[i].type) << expected[i].root;
  }

  std::istringstream withoutRoot("22 1 0:21 / /proc rw - proc proc rw\n");
  drives = platform::mount_table::DrivesOf(platform::mount_table::Parse(withoutRoot), probe);
  ASSERT_EQ(drives.size(), 1u) << "the root file system is there even if the table lacks it";
  EXPECT_EQ(drives[0].root, "");
#endif
}

}  // namespace
