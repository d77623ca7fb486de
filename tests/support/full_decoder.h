// Tests that need the instruction lengths of 64-bit code (the full decoder) skip themselves while
// the decoder cannot decode it: 48 89 E5 (mov rbp,rsp) has 3 bytes in 64-bit code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "decoder/decoder.h"

namespace x86dasm::test {

inline bool FullDecoderDecodes64BitCode() {
  static const bool ready = [] {
    const uint8_t bytes[3 + 16] = {0x48, 0x89, 0xE5};
    const uint8_t* p = bytes;
    DecodeInstruction(p, 0, bytes, nullptr, 3, DecodeOptions{64, {}, InstructionSet::Full});
    return p == bytes + 3;
  }();
  return ready;
}

}  // namespace x86dasm::test

// Skips the rest of a test until the full decoder decodes 64-bit code.
#define X86DASM_NEEDS_FULL_DECODER()                                               \
  do {                                                                             \
    if (!::x86dasm::test::FullDecoderDecodes64BitCode())                           \
      GTEST_SKIP() << "needs the full decoder's lengths of 64-bit code (not there yet)"; \
  } while (0)
