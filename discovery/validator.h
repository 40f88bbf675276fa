#pragma once

#include <cstdint>
#include <string>

inline constexpr uint16_t kNoInstallation = 0xffff;

// The installation version code of the folder `path` (1 to 26), or
// kNoInstallation. relativeToScanRoot 0: `path` is a whole folder path;
// otherwise it is relative to the status block's scanRoot, empty or ending
// in a separator.
uint16_t ValidateInstallation(std::string path, int relativeToScanRoot);
