#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "package/file_table.h"
#include "package/settings_record.h"
#include "tests/support/test_settings.h"

// Builds update packages for tests from a compact description, and puts
// them into a file that the platform's resource lookups read.
//
//   PackageDescription description;
//   description.settings.title = "T";
//   description.files = {{"A/f", "hello"}, {"g", ""}};
//   description.folders = {"Empty"};
//   PackageParts parts = BuildPackageParts(description);
//   parts.records[5].id = 9;                       // damage a piece if needed
//   ScopedPackage package(dir / "updater.exe", CompressParts(parts));
//   // LookupResource/ReadResource (and the updater's loaders) now see it.
namespace testing_support {

// A package: settings, files by relative path ("A/B/f", "/" between names)
// with their contents, and folders (empty ones included). Folders on the
// way to a file need not be listed. Entries are laid out as the packer lays
// them out: byte-wise name order, "." and ".." first in every folder.
struct PackageDescription {
  UpdateSettings settings = TestSettings();
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> folders;
  // Every record gets these times.
  FileTime lastWriteTime{0x5A3C7E00u, 0x01D9A1B2u};
  FileTime creationTime{0x12345600u, 0x01D9A0C3u};
};

// The uncompressed pieces, for tests to inspect or damage before use.
struct PackageParts {
  std::vector<unsigned char> settings;  // the 7700-byte record
  std::vector<FileRecord> records;      // the table's records in table order
  std::vector<unsigned char> payload;   // the combined payload

  // The table's bytes (header and records) from `records`.
  std::vector<unsigned char> TableBytes() const;
};

// Lays out `description` as the packer does. Aborts the test if a text does not fit
// its settings field.
PackageParts BuildPackageParts(const PackageDescription& description);

// The records of `depth` nested folders named `folderName`, each with its
// "." and "..", the innermost holding one file named `fileName`: laid out
// without recursion, so that any depth can be built.
std::vector<FileRecord> NestedFolderRecords(size_t depth, const std::string& fileName,
                                            const std::string& folderName = "d");

// One payload entry: header (magic, node id, size) and content.
std::vector<unsigned char> PayloadEntry(uint32_t nodeId, const std::string& content,
                                        uint32_t magic = 18456);

// The relative path ("A/f") of every record, by index, "." and ".." included.
std::vector<std::string> RecordPaths(const std::vector<FileRecord>& records);

// The three resources as an updater carries them; std::nullopt leaves a
// resource out altogether.
struct PackageResources {
  std::optional<std::vector<unsigned char>> settings;  // as is
  std::optional<std::vector<unsigned char>> table;     // gzip-compressed
  std::optional<std::vector<unsigned char>> payload;   // gzip-compressed
};

// Settings as they are, table and payload compressed with the packer's gzip.
PackageResources CompressParts(const PackageParts& parts);
// The same with the table bytes given (for a damaged or hand-made table).
PackageResources CompressParts(const PackageParts& parts,
                               const std::vector<unsigned char>& tableBytes);

// Writes a file at `path` that carries `resources` where the platform's
// lookups find them once SetResourceModule(path) is called: on Linux a small
// stub with a resource trailer, on Windows a stamped copy of the running test
// executable. Aborts the test on failure.
void WritePackageExecutable(const std::string& path, const PackageResources& resources);

// Writes the executable and makes the resource lookups read it until the
// object goes (they then read the running executable again, and on Windows
// the file is released so that its folder can be removed).
class ScopedPackage {
 public:
  ScopedPackage(const std::string& path, const PackageResources& resources);
  ~ScopedPackage();
  ScopedPackage(const ScopedPackage&) = delete;
  ScopedPackage& operator=(const ScopedPackage&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testing_support
