// A gzip resource, decompressed as the worker decompresses the table and
// the payload.
#include <cstddef>
#include <cstdint>

#include "package/gzip.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzFolder() + "/resource.gz";
  if (!WriteFuzzFile(path, data, size))
    return 0;
  uint64_t delivered = 0;
  InflateGzip(
      path, 0, size,
      [&](const unsigned char*, size_t count) {
        delivered += count;
        // Enough to see the reader through; a bomb is not the point here.
        return delivered < (64u << 20);
      },
      nullptr);
  return 0;
}
