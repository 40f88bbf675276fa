/*
 * Converts a payload entry's header between its struct and its 12 stored bytes, and words the
 * first disagreement between a header and its file record, testing magic, then id, then size.
 */
#include "package/payload_format.h"

#include "platform/byte_order.h"

std::string PayloadEntryMismatch(const PayloadEntryHeader& header, int64_t id, uint32_t size) {
  if (header.magic != kPayloadEntryMagic) {
    return "magic " + std::to_string(header.magic) + ", expected " +
           std::to_string(kPayloadEntryMagic);
  }
  // Widening the header's id, rather than narrowing the record's, keeps a negative or over-32-bit
  // record id from matching by truncation.
  if (static_cast<int64_t>(header.nodeId) != id)
    return "node id " + std::to_string(header.nodeId) + ", expected " + std::to_string(id);
  if (header.size != size) {
    return "size " + std::to_string(header.size) + ", the table says " + std::to_string(size);
  }
  return std::string();
}

void EncodePayloadEntryHeader(const PayloadEntryHeader& header, unsigned char* out) {
  platform::StoreU32(out, header.magic);
  platform::StoreU32(out + 4, header.nodeId);
  platform::StoreU32(out + 8, header.size);
}

PayloadEntryHeader DecodePayloadEntryHeader(const unsigned char* in) {
  PayloadEntryHeader header;
  header.magic = platform::LoadU32(in);
  header.nodeId = platform::LoadU32(in + 4);
  header.size = platform::LoadU32(in + 8);
  return header;
}
