// The code section (.text) of a PE image file, for the objdump comparison and the benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace x86dasm::test {

// A PE image's code section.
struct PeText {
  std::vector<uint8_t> file;  // the whole file, followed by 16 zero bytes
  size_t fileSize = 0;
  uint32_t offset = 0;        // file offset of .text
  uint32_t size = 0;          // bytes of .text (the smaller of its virtual and raw sizes)
  uint64_t address = 0;       // its memory address (image base + RVA)
  bool pe32Plus = false;
  std::string error;          // why no .text was found
};

inline PeText ReadPeText(const std::string& path) {
  PeText t;
  std::ifstream in(path, std::ios::binary);
  t.file.assign(std::istreambuf_iterator<char>(in), {});
  t.fileSize = t.file.size();
  t.file.resize(t.fileSize + 16);
  auto u16 = [&](size_t at) { return at + 2 <= t.fileSize ? uint32_t(t.file[at] | t.file[at + 1] << 8) : 0u; };
  auto u32 = [&](size_t at) { return at + 4 <= t.fileSize ? u16(at) | u16(at + 2) << 16 : 0u; };
  if (t.fileSize < 0x40 || u16(0) != 0x5A4D) {
    t.error = "no MZ header in " + path;
    return t;
  }
  const size_t pe = u32(0x3C);
  if (u32(pe) != 0x4550) {
    t.error = "no PE header in " + path;
    return t;
  }
  const size_t optional = pe + 24;
  t.pe32Plus = u16(optional) == 0x20B;
  const uint64_t base = t.pe32Plus ? (uint64_t(u32(optional + 28)) << 32 | u32(optional + 24))
                                   : u32(optional + 28);
  const uint32_t sections = u16(pe + 6);
  const size_t table = optional + u16(pe + 20);
  for (uint32_t i = 0; i < sections; ++i) {
    const size_t h = table + 40 * size_t(i);
    if (h + 40 > t.fileSize) break;
    if (std::memcmp(&t.file[h], ".text\0\0\0", 8) != 0) continue;
    const uint32_t virtualSize = u32(h + 8), rva = u32(h + 12), rawSize = u32(h + 16),
                   raw = u32(h + 20);
    t.offset = raw;
    t.size = std::min(virtualSize ? virtualSize : rawSize, rawSize);
    if (raw > t.fileSize || t.size > t.fileSize - raw) t.size = uint32_t(t.fileSize - raw);
    t.address = base + rva;
    return t;
  }
  t.error = "no .text section in " + path;
  return t;
}

}  // namespace x86dasm::test
