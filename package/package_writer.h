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

// Called now and then while the payload is written, once the walk has found
// every file: bytes of file content done so far and in all. It is called on
// a thread of the writer's own, never on two at once.
using PackProgress = std::function<void(uint64_t done, uint64_t total)>;

// Writes the three resources of a package made of `folder` and `settings`.
// Nothing is written unless the whole package can be made: the outputs are
// written beside their names and appear under them only once all three are
// complete, and a refusal, found while the files are already being packed,
// removes what was written. Settings that do not fit are refused before
// anything is written. A refusal of the folder's contents is reported
// before any failure to read a file. The same inputs give the same bytes.
// False with `error` set on failure.
bool WritePackage(const std::string& folder, const UpdateSettings& settings,
                  const PackageOutputPaths& outputs, PackageTotals* totals,
                  platform::OsError* error, const PackProgress& progress = PackProgress());
