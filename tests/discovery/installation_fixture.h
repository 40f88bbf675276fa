#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/drives.h"
#include "platform/path.h"
#include "status/update_status.h"
#include "tests/support/test_files.h"

namespace discovery_test {

// A configuration header of `size` bytes carrying `version` at offset 36.
inline std::string Header(uint16_t version, size_t size = 40) {
  std::string header(size, 'h');
  if (size >= 38) {
    header[36] = static_cast<char>(version & 0xff);
    header[37] = static_cast<char>(version >> 8);
  }
  return header;
}

inline void MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  ASSERT_FALSE(error) << "cannot create " << path;
}

// The names an installation's marker folders are created with, so that a
// fixture can show them in another letter case.
struct MarkerFolders {
  const char* system = "system";
  const char* data = "data";
  const char* channels = "channels";
};

// An installation of `version` in `folder`: the three marker folders, the
// configuration file and the database (no program file).
inline void MakeInstallation(const std::string& folder, uint16_t version,
                             MarkerFolders names = MarkerFolders()) {
  using testing_support::JoinPath;
  testing_support::WriteFile(JoinPath(folder, std::string(names.system) + "/system.configuration"),
                             Header(version));
  testing_support::WriteFile(JoinPath(folder, std::string(names.data) + "/Sorrelmead.mdb"), "db");
  MakeFolder(JoinPath(folder, names.channels));
}

// The path the scanner records for `relative` ("/"-separated, "" for the
// drive's root) below the drive `root`: Windows keeps folder names in lower
// case, Linux as they are.
inline std::string Recorded(const std::string& root, const std::string& relative) {
  std::string path = root + platform::kPathSeparatorText;
  for (char c : relative) {
#ifdef _WIN32
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
#endif
    path += c == '/' ? platform::kPathSeparator : c;
  }
  if (!relative.empty())
    path += platform::kPathSeparator;
  return path;
}

// Every test starts from a fresh status block and leaves the system's drive
// list in place again.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { Status().Reset(); }
  void TearDown() override {
    platform::SetDrivesForTesting(std::nullopt);
    Status().Reset();
  }
};

}  // namespace discovery_test
