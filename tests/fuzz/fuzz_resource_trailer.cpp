// The resource trailer of a Linux updater, read as the updater reads its
// own executable, and the resources looked up and read through it. The
// directory's check value is put right before the bytes are written, so
// that the fuzzer reaches what lies behind it.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/byte_order.h"
#include "platform/resource_trailer.h"
#include "platform/resources.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kFooter = 40;
  std::vector<uint8_t> bytes(data, data + size);
  if (size >= kFooter) {
    uint8_t* footer = bytes.data() + size - kFooter;
    const uint64_t offset = platform::LoadU64(footer + 8);
    const uint32_t length = platform::LoadU32(footer + 16);
    if (offset <= size - kFooter && length <= size - kFooter - offset) {
      platform::StoreU32(footer + 24,
                         static_cast<uint32_t>(crc32(0L, bytes.data() + offset, length)));
    }
  }
  const std::string path = FuzzFolder() + "/updater";
  if (!WriteFuzzFile(path, bytes.data(), bytes.size()))
    return 0;
  platform::TrailerDirectory directory;
  if (!platform::ReadResourceTrailer(path, &directory))
    return 0;
  // Everything the directory names lies inside the file.
  for (const platform::TrailerEntry& entry : directory.entries) {
    if (entry.offset > size || entry.size > size - entry.offset)
      __builtin_trap();
  }
  if (!platform::SetResourceModule(path))
    return 0;
  for (int id : {130, 131, 132}) {
    platform::ResourceRef ref;
    for (const char* type : {"SETTINGS", "filestructure", "COMPRESSEDBINARY"}) {
      if (platform::LookupResource(id, type, &ref)) {
        uint64_t read = 0;
        platform::ReadResource(ref, [&](const unsigned char*, size_t count) {
          read += count;
          return true;
        });
        if (read > ref.size)
          __builtin_trap();
      }
    }
  }
  platform::SetResourceModule(std::string());
  return 0;
}
