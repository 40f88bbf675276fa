/*
 * Lays out small folder trees and installation look-alikes on disk for tests. The file writing
 * goes through WriteFile, which makes parent folders itself, so MakeFolders is needed just for
 * folders that may stay empty.
 */
#include "tests/support/installation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "tests/support/test_files.h"

namespace testing_support {
namespace {

// Returns void because ASSERT_FALSE leaves the function with a plain return. A folder that already
// exists is no error here.
void MakeFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  ASSERT_FALSE(error) << "cannot create " << path << ": " << error.message();
}

}  // namespace

void MakeTree(const std::string& root, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    const std::string path = JoinPath(root, entry.path);
    if (!entry.path.empty() && entry.path.back() == '/') {
      MakeFolders(path);
    } else {
      WriteFile(path, entry.content);
    }
  }
}

std::string MarkerHeader(uint16_t version, size_t size) {
  std::string header(size, 'h');
  if (size >= 38) {
    // Low byte first: version 0x0102 puts 0x02 at 36 and 0x01 at 37. A header under 38 bytes
    // cannot hold both and stays all 'h'.
    header[36] = static_cast<char>(version & 0xff);
    header[37] = static_cast<char>(version >> 8);
  }
  return header;
}

void MakeInstallation(const std::string& folder, uint16_t version, MarkerFolders names) {
  WriteFile(JoinPath(folder, std::string(names.system) + "/system.configuration"),
            MarkerHeader(version));
  WriteFile(JoinPath(folder, std::string(names.data) + "/Sorrelmead.mdb"), "db");
  MakeFolders(JoinPath(folder, names.channels));
}

}  // namespace testing_support
