#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "package/settings_record.h"
#include "platform/os_error.h"

// The writer side of an update package: the three resources that an updater
// carries, made from a folder of files and the package settings.

// Where the three resources are written.
struct PackageOutputPaths {
  std::string settingsPath;  // the 7700-byte settings record
  std::string tablePath;     // gzip of the file-structure table
  std::string payloadPath;   // gzip of the combined payload
};

// What a package holds, for the packer's report.
struct PackageTotals {
  uint64_t files = 0;
  uint64_t folders = 0;       // real folders, "." and ".." not counted
  uint64_t contentBytes = 0;  // sum of the file sizes
  uint64_t payloadBytes = 0;  // the combined payload before compression
  uint64_t tableGzipBytes = 0;
  uint64_t payloadGzipBytes = 0;
};

// Called now and then while the payload is written: bytes of file content
// done so far and in all.
using PackProgress = std::function<void(uint64_t done, uint64_t total)>;

// Writes the three resources of a package made of `folder` and `settings`.
// Nothing is written unless the whole package can be made: refusals are
// found before the first output is opened, and the outputs appear under
// their names only once all three are complete. The same inputs give the
// same bytes. False with `error` set on failure.
bool WritePackage(const std::string& folder, const UpdateSettings& settings,
                  const PackageOutputPaths& outputs, PackageTotals* totals,
                  platform::OsError* error, const PackProgress& progress = PackProgress());
