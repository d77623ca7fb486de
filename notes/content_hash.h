// The key of a file's notes: a hash of its content and its size, so that a renamed or moved copy
// keeps its notes and a changed file does not receive notes that no longer fit. The hash is
// XXH3-128: it reads memory at tens of GB/s (a 2 GiB file in well under a second), and its 128
// bits make an accidental collision between two files negligible. It is not a cryptographic
// hash; the key only finds the notes, it guards nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "listing/work.h"

namespace x86dasm {

struct FileKey {
  uint64_t high = 0, low = 0;  // XXH3-128
  uint64_t size = 0;

  // The 32 lower-case hexadecimal digits of the hash, as xxhsum -H2 writes them.
  std::string HashHex() const;
  bool operator==(const FileKey&) const = default;
};

// The key of size bytes of data, reporting progress every few MiB; nothing when the caller stopped
// the work.
std::optional<FileKey> HashContent(const uint8_t* data, uint64_t size, const WorkControl& work = {});

// The hash of 32 hexadecimal digits (either case) into key; false when text is not one.
bool ParseHashHex(std::string_view text, FileKey& key);

}  // namespace x86dasm
