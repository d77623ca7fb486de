// Real code for tests and benchmarks: the code sections of the COFF objects in the mingw-w64
// runtime libraries installed on the machine (i686 for 32-bit code, x86-64 for 64-bit code), read
// with a small ar/COFF reader. Nothing is extracted to disk.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace x86dasm::test {

struct CodeSection {
  std::string origin;  // archive and member
  std::vector<uint8_t> bytes;
};

inline constexpr uint32_t kMachineI386 = 0x14C;
inline constexpr uint32_t kMachineAmd64 = 0x8664;

namespace detail {

inline uint32_t Le(const std::vector<uint8_t>& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

// Appends the code sections of the COFF object for machine at data[begin, end).
inline void ReadObjectCode(const std::vector<uint8_t>& data, size_t begin, size_t end,
                           const std::string& origin, uint32_t machine,
                           std::vector<CodeSection>& out) {
  constexpr uint32_t kCodeSection = 0x20;
  if (end - begin < 20 || Le(data, begin, 2) != machine) return;
  const uint32_t sections = Le(data, begin + 2, 2);
  const size_t table = begin + 20 + Le(data, begin + 16, 2);
  for (uint32_t i = 0; i < sections; ++i) {
    const size_t h = table + 40 * static_cast<size_t>(i);
    if (h + 40 > end) return;
    const uint32_t size = Le(data, h + 16, 4);
    const uint32_t at = Le(data, h + 20, 4);
    if (!(Le(data, h + 36, 4) & kCodeSection) || size == 0 || at > end - begin ||
        size > end - begin - at)
      continue;
    const auto first = data.begin() + static_cast<std::ptrdiff_t>(begin + at);
    out.push_back({origin, std::vector<uint8_t>(first, first + size)});
  }
}

}  // namespace detail

// The code sections of every object for machine (i386 by default) in an ar archive; empty if the
// file is missing.
inline std::vector<CodeSection> ReadArchiveCode(const std::string& path,
                                                uint32_t machine = kMachineI386) {
  std::vector<CodeSection> out;
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), {});
  if (data.size() < 8 || std::memcmp(data.data(), "!<arch>\n", 8) != 0) return out;
  size_t at = 8;
  while (at + 60 <= data.size()) {
    const std::string header(reinterpret_cast<const char*>(&data[at]), 60);
    const size_t size = std::stoul(header.substr(48, 10));
    const size_t begin = at + 60;
    if (size > data.size() - begin) break;
    const std::string name = header.substr(0, 16);
    if (name[0] != '/' || (name[1] != ' ' && name[1] != '/'))  // skip symbol and name tables
      detail::ReadObjectCode(data, begin, begin + size, path + ":" + name, machine, out);
    at = begin + size + (size & 1);
  }
  return out;
}

// Splits a '|'-separated list of archive paths and reads them all.
inline std::vector<CodeSection> ReadLibrariesCode(const std::string& paths,
                                                  uint32_t machine = kMachineI386) {
  std::vector<CodeSection> out;
  size_t start = 0;
  while (start <= paths.size()) {
    size_t end = paths.find('|', start);
    if (end == std::string::npos) end = paths.size();
    if (end > start) {
      std::vector<CodeSection> code = ReadArchiveCode(paths.substr(start, end - start), machine);
      out.insert(out.end(), std::make_move_iterator(code.begin()),
                 std::make_move_iterator(code.end()));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace x86dasm::test
