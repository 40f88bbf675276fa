#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace platform {

// Resources of Linux executables travel in a trailer appended to the
// executable file. The format is described in resource_trailer.md beside
// this file. This code is portable: the packer writes trailers on any system.

struct TrailerEntry {
  std::string type;  // stored as given; looked up without regard to case
  uint32_t id = 0;
  uint64_t offset = 0;  // from the start of the file
  uint64_t size = 0;
};

struct TrailerDirectory {
  uint64_t stubSize = 0;  // length of the executable without its trailer
  std::vector<TrailerEntry> entries;
};

// Reads and checks the trailer of `path`. False when the file has no trailer
// or a damaged one (bad magic, sizes outside the file, checksum mismatch);
// `directory` is then left empty with stubSize the file's length.
bool ReadResourceTrailer(const std::string& path, TrailerDirectory* directory);

// One resource to attach: its bytes come from `sourcePath` (streamed) or, if
// that is empty, from `bytes`.
struct TrailerResource {
  std::string type;
  uint32_t id = 0;
  std::string sourcePath;
  std::vector<unsigned char> bytes;
};

// Writes `outputPath`: the executable `stubPath` without any trailer it had,
// followed by a new trailer holding `resources`. Keeps the stub's read,
// write and execute bits. The output is written into a file made new beside
// it (never through a link in its place) and renamed over it. On failure
// returns false, fills `error` (if given) and leaves no output file.
bool WriteResourceTrailer(const std::string& stubPath, const std::string& outputPath,
                          const std::vector<TrailerResource>& resources, OsError* error);

}  // namespace platform
