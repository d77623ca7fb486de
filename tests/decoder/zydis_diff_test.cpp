// The full instruction set against Zydis 4 on random byte strings (a fixed seed), in 16-, 32- and
// 64-bit mode: the length, undefined where Zydis rejects the bytes (db of length 1), and the
// operand count of VEX and EVEX instructions. For millions of strings and the mnemonics, run the
// zydis_diff tool.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/decoder/zydis_diff.h"

namespace x86dasm::test {
namespace {

constexpr size_t kCases = 200000;
constexpr size_t kShownGroups = 40;

class ZydisDiffTest : public testing::TestWithParam<int> {};

TEST_P(ZydisDiffTest, RandomByteStrings) {
  const int mode = GetParam();
  ZydisOracle oracle(mode);
  CaseGenerator generator(mode, 0x5EED0000u + uint32_t(mode), &oracle);
  ZydisDiff diff(mode);
  uint8_t bytes[kCaseBytes + 16] = {};
  for (size_t i = 0; i < kCases; ++i) {
    generator.Next(bytes);
    diff.Check(bytes);
  }
  std::cout << diff.Summary();

  // The generator reaches every map with instructions that Zydis decodes.
  std::vector<std::string> maps = {"one-byte", "x87", "0F", "0F38", "0F3A", "VEX.0F", "VEX.0F38",
                                   "VEX.0F3A", "EVEX.0F", "EVEX.0F38", "EVEX.0F3A", "EVEX.map5",
                                   "EVEX.map6"};
  for (const std::string& map : maps) {
    const auto it = diff.coverage().find(map);
    EXPECT_TRUE(it != diff.coverage().end() && it->second.defined >= 150)
        << map << ": too few instructions that Zydis decodes";
  }

  EXPECT_EQ(diff.groups().total(), 0u)
      << "mode " << mode << ": " << diff.groups().total() << " of " << diff.cases()
      << " byte strings disagree with Zydis (ours: length and text; Zydis: length and text, or why "
         "it rejects the bytes)\n"
      << diff.groups().Report(kShownGroups);
}

INSTANTIATE_TEST_SUITE_P(Modes, ZydisDiffTest, testing::Values(16, 32, 64),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

// The helpers that the comparison rests on.
TEST(ZydisDiffHelpersTest, UndefinedTextAndOperandCount) {
  EXPECT_TRUE(UndefinedText("db\t0F", 0x0F));
  EXPECT_TRUE(UndefinedText("lock repe db\tF0", 0xF0));
  EXPECT_FALSE(UndefinedText("db\t0F", 0x66));
  EXPECT_FALSE(UndefinedText("nop\t", 0x90));

  EXPECT_EQ(OurOperandCount(""), 0);
  EXPECT_EQ(OurOperandCount("zmm1{k1}{z},zmm2,zmm3"), 3);
  EXPECT_EQ(OurOperandCount("zmm1,zmm2,zmm3,{rn-sae}"), 3);
  EXPECT_EQ(OurOperandCount("zmm1,zmm2,dword ptr [rax+4*rcx+00000010]{1to16}"), 3);
  EXPECT_EQ(OurOperandCount("k1{k2},zmm1,zmm2,01"), 4);
}

TEST(ZydisDiffHelpersTest, ShapeOfBytes) {
  const uint8_t evex[kCaseBytes + 16] = {0x62, 0xF1, 0x7C, 0x48, 0x58, 0xC1};
  EXPECT_EQ(ShapeOf(evex, 64).Name(), "EVEX.0F    -- 58");
  const uint8_t sse[kCaseBytes + 16] = {0xF3, 0x48, 0x0F, 0xB8, 0xC0};
  EXPECT_EQ(ShapeOf(sse, 64).Name(), "0F         F3 B8");
  const uint8_t les[kCaseBytes + 16] = {0xC4, 0x00};  // les in 32-bit mode, VEX in 64-bit mode
  EXPECT_EQ(ShapeOf(les, 32).map, "one-byte");
  EXPECT_EQ(ShapeOf(les, 64).map, "VEX.map0");
  const uint8_t group[kCaseBytes + 16] = {0x0F, 0xAE, 0x38};
  EXPECT_EQ(ShapeOf(group, 32).Name(), "0F         -- AE /7m");
}

}  // namespace
}  // namespace x86dasm::test
