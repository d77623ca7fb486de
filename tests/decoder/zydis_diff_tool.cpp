// zydis_diff: the full instruction set against Zydis 4 on many random byte strings, for
// converging the decoder; prints the mismatches grouped by kind, map, mandatory prefix and opcode,
// biggest first, with Zydis's mnemonics and one example each.
//
//   zydis_diff [--mode 16|32|64]... [--millions N] [--seed S] [--top K] [--mnemonics]
//              [--no-operands]
//
// Without --mode all three modes run. --millions: byte strings per mode (default 2, fractions
// allowed). --mnemonics also compares the mnemonics (ours brought to Zydis's names). Exit code 1
// when anything disagrees.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tests/decoder/zydis_diff.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zydis_diff [--mode 16|32|64]... [--millions N] [--seed S] [--top K] "
               "[--mnemonics] [--no-operands]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace x86dasm::test;
  std::vector<int> modes;
  double millions = 2;
  uint32_t seed = 1;
  size_t top = 40;
  DiffOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc;
    if (a == "--mode" && value) {
      const int m = std::atoi(argv[++i]);
      if (m != 16 && m != 32 && m != 64) return Usage();
      modes.push_back(m);
    } else if (a == "--millions" && value) {
      millions = std::atof(argv[++i]);
    } else if (a == "--seed" && value) {
      seed = uint32_t(std::strtoul(argv[++i], nullptr, 0));
    } else if (a == "--top" && value) {
      top = size_t(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--mnemonics") {
      options.mnemonics = true;
    } else if (a == "--no-operands") {
      options.operands = false;
    } else {
      return Usage();
    }
  }
  if (modes.empty()) modes = {16, 32, 64};
  const auto cases = size_t(millions * 1e6);

  bool clean = true;
  for (int mode : modes) {
    const auto start = std::chrono::steady_clock::now();
    ZydisOracle oracle(mode);
    CaseGenerator generator(mode, seed * 1000003u + uint32_t(mode), &oracle);
    ZydisDiff diff(mode, options);
    uint8_t bytes[kCaseBytes + 16] = {};
    for (size_t i = 0; i < cases; ++i) {
      generator.Next(bytes);
      diff.Check(bytes);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << diff.Summary();
    std::printf("  %.1f s\n", seconds);
    if (diff.groups().total()) {
      std::cout << diff.groups().Report(top);
      clean = false;
    }
    std::cout << "\n";
    std::cout.flush();
  }
  return clean ? 0 : 1;
}
