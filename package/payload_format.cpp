#include "package/payload_format.h"

#include "platform/byte_order.h"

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
