/*
 * Checks how a folder is recognised as an installation and which version code comes back. A table
 * of cases lists the files and folders to create; one test builds each case in a fresh temporary
 * drive and validates it through several spellings of the same path. Two further tests cover
 * markers lying directly in a drive's root and, on Windows, that validation leaves the marker
 * files closed. The required version passed in selects which markers are examined.
 */
#include "discovery/validator.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/files.h"
#include "tests/discovery/installation_fixture.h"

namespace {

using testing_support::JoinPath;
using testing_support::MarkerHeader;
using testing_support::TempDir;

// Stands for a folder instead of a file in a case's list of entries.
const char kFolder[] = "<folder>";

// One folder layout and the answer it must give.
struct ValidatorCase {
  const char* name;
  uint16_t requiredVersion;
  // Entries of the installation folder: "/"-separated path and content.
  std::vector<std::pair<std::string, std::string>> entries;
  // The code found, which need not equal requiredVersion: a header with code 26 is accepted under
  // version 5 and gives 26. It is kNoInstallation where the folder must be refused.
  uint16_t expected;
};

// These strings must stay above kCases, which copies them while the globals of this file are
// initialised from top to bottom.
const std::string kDatabase = "data/Sorrelmead.mdb";
const std::string kConfig = "system/system.configuration";
const std::string kFallback = "system/system.configuration-new";

// Version 17 depends on the program file alone, which may be empty. The other versions here need a
// configuration header with a code from 1 to 26 and a database file, which may be empty too. The
// fallback counts when the configuration is missing or is a folder, but not when it is a short
// file. Code 0x0105 is 261 and out of range, while its low byte alone would read as 5 and pass.
const ValidatorCase kCases[] = {
    {"program file alone under version 17", 17, {{"quillmar4.exe", ""}}, 17},
    {"configuration and database without program file under 17",
     17,
     {{kConfig, MarkerHeader(17)}, {kDatabase, "db"}},
     kNoInstallation},
    {"program file alone under another version", 5, {{"quillmar4.exe", "x"}}, kNoInstallation},
    {"configuration and database", 5, {{kConfig, MarkerHeader(5)}, {kDatabase, ""}}, 5},
    {"fallback when the configuration is missing",
     7,
     {{kFallback, MarkerHeader(7)}, {kDatabase, "db"}},
     7},
    {"short configuration is not replaced by the fallback",
     5,
     {{kConfig, MarkerHeader(5, 39)}, {kFallback, MarkerHeader(5)}, {kDatabase, "db"}},
     kNoInstallation},
    {"configuration preferred over the fallback",
     5,
     {{kConfig, MarkerHeader(5)}, {kFallback, MarkerHeader(6)}, {kDatabase, "db"}},
     5},
    {"header without database", 5, {{kConfig, MarkerHeader(5)}}, kNoInstallation},
    {"code 0", 5, {{kConfig, MarkerHeader(0)}, {kDatabase, "db"}}, kNoInstallation},
    {"code 1", 5, {{kConfig, MarkerHeader(1)}, {kDatabase, "db"}}, 1},
    {"code 26", 5, {{kConfig, MarkerHeader(26)}, {kDatabase, "db"}}, 26},
    {"code 27", 5, {{kConfig, MarkerHeader(27)}, {kDatabase, "db"}}, kNoInstallation},
    {"code 0x0105 is read little-endian",
     5,
     {{kConfig, MarkerHeader(0x0105)}, {kDatabase, "db"}},
     kNoInstallation},
    {"code 17 under the configuration rule",
     5,
     {{kConfig, MarkerHeader(17)}, {kDatabase, "db"}},
     17},
    {"markers in another letter case",
     5,
     {{"System/SYSTEM.Configuration", MarkerHeader(9)}, {"DATA/sorrelmead.MDB", "db"}},
     9},
    {"program file in another letter case", 17, {{"QuillMar4.EXE", ""}}, 17},
    // A folder that carries a marker's name is not a marker file.
    {"folder named like the program file", 17, {{"quillmar4.exe", kFolder}}, kNoInstallation},
    {"folder named like the database",
     5,
     {{kConfig, MarkerHeader(5)}, {kDatabase, kFolder}},
     kNoInstallation},
    {"folder named like the configuration falls back",
     5,
     {{kConfig, kFolder}, {kFallback, MarkerHeader(8)}, {kDatabase, "db"}},
     8},
};

class ValidateInstallationTest : public discovery_test::DiscoveryTest {};

// Every case is checked in the three forms a folder is given in: a whole
// path, a whole path with a trailing separator, and the scanner's form, the
// drive's root, a separator and a relative path ending in one.
TEST_F(ValidateInstallationTest, RecognisesInstallationsByTheirMarkers) {
  for (const ValidatorCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new drive for each case keeps the markers of one from satisfying the next.
    TempDir drive;
    std::string folder = drive / "apps/site1";
    discovery_test::MakeFolder(folder);
    for (const auto& [relative, content] : c.entries) {
      // This compares text, not addresses, because content is a std::string.
      if (content == kFolder) {
        discovery_test::MakeFolder(JoinPath(folder, relative));
      } else {
        testing_support::WriteFile(JoinPath(folder, relative), content);
      }
    }
    EXPECT_EQ(ValidateInstallation(folder, c.requiredVersion), c.expected) << "whole path";
    EXPECT_EQ(ValidateInstallation(folder + platform::kPathSeparatorText, c.requiredVersion),
              c.expected)
        << "whole path with trailing separator";
    std::string relative =
        std::string("apps") + platform::kPathSeparatorText + "site1" + platform::kPathSeparatorText;
    EXPECT_EQ(ValidateInstallation(drive.path() + platform::kPathSeparatorText + relative,
                                   c.requiredVersion),
              c.expected)
        << "relative to the drive";
  }
}

TEST_F(ValidateInstallationTest, EmptyRelativePathMeansTheDrivesRoot) {
  TempDir drive;
  testing_support::WriteFile(drive / kConfig, MarkerHeader(12));
  testing_support::WriteFile(drive / kDatabase, "db");
  // The scanner gives a drive's root as the root and a separator.
  EXPECT_EQ(ValidateInstallation(drive.path() + platform::kPathSeparatorText, 12), 12);
  // The folder is never created. The markers in the drive's root must not make a path below it
  // count as an installation.
  EXPECT_EQ(ValidateInstallation(drive / "elsewhere" + platform::kPathSeparatorText, 12),
            kNoInstallation);
}

TEST_F(ValidateInstallationTest, LeavesNoMarkerOpen) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows refuses to delete a file that is still open";
#else
  TempDir drive;
  std::vector<std::string> markers = {drive / "quillmar4.exe", drive / kConfig, drive / kDatabase};
  testing_support::WriteFile(markers[0], "");
  testing_support::WriteFile(markers[1], MarkerHeader(5));
  testing_support::WriteFile(markers[2], "db");
  // The two calls together reach all three markers: version 5 needs the configuration and the
  // database, version 17 the program file. A handle left open by either would make a removal below
  // fail.
  EXPECT_EQ(ValidateInstallation(drive.path(), 5), 5);
  EXPECT_EQ(ValidateInstallation(drive.path(), 17), 17);
  for (const std::string& marker : markers)
    EXPECT_TRUE(platform::RemoveFile(marker)) << marker;
#endif
}

}  // namespace
