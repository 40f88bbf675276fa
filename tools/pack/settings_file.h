#pragma once

#include <string>

#include "package/settings_record.h"
#include "platform/os_error.h"

namespace pack {

// Reads the package settings from a TOML file (keys in README.md). Unknown
// keys, values of the wrong type or range, and removal-list items that
// could not survive the ":"-joined list are refused: false, with `error`
// naming the file (and line), the key and what is wrong.
bool LoadSettingsFile(const std::string& path, UpdateSettings* settings, platform::OsError* error);

// The same, from TOML text; `sourceName` names it in messages.
bool ParseSettingsText(const std::string& text, const std::string& sourceName,
                       UpdateSettings* settings, platform::OsError* error);

}  // namespace pack
