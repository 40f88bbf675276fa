#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/ascii_case.h"
#include "platform/drives.h"
#include "platform/path.h"
#include "status/update_status.h"
#include "tests/support/installation.h"
#include "tests/support/test_files.h"

namespace discovery_test {

inline void MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  ASSERT_FALSE(error) << "cannot create " << path;
}

// The path the scanner records for `relative` ("/"-separated, "" for the
// drive's root) below the drive `root`: where names ignore case (Windows)
// folder names are kept in lower case, elsewhere as they are. A folder's
// path ends in no separator; the drive's root keeps the one a root needs.
inline std::string Recorded(const std::string& root, const std::string& relative) {
  std::string path = root + platform::kPathSeparatorText;
  for (char c : relative) {
    if (platform::kNamesIgnoreCase)
      c = platform::FoldAscii(c);
    path += c == '/' ? platform::kPathSeparator : c;
  }
  return platform::NormalFolder(path);
}

// Every test leaves the system's drive list in place again.
class DiscoveryTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetDrivesForTesting(std::nullopt); }
};

}  // namespace discovery_test
