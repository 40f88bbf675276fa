#include "package/payload_format.h"

#include "package/byte_order.h"

void EncodePayloadEntryHeader(const PayloadEntryHeader& header, unsigned char* out) {
  StoreU32(out, header.magic);
  StoreU32(out + 4, header.nodeId);
  StoreU32(out + 8, header.size);
}

PayloadEntryHeader DecodePayloadEntryHeader(const unsigned char* in) {
  PayloadEntryHeader header;
  header.magic = LoadU32(in);
  header.nodeId = LoadU32(in + 4);
  header.size = LoadU32(in + 8);
  return header;
}
