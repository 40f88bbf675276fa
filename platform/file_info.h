#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What the system tells about one entry of a folder.
struct FileInfo {
  enum class Kind {
    kFile,    // a regular file
    kFolder,  // a folder
    kLink,    // a symbolic link, not followed
    kOther,   // a device, pipe or socket
  };
  Kind kind = Kind::kOther;
  uint64_t size = 0;
  // Times as FILETIME ticks: 100-ns intervals since 1601-01-01. Where the
  // system keeps no creation time, the last write stands in for it.
  uint64_t lastWriteTime = 0;
  uint64_t creationTime = 0;
};

// Reads the kind, size and times of `path`. Linux does not follow a final
// symbolic link and gives times to the nanosecond; Windows asks the C
// run-time, which gives whole seconds. False (and LastOsError()) if the
// entry cannot be read.
bool GetFileInfo(const std::string& path, FileInfo* info);

}  // namespace platform
