// Writes the desktop program's big benchmark file: make_big_file OUT [SIZE_MIB]; prints its size
// and the code section's file offset and size.
#include <cstdio>
#include <cstdlib>

#include "bench/big_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_big_file OUT [SIZE_MIB]\n");
    return 2;
  }
  const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  x86dasm::bench::BigFileInfo info;
  if (!x86dasm::bench::WriteBigFile(BENCH_CODE_LIBS, argv[1], mib << 20, &info)) {
    std::fprintf(stderr, "make_big_file: cannot write %s (or no code in %s)\n", argv[1],
                 BENCH_CODE_LIBS);
    return 1;
  }
  std::printf("%llu %u %u\n", static_cast<unsigned long long>(info.size), info.codeOffset,
              info.codeSize);
  return 0;
}
