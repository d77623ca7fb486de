// Writes an x86-64 ELF shared object with COUNT defined function symbols over a .text of repeated
// small functions (push rbp; mov rbp,rsp; call the next; pop rbp; ret), one symbol each (none with
// "bare": the same code without a symbol table), for the benchmarks of opening a file of many
// symbols. Prints the file's size and its symbol count.
// Usage: make_big_elf FILE [COUNT (1000000)] [bare]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "tests/support/elf_builder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_big_elf FILE [COUNT] [bare]\n");
    return 2;
  }
  const uint64_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
  const bool bare = argc > 3 && std::string(argv[3]) == "bare";
  constexpr uint8_t kFunction[] = {0x55, 0x48, 0x89, 0xE5, 0xE8, 0x06, 0x00, 0x00,
                                   0x00, 0x5D, 0xC3, 0x90, 0x90, 0x90, 0x90, 0x90};
  std::vector<uint8_t> code;
  code.reserve(count * sizeof kFunction);
  for (uint64_t i = 0; i < count; ++i) code.insert(code.end(), std::begin(kFunction), std::end(kFunction));
  x86dasm::test::ElfBuilder b;
  const int text = b.AddSection(".text", x86dasm::test::kShtProgbits,
                                x86dasm::kShfAlloc | x86dasm::kShfExecInstr, std::move(code));
  for (uint64_t i = 0; i < count && !bare; ++i)
    b.AddSymbol("function_" + std::to_string(i), text, i * sizeof kFunction, sizeof kFunction,
                x86dasm::test::kSttFunc);
  const std::vector<uint8_t> file = b.Build();
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  if (!out) return 1;
  std::printf("%zu %llu\n", file.size(), static_cast<unsigned long long>(bare ? 0 : count));
  return 0;
}
