#include <zlib.h>

#include "package/gzip_inflater.h"

// Where the faster library is not built in (the Windows updater), zlib does
// all the work.

std::unique_ptr<GzipInflater> MakeFastInflater(bool) {
  return nullptr;
}

uint32_t GzipCrc32(uint32_t crc, const unsigned char* data, size_t size) {
  return static_cast<uint32_t>(crc32_z(crc, data, size));
}
