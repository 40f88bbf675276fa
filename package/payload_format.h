#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The combined payload: for every file record, in table order, a 12-byte
// header (magic, node id, size; little-endian 32-bit words) and the file's
// bytes, with nothing before, between or after the entries.
inline constexpr uint32_t kPayloadEntryMagic = 18456;
inline constexpr size_t kPayloadEntryHeaderSize = 12;

struct PayloadEntryHeader {
  uint32_t magic = kPayloadEntryMagic;
  uint32_t nodeId = 0;
  uint32_t size = 0;
};

// Why an entry header does not stand for the file record with `id` and
// `size` ("magic 18457, expected 18456", "node id 6, expected 5", "size 6,
// the table says 5"), or empty if it does.
std::string PayloadEntryMismatch(const PayloadEntryHeader& header, int64_t id, uint32_t size);

void EncodePayloadEntryHeader(const PayloadEntryHeader& header, unsigned char* out);
PayloadEntryHeader DecodePayloadEntryHeader(const unsigned char* in);
