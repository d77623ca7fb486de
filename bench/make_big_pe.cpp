// Writes the benchmark image: make_big_pe [--64] OUT [CODE_MIB] [IMPORTS]; prints the code's
// file offset and size. --64: a PE32+ image of x86-64 code.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/big_pe.h"

int main(int argc, char** argv) {
  const bool pe32Plus = argc > 1 && std::strcmp(argv[1], "--64") == 0;
  if (pe32Plus) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_big_pe [--64] OUT [CODE_MIB] [IMPORTS]\n");
    return 2;
  }
  const uint32_t mib = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 32;
  const int imports = argc > 3 ? std::atoi(argv[3]) : 4000;
  const char* libs = pe32Plus ? BENCH_CODE64_LIBS : BENCH_CODE_LIBS;
  x86dasm::bench::BigPe pe = x86dasm::bench::MakeBigPe(libs, mib << 20, imports, pe32Plus);
  if (pe.bytes.empty()) {
    std::fprintf(stderr, "make_big_pe: no code found in %s\n", libs);
    return 1;
  }
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(pe.bytes.data(), 1, pe.bytes.size(), f) != pe.bytes.size() || std::fclose(f)) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%u %u\n", pe.codeOffset, pe.codeSize);
  return 0;
}
