/*
 * Integers are assembled and split by shifts on single bytes, so neither the host's byte order nor
 * the pointer's alignment matters. The 64-bit forms are two 32-bit halves, low half first, and the
 * Append forms write through the Store forms. Load and Store check no bounds: the caller supplies
 * all 2, 4 or 8 bytes.
 */
#pragma once

#include <cstdint>
#include <vector>

// Little-endian integers in stored data (package records, resource
// trailers, executable headers), read and written the same on any host.
namespace platform {

inline uint16_t LoadU16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t LoadU32(const unsigned char* p) {
  // Each byte is widened before its shift: a plain p[3] << 24 would be computed in signed int and
  // reach its sign bit for 0x80 and above.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t LoadU64(const unsigned char* p) {
  return static_cast<uint64_t>(LoadU32(p)) | static_cast<uint64_t>(LoadU32(p + 4)) << 32;
}

inline void StoreU16(unsigned char* p, uint16_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}
inline void StoreU32(unsigned char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>(value >> (8 * i));
}
inline void StoreU64(unsigned char* p, uint64_t value) {
  StoreU32(p, static_cast<uint32_t>(value));
  StoreU32(p + 4, static_cast<uint32_t>(value >> 32));
}

// Appends the value's bytes to `out`.
inline void AppendU32(std::vector<unsigned char>* out, uint32_t value) {
  unsigned char bytes[4];
  StoreU32(bytes, value);
  out->insert(out->end(), bytes, bytes + sizeof bytes);
}
inline void AppendU64(std::vector<unsigned char>* out, uint64_t value) {
  unsigned char bytes[8];
  StoreU64(bytes, value);
  out->insert(out->end(), bytes, bytes + sizeof bytes);
}

}  // namespace platform
