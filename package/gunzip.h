#pragma once

#include <string>

#include "platform/os_error.h"

// Decompresses the gzip file `sourcePath` into `targetPath`, setting
// phaseProgress from the bytes written against totalBytes. True only if the
// stream was read to its end with its check value and length verified and
// every write succeeded; otherwise `error` (if given) holds the operation,
// path and OS error or zlib's message.
bool GunzipFile(const std::string& sourcePath, const std::string& targetPath,
                platform::OsError* error = nullptr);
