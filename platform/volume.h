#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A number that tells the volume (file system) an entry lies on: the device
// number on Linux, the volume's serial number on Windows. Two entries on one
// volume can be renamed into each other's folders; entries on two cannot.
// A final link is not followed. False (and LastOsError()) if the entry
// cannot be read.
bool GetVolumeId(const std::string& path, uint64_t* id);

struct VolumeSpace {
  // What the user may still write on the volume.
  uint64_t freeBytes = 0;
  // The unit in which the volume hands out room (a block, a cluster).
  uint64_t blockBytes = 0;
};

// The room left on the volume that holds the folder `folder`.
bool GetVolumeSpace(const std::string& folder, VolumeSpace* space);

}  // namespace platform
