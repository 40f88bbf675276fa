#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/scanner.h"
#include "platform/drives.h"
#include "tests/discovery/installation_fixture.h"

namespace {

using platform::Drive;
using platform::DriveType;

// The real drive loop of the Windows build, in a Wine session that maps one
// folder behind two extra drive letters, one a hard disk and one a CD-ROM:
//   QUILL_WINE_DRIVES="m:=/some/folder:hd n:=/some/folder:cdrom"
// The installation written through the hard disk letter must be found there
// and not behind the CD-ROM letter.
#ifdef _WIN32
struct MappedPair {
  std::string fixed;  // "M:"
  std::string cdrom;  // "N:"
};

bool FindMappedPair(MappedPair* pair) {
  const char* drives = std::getenv("QUILL_WINE_DRIVES");
  if (drives == nullptr)
    return false;
  struct Mapping {
    std::string letter, folder, type;
  };
  std::vector<Mapping> mappings;
  std::istringstream entries(drives);
  std::string item;
  while (entries >> item) {
    size_t equals = item.find('=');
    size_t colon = item.rfind(':');
    if (equals == std::string::npos || colon == std::string::npos || colon <= equals)
      continue;
    std::string letter = item.substr(0, equals);
    for (char& c : letter)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    mappings.push_back(
        {letter, item.substr(equals + 1, colon - equals - 1), item.substr(colon + 1)});
  }
  for (const Mapping& hd : mappings) {
    if (hd.type != "hd")
      continue;
    for (const Mapping& cd : mappings) {
      if (cd.type == "cdrom" && cd.folder == hd.folder) {
        *pair = MappedPair{hd.letter, cd.letter};
        return true;
      }
    }
  }
  return false;
}
#endif

class WineDrivesTest : public discovery_test::DiscoveryTest {};

TEST_F(WineDrivesTest, FindsAnInstallationOnAMappedHardDiskButNotOnACdrom) {
#ifndef _WIN32
  GTEST_SKIP() << "drive letters exist only in the Windows build";
#else
  MappedPair pair;
  if (!FindMappedPair(&pair)) {
    GTEST_SKIP() << "needs a Wine session with one folder mapped as hd and as cdrom, "
                    "e.g. QUILL_WINE_DRIVES=\"m:=/folder:hd n:=/folder:cdrom\"";
  }
  // The drives as the system reports them. C: (the prefix, where other tests
  // keep temporary installations) and Z: (the whole Linux file system) are
  // left out of the scan; the two mapped letters go through it as listed.
  std::vector<Drive> mapped;
  for (const Drive& drive : platform::ListDrives()) {
    if (drive.root == pair.fixed || drive.root == pair.cdrom)
      mapped.push_back(drive);
  }
  ASSERT_EQ(mapped.size(), 2u) << "both mapped letters should be present";
  for (const Drive& drive : mapped) {
    EXPECT_EQ(drive.type, drive.root == pair.fixed ? DriveType::kFixed : DriveType::kCdrom)
        << drive.root;
  }

  // Mixed case on purpose: the recorded path holds the names in lower case.
  std::string fixture =
      "Quill-Drive-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
  std::string base = pair.fixed + platform::kPathSeparatorText + fixture;
  testing_support::MakeInstallation(base + "\\Apps\\Site1", 11);
  struct Cleanup {
    std::string path;
    ~Cleanup() { testing_support::RemoveTree(path); }
  } cleanup{base};

  platform::SetDrivesForTesting(mapped);
  ScanRequest request;
  request.requiredVersion = 11;
  ScanListener listener;
  std::atomic<bool> stop{false};
  const std::vector<std::string> found = ScanDrives(request, listener, stop);

  std::string lower = fixture;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(found, std::vector<std::string>{pair.fixed + "\\" + lower + "\\apps\\site1"});
#endif
}

}  // namespace
