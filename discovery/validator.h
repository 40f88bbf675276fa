#pragma once

#include <cstdint>
#include <string>

inline constexpr uint16_t kNoInstallation = 0xffff;

// The installation version code of the folder `folder` (1 to 26), or
// kNoInstallation; a trailing separator is accepted. `requiredVersion`, the
// code the package asks for, decides how the folder is recognised: under
// version 17 by its program file alone, otherwise by its configuration file
// and database.
uint16_t ValidateInstallation(const std::string& folder, uint16_t requiredVersion);
