#pragma once

#include <string>

#include "package/settings_record.h"

namespace pack {

// Reads the package settings from a TOML file (keys in README.md). Unknown
// keys, values of the wrong type or range, and removal-list items that
// could not survive the ":"-joined list are refused: false, with `error`
// naming the file, the key and what is wrong.
bool LoadSettingsFile(const std::string& path, UpdateSettings* settings, std::string* error);

// The same, from TOML text; `sourceName` names it in messages.
bool ParseSettingsText(const std::string& text, const std::string& sourceName,
                       UpdateSettings* settings, std::string* error);

}  // namespace pack
