// Bounded reads of the file image: every field of the file goes through these readers.
#pragma once

#include <cstdint>
#include <cstring>

namespace x86dasm {

// The bytes of a file. Reads wholly or partly at or beyond size give zero for the missing bytes,
// as the 16 zero bytes after a file image do, and never touch memory outside [data, data + size).
struct ImageView {
  const uint8_t* data = nullptr;
  uint32_t size = 0;

  bool Contains(uint64_t offset, uint64_t count) const {
    return offset <= size && count <= size - offset;
  }
  uint8_t U8(uint64_t offset) const { return offset < size ? data[offset] : 0; }
  uint16_t U16(uint64_t offset) const {
    if (Contains(offset, 2)) return uint16_t(data[offset] | data[offset + 1] << 8);
    return uint16_t(U8(offset) | U8(offset + 1) << 8);
  }
  uint32_t U32(uint64_t offset) const {
    if (Contains(offset, 4)) {
      uint32_t v;
      std::memcpy(&v, data + offset, 4);
      return v;  // little-endian host
    }
    return uint32_t(U8(offset)) | uint32_t(U8(offset + 1)) << 8 | uint32_t(U8(offset + 2)) << 16 |
           uint32_t(U8(offset + 3)) << 24;
  }
  int32_t I32(uint64_t offset) const { return int32_t(U32(offset)); }
  uint64_t U64(uint64_t offset) const { return U32(offset) | uint64_t(U32(offset + 4)) << 32; }
};

}  // namespace x86dasm
