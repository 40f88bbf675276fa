#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Installations and other folder trees for tests, made from a compact
// description.
namespace testing_support {

// A file or folder of a tree: a path with "/" between names, a folder when it
// ends in "/", and a file's content.
struct Entry {
  std::string path;
  std::string content;
};

// Makes the files and folders of `entries` below `root`, with the folders on
// the way. Aborts the test on failure.
void MakeTree(const std::string& root, const std::vector<Entry>& entries);

// The start of an installation's configuration file: `size` bytes carrying
// the version code `version` at offset 36.
std::string MarkerHeader(uint16_t version, size_t size = 40);

// The names an installation's marker folders are created with, so that a
// fixture can show them in another letter case.
struct MarkerFolders {
  const char* system = "system";
  const char* data = "data";
  const char* channels = "channels";
};

// An installation of `version` in `folder`: the three marker folders, the
// configuration file and the database (no program file).
void MakeInstallation(const std::string& folder, uint16_t version,
                      MarkerFolders names = MarkerFolders());

}  // namespace testing_support
