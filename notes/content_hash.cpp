/*
 * Makes the key that a file's notes are stored under from an XXH3-128 hash of its whole content
 * plus its size, and converts the hash to and from 32 hex digits. HashHex writes high before low,
 * each most significant byte first, and ParseHashHex reads the digits back in that order, so a
 * parsed key equals the one written, apart from size, which the text does not carry.
 */
#include "notes/content_hash.h"

#include <xxhash.h>

#include <algorithm>
#include <memory>
#include <new>

namespace x86dasm {

std::string FileKey::HashHex() const {
  std::string r(32, '0');
  for (int i = 0; i < 16; ++i) {
    const uint64_t part = i < 8 ? high : low;
    const uint8_t byte = uint8_t(part >> (56 - 8 * (i % 8)));
    static constexpr char kDigits[] = "0123456789abcdef";
    r[size_t(2 * i)] = kDigits[byte >> 4];
    r[size_t(2 * i + 1)] = kDigits[byte & 15];
  }
  return r;
}

bool ParseHashHex(std::string_view text, FileKey& key) {
  if (text.size() != 32) return false;
  uint64_t parts[2] = {0, 0};
  for (size_t i = 0; i < 32; ++i) {
    const char c = text[i];
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    parts[i / 16] = parts[i / 16] << 4 | uint64_t(v);
  }
  key.high = parts[0];
  key.low = parts[1];
  return true;
}

std::optional<FileKey> HashContent(const uint8_t* data, uint64_t size, const WorkControl& work) {
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                      &XXH3_freeState);
  if (!state) throw std::bad_alloc();
  XXH3_128bits_reset(state.get());
  // Pieces of 16 MiB: a 40 MiB file goes in as 16, 16 and 8 MiB, with a stop check before each.
  constexpr uint64_t kPiece = uint64_t(16) << 20;
  for (uint64_t at = 0; at < size; at += kPiece) {
    if (!work.Check(at, size)) return std::nullopt;
    XXH3_128bits_update(state.get(), data + at, size_t(std::min(kPiece, size - at)));
  }
  work.Check(size, size);
  const XXH128_hash_t h = XXH3_128bits_digest(state.get());
  return FileKey{h.high64, h.low64, size};
}

}  // namespace x86dasm
