#include "discovery/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

#include "discovery/drive_walk.h"
#include "tests/discovery/installation_fixture.h"

namespace {

using discovery_test::MakeFolder;
using discovery_test::Recorded;
using platform::Drive;
using platform::DriveType;
using testing_support::MakeInstallation;
using testing_support::TempDir;

// Keeps what the scan reports as it goes.
class RecordingListener : public ScanListener {
 public:
  void Drive(const std::string& root) override { drives.push_back(root); }
  void Listing(const std::string& pattern) override { lastPattern = pattern; }
  void SubfolderListed() override { ++subfolders; }
  void Found(const std::string& folder) override { found.push_back(folder); }

  std::vector<std::string> drives;
  std::string lastPattern;
  uint32_t subfolders = 0;
  std::vector<std::string> found;
};

class ScannerTest : public discovery_test::DiscoveryTest {
 protected:
  // Scans the given drives on this thread.
  void Scan(std::vector<Drive> drives, uint16_t requiredVersion) {
    platform::SetDrivesForTesting(std::move(drives));
    listener = RecordingListener();
    ScanRequest request;
    request.requiredVersion = requiredVersion;
    found = ScanDrives(request, listener, stop);
    EXPECT_EQ(found, listener.found);
  }

  std::vector<std::string> Found() const { return found; }

  std::vector<std::string> FoundSorted() const {
    std::vector<std::string> found = Found();
    std::sort(found.begin(), found.end());
    return found;
  }

