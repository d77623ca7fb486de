// The .text section of an x86-64 ELF file (a shared library or program on the machine), read by
// its section headers: real 64-bit code for the decoder benchmark.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace x86dasm::bench {

// The bytes of the file's .text; empty when the file is missing or no x86-64 ELF file.
inline std::vector<uint8_t> ReadElfText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), {});
  auto le = [&](size_t at, int width) -> uint64_t {
    if (at + size_t(width) > f.size()) return 0;
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | f[at + size_t(i)];
    return v;
  };
  constexpr uint64_t kMachineX8664 = 62;
  if (f.size() < 64 || std::memcmp(f.data(), "\x7F" "ELF", 4) != 0 || f[4] != 2 /* 64-bit */ ||
      f[5] != 1 /* little-endian */ || le(18, 2) != kMachineX8664)
    return {};
  const uint64_t table = le(40, 8), entrySize = le(58, 2), count = le(60, 2), names = le(62, 2);
  if (entrySize < 64 || table > f.size() || count > (f.size() - table) / entrySize || names >= count)
    return {};
  const uint64_t nameOffset = le(table + names * entrySize + 24, 8);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t h = table + i * entrySize;
    const uint64_t name = nameOffset + le(h, 4), offset = le(h + 24, 8), size = le(h + 32, 8);
    if (name + 6 > f.size() || std::memcmp(&f[name], ".text", 6) != 0) continue;
    if (offset > f.size() || size > f.size() - offset) return {};
    return {f.begin() + std::ptrdiff_t(offset), f.begin() + std::ptrdiff_t(offset + size)};
  }
  return {};
}

}  // namespace x86dasm::bench
