#pragma once

#include <cstdint>
#include <string>

#include "platform/os_error.h"
#include "status/progress.h"

// Decompresses the gzip file `sourcePath` into `targetPath`. True only if the
// stream was read to its end with its check value and length verified and
// every write succeeded; otherwise `error` (if given) holds the operation,
// path and OS error or zlib's message. What was decompressed before a fault
// stays written. Reports the bytes written so far against `expectedBytes` in
// thousandths through `progress` (0 while nothing is expected; output beyond
// the expected size goes past 1000).
bool GunzipFile(const std::string& sourcePath, const std::string& targetPath,
                platform::OsError* error = nullptr, uint64_t expectedBytes = 0,
                const ProgressCallback& progress = {});
