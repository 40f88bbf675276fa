#pragma once

#include <cstdint>
#include <string>

#include "package/package_read.h"
#include "platform/os_error.h"
#include "status/progress.h"

// Decompresses the gzip file `sourcePath` into `targetPath`. kGood only if
// the file holds one gzip stream, intact to its end with its check value and
// length, and nothing after it, and every write succeeded. kDamaged (with
// zlib's reason) for a damaged, cut or foreign stream and for bytes after
// it; kFailed (with the operation, path and OS error) when a file cannot be
// opened, created or written. What was decompressed before a fault stays
// written. Reports the bytes written so far against `expectedBytes` in
// thousandths through `progress` (0 while nothing is expected; output beyond
// the expected size goes past 1000).
PackageRead GunzipFile(const std::string& sourcePath, const std::string& targetPath,
                       platform::OsError* error = nullptr, uint64_t expectedBytes = 0,
                       const ProgressCallback& progress = {});