  RecordingListener listener;
  std::vector<std::string> found;
  std::atomic<bool> stop{false};
};

Drive Fixed(const std::string& root) {
  return Drive{root, DriveType::kFixed};
}

TEST_F(ScannerTest, CandidateNeedsAllThreeSubfoldersInAnyCase) {
  TempDir drive;
  MakeInstallation(drive / "Mixed", 5, {"System", "DATA", "Channels"});
  // All markers but a "channels" folder: a file of that name does not count.
  MakeInstallation(drive / "NoChannels", 5);
  std::filesystem::remove(drive / "NoChannels/channels");
  testing_support::WriteFile(drive / "NoChannels/channels", "");
  // A folder with the three subfolders but markers of another version.
  MakeInstallation(drive / "Other", 6);

  Scan({Fixed(drive.path())}, 5);
  EXPECT_EQ(Found(), std::vector<std::string>{Recorded(drive.path(), "Mixed")});
}

// An update interrupted half way may have changed the version marker, or
// moved a marker folder aside: a folder that holds its journal is found
// all the same, so that the update can settle it. A staging folder without
// a journal changes nothing.
TEST_F(ScannerTest, FindsAnInstallationThatAnInterruptedUpdateLeft) {
  TempDir drive;
  MakeInstallation(drive / "NewMarker", 6);
  testing_support::WriteFile(drive / "NewMarker/TempUpdate/Update.journal", "journal");
  MakeInstallation(drive / "NoSystem", 5);
  std::filesystem::remove_all(drive / "NoSystem/system");
  testing_support::WriteFile(drive / "NoSystem/TempUpdate/Update.journal", "journal");
  MakeInstallation(drive / "OnlyStaging", 6);
  testing_support::WriteFile(drive / "OnlyStaging/TempUpdate/StagingFolder.mark", "");

  Scan({Fixed(drive.path())}, 5);
  EXPECT_EQ(FoundSorted(), (std::vector<std::string>{Recorded(drive.path(), "NewMarker"),
                                                     Recorded(drive.path(), "NoSystem")}));
}

TEST_F(ScannerTest, RecordsNestedInstallationsInnerFirstAndTheDrivesRootLast) {
  TempDir drive;
  MakeInstallation(drive.path(), 4);
  MakeInstallation(drive / "Apps/Outer", 4);
  MakeInstallation(drive / "Apps/Outer/deep/Inner", 4);
  // Inside an installation's own marker folders is explored as well.
  MakeInstallation(drive / "Apps/Outer/data/copy", 4);

  Scan({Fixed(drive.path())}, 4);
  std::vector<std::string> found = Found();
  ASSERT_EQ(found.size(), 4u);
  auto at = [&](const std::string& relative) {
    return std::find(found.begin(), found.end(), Recorded(drive.path(), relative)) - found.begin();
  };
  EXPECT_LT(at("Apps/Outer/deep/Inner"), at("Apps/Outer"));
  EXPECT_LT(at("Apps/Outer/data/copy"), at("Apps/Outer"));
  EXPECT_LT(at("Apps/Outer"), 4);
  EXPECT_EQ(found.back(), drive.path());
}

TEST_F(ScannerTest, NeverEntersExcludedFoldersButEntersSimilarNames) {
  TempDir drive;
  MakeInstallation(drive / "Windows/app", 5);
  MakeInstallation(drive / "x/COMMON FILES/app", 5);
  MakeInstallation(drive / "x/y/Microsoft Visual Studio .NET 2003/app", 5);
  MakeInstallation(drive / "x/y/z/winnt/app", 5);
  MakeInstallation(drive / "windows2/app", 5);
  MakeInstallation(drive / "x/Java Tools/app", 5);

  Scan({Fixed(drive.path())}, 5);
  std::vector<std::string> expected = {Recorded(drive.path(), "windows2/app"),
                                       Recorded(drive.path(), "x/Java Tools/app")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FoundSorted(), expected);
}

TEST_F(ScannerTest, FailedCandidatesDoNotStopTheScan) {
  TempDir drive;
  MakeInstallation(drive / "bad", 27);
  MakeInstallation(drive / "bad/inner", 5);
  MakeInstallation(drive / "nodb", 5);
  std::filesystem::remove(drive / "nodb/data/Sorrelmead.mdb");
  MakeInstallation(drive / "good", 5);

  Scan({Fixed(drive.path())}, 5);
  std::vector<std::string> expected = {Recorded(drive.path(), "bad/inner"),
                                       Recorded(drive.path(), "good")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FoundSorted(), expected);
}

TEST_F(ScannerTest, FindsEveryInstallationOnEveryDriveInTurn) {
  TempDir first;
  TempDir second;
  for (int i = 0; i < 32; ++i)
    MakeInstallation(first / ("site" + std::to_string(i)), 3);
  MakeInstallation(second / "late", 3);

  Scan({Fixed(first.path()), Fixed(second.path())}, 3);
  ASSERT_EQ(found.size(), 33u);
  std::vector<std::string> sorted = FoundSorted();
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (size_t i = 0; i < 32; ++i)
    EXPECT_EQ(found[i].rfind(first.path(), 0), 0u) << found[i];
  EXPECT_EQ(found.back(), Recorded(second.path(), "late"));
  EXPECT_EQ(listener.drives, (std::vector<std::string>{first.path(), second.path()}));
  // The second drive was explored last: the last folder listed is its own.
  EXPECT_EQ(listener.lastPattern.rfind(second.path(), 0), 0u) << listener.lastPattern;
}

TEST_F(ScannerTest, AStopEndsTheScanWithWhatItFoundSoFar) {
  TempDir drive;
  MakeInstallation(drive / "app", 3);
  stop.store(true);
  Scan({Fixed(drive.path())}, 3);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(listener.subfolders, 0u);
}

TEST_F(ScannerTest, OnlyFixedDrivesAreExplored) {
  TempDir cdrom;
  TempDir removable;
  TempDir remote;
  TempDir fixed;
  for (const TempDir* drive : {&cdrom, &removable, &remote, &fixed}) {
    MakeInstallation(*drive / "app", 8);
  }
  Scan({Drive{cdrom.path(), DriveType::kCdrom}, Drive{removable.path(), DriveType::kRemovable},
        Fixed(fixed.path()), Drive{remote.path(), DriveType::kRemote}},
       8);
  EXPECT_EQ(Found(), std::vector<std::string>{Recorded(fixed.path(), "app")});

  // Without any fixed drive the scan ends at once with nothing found.
  Scan({Drive{cdrom.path(), DriveType::kCdrom}}, 8);
  EXPECT_TRUE(found.empty());
  Scan({}, 8);
  EXPECT_TRUE(found.empty());
}

TEST_F(ScannerTest, SecondDriveStartsFromARootWithClearFlags) {
  TempDir first;
  TempDir second;
  // The first drive's root has the three subfolders but no program file; the
  // second has the program file but no subfolders. Under version 17 only the
  // program file is checked, so a leaked flag would record the second root.
  for (const char* name : {"system", "data", "channels"})
    MakeFolder(first / name);
  testing_support::WriteFile(second / "quillmar4.exe", "");

  Scan({Fixed(first.path()), Fixed(second.path())}, 17);
  EXPECT_TRUE(found.empty());

  // With the subfolders, the same program file is enough under version 17.
  for (const char* name : {"System", "Data", "Channels"})
    MakeFolder(second / name);
  Scan({Fixed(first.path()), Fixed(second.path())}, 17);
  EXPECT_EQ(Found(), std::vector<std::string>{second.path()});
}

TEST_F(ScannerTest, CountsEveryListedSubfolderAndShowsThePattern) {
  TempDir drive;
  MakeFolder(drive / "a/c");
  MakeFolder(drive / "Windows/hidden/deeper");
  testing_support::WriteFile(drive / "a/file", "");

  Scan({Fixed(drive.path())}, 5);
  // Listed: root (., .., a, Windows), a (., .., c), c (., ..). Files and the
  // inside of the excluded folder are not counted.
  EXPECT_EQ(listener.subfolders, 9u);
  EXPECT_EQ(listener.lastPattern,
            Recorded(drive.path(), "a/c") + platform::kPathSeparatorText + "*");
}

// Windows cannot list a folder whose search pattern is longer than 259
// characters, which also ends a walk that folder links lead round in a
// circle. Linux has no such bound and never follows links, so it lists on.
TEST_F(ScannerTest, LongSearchPatternsAreListedOnlyOnLinux) {
  TempDir drive;
  std::string relative;
  while (drive.path().size() + 1 + relative.size() + 2 <= 259) {
    relative += (relative.empty() ? "" : "/") + std::string(50, 'd');
  }
  std::error_code error;
  std::filesystem::create_directories(drive / relative, error);
  if (error)
    GTEST_SKIP() << "this system cannot create a folder that deep: " << error.message();
  MakeInstallation(drive / relative, 5);

  Scan({Fixed(drive.path())}, 5);
#ifdef _WIN32
  EXPECT_TRUE(found.empty());
#else
  EXPECT_EQ(Found(), std::vector<std::string>{Recorded(drive.path(), relative)});
#endif
}

// The mount points below a drive, relative to its root: whether written
// with a separator at the end or not, and never one that merely begins with
// the same letters.
TEST_F(ScannerTest, FindsTheMountPointsBelowADrive) {
#ifdef _WIN32
  GTEST_SKIP() << "mount points are a Linux case";
#else
  const std::vector<std::string> points = {"/",           "/proc",         "/mnt/disk/",
                                           "/mnt/disk/a", "/mnt/diskette", "/srv"};
  EXPECT_EQ(MountPointsBelow("", points),
            (std::vector<std::string>{"proc", "mnt/disk", "mnt/disk/a", "mnt/diskette", "srv"}));
  EXPECT_EQ(MountPointsBelow("/mnt/disk", points), std::vector<std::string>{"a"});
  EXPECT_TRUE(MountPointsBelow("/mnt/disk/a", points).empty());
#endif
}

TEST_F(ScannerTest, StaysOffSymbolicLinksAndOtherFileSystems) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links and nested mount points are Linux cases";
#else
  TempDir drive;
  MakeInstallation(drive / "real/app", 5);
  std::filesystem::create_directory_symlink(drive / "real", drive / "link");
  // Another drive mounted inside this one is explored once, as itself.
  MakeInstallation(drive / "mnt/disk/app", 5);

  Scan({Fixed(drive.path()), Fixed(drive / "mnt/disk")}, 5);
  EXPECT_EQ(Found(), (std::vector<std::string>{Recorded(drive.path(), "real/app"),
                                               Recorded(drive / "mnt/disk", "app")}));
#endif
}

}  // namespace
