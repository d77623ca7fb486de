// Differential test of EVEX instructions against Zydis: random byte strings that start with an
// EVEX prefix (some after segment, address-size or forbidden prefixes), in each mode, from a
// fixed seed. Zydis decides the length (undefined: one byte) and, where it decodes, the
// mnemonic. Zydis reads EVEX with bit 2 of its second byte clear as Knights Corner's MVEX,
// which is no part of the set: those strings are skipped.
#include <Zydis/Zydis.h>

#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "decoder/decoder.h"

namespace x86dasm {
namespace {

std::string HexOf(const uint8_t* bytes, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X ", bytes[i]);
    s += b;
  }
  return s;
}

void CompareRandomEvex(int mode, int count, unsigned seed) {
  ZydisDecoder zydis;
  ZydisDecoderInit(&zydis,
                   mode == 64   ? ZYDIS_MACHINE_MODE_LONG_64
                   : mode == 32 ? ZYDIS_MACHINE_MODE_LEGACY_32
                                : ZYDIS_MACHINE_MODE_LEGACY_16,
                   mode == 64   ? ZYDIS_STACK_WIDTH_64
                   : mode == 32 ? ZYDIS_STACK_WIDTH_32
                                : ZYDIS_STACK_WIDTH_16);
  DecodeOptions options;
  options.mode = mode;
  options.isa = InstructionSet::Full;
  std::mt19937 rng(seed);
  static const uint8_t kPrefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x67,
                                      0x66, 0xF2, 0xF3, 0xF0, 0x40, 0x48};
  static const uint8_t kMaps[] = {1, 2, 3, 5, 6, 0, 4, 7};
  int failures = 0;
  for (int i = 0; i < count && failures < 20; ++i) {
    uint8_t buf[15 + 16] = {};
    for (int k = 0; k < 15; ++k) buf[k] = static_cast<uint8_t>(rng());
    int at = 0;
    if (rng() % 8 == 0) buf[at++] = kPrefixes[rng() % sizeof kPrefixes];
    buf[at] = 0x62;
    const unsigned map = rng() % 6 ? kMaps[rng() % 5] : kMaps[5 + rng() % 3];
    buf[at + 1] = static_cast<uint8_t>((buf[at + 1] & 0xF0) | map);
    if (rng() % 16) buf[at + 2] |= 4;
    if (mode != 64) buf[at + 1] |= 0xC0;

    ZydisDecodedInstruction z;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    const bool known = ZYAN_SUCCESS(ZydisDecoderDecodeFull(&zydis, buf, 15, &z, operands));
    if (known && z.encoding == ZYDIS_INSTRUCTION_ENCODING_MVEX) continue;  // Knights Corner
    const int zydisLength = known ? z.length : 1;

    LineText text;
    const uint8_t* p = buf;
    DecodeInstruction(p, 1, buf, &text, 15, options);
    const int length = static_cast<int>(p - buf);
    std::string mnemonic(text.View());
    mnemonic = mnemonic.substr(0, mnemonic.find('\t'));
    const std::string zydisMnemonic = known ? ZydisMnemonicGetString(z.mnemonic) : "";
    const bool evex = known && z.encoding == ZYDIS_INSTRUCTION_ENCODING_EVEX;
    if (length != zydisLength || (evex && mnemonic != zydisMnemonic)) {
      ++failures;
      ADD_FAILURE() << mode << "-bit " << HexOf(buf, 15) << ": ours " << length << " '"
                    << text.View() << "', Zydis " << zydisLength << " " << zydisMnemonic;
    }
  }
}

TEST(EvexZydisDiffTest, RandomEvexStrings) {
  CompareRandomEvex(64, 200000, 1);
  CompareRandomEvex(32, 200000, 2);
  CompareRandomEvex(16, 50000, 3);
}

}  // namespace
}  // namespace x86dasm
