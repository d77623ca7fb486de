// A large PE32 image that is mostly real code, for the listing and printer benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace x86dasm::bench {

struct BigPe {
  std::vector<uint8_t> bytes;
  uint32_t codeOffset = 0;  // file offset of the code section
  uint32_t codeSize = 0;    // bytes of code
};

// The code sections of the mingw-w64 runtime archives (libs: '|'-separated paths) repeated to
// codeBytes, in an image with `imports` imports spread over modules of 100 functions. The
// relocation fields that the archives leave zero are filled in: calls and jumps through memory
// and moves from memory name IAT slots, pushes of immediates name texts of a data section.
// With pe32Plus the archives' x86-64 objects go into a PE32+ image: calls and jumps through
// RIP-relative slots name IAT slots, RIP-relative moves and lea name texts of the data section.
BigPe MakeBigPe(const std::string& libs, uint32_t codeBytes, int imports, bool pe32Plus = false);

}  // namespace x86dasm::bench
