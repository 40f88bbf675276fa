#pragma once

#include <string>

#include "package/package_read.h"
#include "platform/os_error.h"

// Writes the raw bytes of the executable's resource (numeric id, type name)
// to `filePath`, creating or truncating it. kGood only if the resource
// exists, is not empty, and every byte was written. A missing or empty
// resource is a damaged package (kDamaged) and still leaves an empty file
// behind; a file that cannot be created or written, or an executable that
// cannot be read, is kFailed. `error` (if given) says what failed.
PackageRead SpillResource(int resourceId, const std::string& typeName, const std::string& filePath,
                          platform::OsError* error = nullptr);
