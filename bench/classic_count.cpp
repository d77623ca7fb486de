// Decodes the 32-bit benchmark corpus (the code of the i686 mingw-w64 runtime libraries, as
// decode_bench) with the classic set, once without text and once with, so that
// classic_callgrind.sh can count the instructions of each pass under callgrind. Built by that
// script against the decoder of two revisions; uses only DecodeInstruction and DecodeOptions::mode.
//
//   classic_count LIBS     LIBS: '|'-separated archive paths
#include <cstdio>
#include <vector>

#include "decoder/decoder.h"
#include "tests/decoder/mingw_code.h"

extern "C" __attribute__((noinline)) size_t x86dasm_count_length(const uint8_t* origin,
                                                                 size_t size) {
  x86dasm::DecodeOptions options;
  options.mode = 32;
  size_t instructions = 0;
  for (const uint8_t* p = origin; p < origin + size; ++instructions)
    x86dasm::DecodeInstruction(p, 0, origin, nullptr, static_cast<uint32_t>(size), options);
  return instructions;
}

extern "C" __attribute__((noinline)) size_t x86dasm_count_text(const uint8_t* origin,
                                                               size_t size) {
  x86dasm::DecodeOptions options;
  options.mode = 32;
  x86dasm::LineText line;
  size_t instructions = 0, characters = 0;
  for (const uint8_t* p = origin; p < origin + size; ++instructions) {
    line.Clear();
    x86dasm::DecodeInstruction(p, 1, origin, &line, static_cast<uint32_t>(size), options);
    characters += line.len;
  }
  std::printf("text: %zu characters\n", characters);
  return instructions;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: classic_count LIBS\n");
    return 2;
  }
  std::vector<uint8_t> code;
  for (const auto& section : x86dasm::test::ReadLibrariesCode(argv[1]))
    code.insert(code.end(), section.bytes.begin(), section.bytes.end());
  if (code.empty()) {
    std::fprintf(stderr, "classic_count: no code found in %s\n", argv[1]);
    return 1;
  }
  const size_t size = code.size();
  code.resize(size + 16);
  std::printf("corpus: %zu bytes\n", size);
  std::printf("length: %zu instructions\n", x86dasm_count_length(code.data(), size));
  std::printf("text: %zu instructions\n", x86dasm_count_text(code.data(), size));
  return 0;
}
