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

// True if the folder holds the journal of an update that was interrupted
// there (see update/journal.md).
bool HoldsInterruptedUpdate(const std::string& folder);

// The version code an update will find in the folder `folder`, as far as it
// can be told before the update opens it: ValidateInstallation's answer,
// except that a folder holding the journal of an interrupted update counts
// as `requiredVersion`. Such an update may have changed the markers half
// way; the update worker settles it first and then checks the version again,
// so that an installation is never refused for what an interrupted update
// left.
uint16_t ValidateInstallationForUpdate(const std::string& folder, uint16_t requiredVersion);
