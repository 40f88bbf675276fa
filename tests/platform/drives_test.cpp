/*
 * Checks the drive and mount point lists of the platform layer, both as the running system gives
 * them and with a list put in their place. The two system tests complement each other: each has
 * its real body on one platform and skips on the other. They look drives up by root through one
 * helper, which hands back a pointer into the caller's vector. The last test swaps the list behind
 * ListDrives and ListMountPoints, so it has to put the system's own back.
 */
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "tests/platform/platform_test_support.h"

namespace {

using platform::Drive;
using platform::DriveType;

// The result points into `drives`, so the vector must outlive it unchanged; null means that no
// drive has this root.
const Drive* Find(const std::vector<Drive>& drives, const std::string& root) {
  auto it = std::find_if(drives.begin(), drives.end(),
                         [&](const Drive& drive) { return drive.root == root; });
  return it == drives.end() ? nullptr : &*it;
}

TEST(Drives, TheRootFileSystemIsTheOneFixedDriveWithAnEmptyRoot) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows has drive letters";
#else
  const std::vector<Drive> drives = platform::ListDrives();
  // Any other count has to stop the test here, because the next check dereferences the result of
  // Find without looking for null.
  ASSERT_EQ(std::count_if(drives.begin(), drives.end(),
                          [](const Drive& drive) { return drive.root.empty(); }),
            1);
  EXPECT_EQ(Find(drives, "")->type, DriveType::kFixed);
  for (const char* pseudo : {"/proc", "/sys", "/dev", "/dev/pts", "/sys/fs/cgroup", "/run"}) {
    const Drive* drive = Find(drives, pseudo);
    EXPECT_TRUE(drive == nullptr || drive->type != DriveType::kFixed) << pseudo;
  }
  for (const char* pseudo : {"/proc", "/sys"})
    EXPECT_EQ(Find(drives, pseudo), nullptr) << pseudo;
  for (const Drive& drive : drives) {
    // The empty root must be tested first, since back() needs at least one character. A root of
    // "/" would fail here: it ends in a separator.
    EXPECT_TRUE(drive.root.empty() || (drive.root[0] == '/' && drive.root.back() != '/'))
        << "'" << drive.root << "' is not a mount point without a trailing separator";
  }

  const std::vector<std::string> points = platform::ListMountPoints();
  EXPECT_NE(std::find(points.begin(), points.end(), "/"), points.end());
  EXPECT_NE(std::find(points.begin(), points.end(), "/proc"), points.end())
      << "mount points include pseudo file systems";
#endif
}

TEST(Drives, WineShowsCAndZAsFixedDrives) {
#ifndef _WIN32
  GTEST_SKIP() << "Windows only";
#else
  if (!platform_test::UnderWineSession()) {
    GTEST_SKIP() << "C: and Z: as fixed drives is what Wine shows; a Windows machine may differ";
  }
  const std::vector<Drive> drives = platform::ListDrives();
  // A session may give Z: another type (the drive scan tests make it a
  // network drive so that a scan does not walk all of /); it is still there.
  const char* mapped = std::getenv("QUILL_WINE_DRIVES");
  // The search is case-sensitive and matches anywhere in the value, so "z:=" counts and "Z:=" does
  // not.
  const bool zRemapped = mapped != nullptr && std::string(mapped).find("z:=") != std::string::npos;
  for (const char* root : {"C:", "Z:"}) {
    const Drive* drive = Find(drives, root);
    ASSERT_NE(drive, nullptr) << root;
    if (std::string(root) == "Z:" && zRemapped)
      continue;
    EXPECT_EQ(drive->type, DriveType::kFixed) << root;
  }
  EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end(),
                             [](const Drive& a, const Drive& b) { return a.root < b.root; }));
  EXPECT_TRUE(platform::ListMountPoints().empty());
#endif
}

TEST(Drives, TestsCanReplaceTheDriveList) {
  const std::vector<Drive> fake = {
      {"", DriveType::kFixed}, {"/mnt/usb", DriveType::kRemovable}, {"Q:", DriveType::kCdrom}};
  platform::SetDrivesForTesting(fake);
  std::vector<Drive> listed = platform::ListDrives();
  std::vector<std::string> points = platform::ListMountPoints();
  // Restored before the checks, since a failing ASSERT_EQ leaves the test at once and the fake
  // list would stay for later tests.
  platform::SetDrivesForTesting(std::nullopt);

  ASSERT_EQ(listed.size(), fake.size());
  for (size_t i = 0; i < fake.size(); ++i) {
    EXPECT_EQ(listed[i].root, fake[i].root);
    EXPECT_EQ(listed[i].type, fake[i].type);
  }
#ifdef _WIN32
  // Drive letters do not nest, so Windows has no mount points to stay out of.
  EXPECT_TRUE(points.empty());
#else
  // The empty root comes out as "/"; the other roots keep their text and order.
  EXPECT_EQ(points, (std::vector<std::string>{"/", "/mnt/usb", "Q:"}));
#endif
  // Restored: the system's own list again.
  std::vector<Drive> restored = platform::ListDrives();
  EXPECT_EQ(Find(restored, "/mnt/usb"), nullptr);
  EXPECT_FALSE(restored.empty());
}

}  // namespace
