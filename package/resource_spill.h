#pragma once

#include <string>

#include "platform/os_error.h"

// Writes the raw bytes of the executable's resource (numeric id, type name)
// to `filePath`, creating or truncating it. True only if the resource exists,
// is not empty, and every byte was written; otherwise `error` (if given) says
// what failed. A missing or empty resource still leaves an empty file behind.
bool SpillResource(int resourceId, const std::string& typeName, const std::string& filePath,
                   platform::OsError* error = nullptr);
