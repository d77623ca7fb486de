// The label seam: which operands ask for labels, with which values, and where the label goes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "tests/decoder/decode_helpers.h"

namespace x86dasm::test {
namespace {

struct LabelCall {
  char kind;  // 'o' operand label, 'b' branch label
  uint32_t value;
  int32_t outSize;
  const uint8_t* image;
  uint32_t imageSize;
};

std::vector<LabelCall> gCalls;
size_t gLongLabel = 0;  // when set, labels are this many 'x' characters

void Record(char kind, uint32_t value, char* out, int32_t outSize, const uint8_t* image,
            uint32_t imageSize) {
  gCalls.push_back({kind, value, outSize, image, imageSize});
  if (gLongLabel) {
    const size_t n = std::min<size_t>(gLongLabel, static_cast<size_t>(outSize) - 1);
    std::memset(out, 'x', n);
    out[n] = 0;
  } else {
    std::snprintf(out, static_cast<size_t>(outSize), "<%c:%X>", kind, value);
  }
}
void OperandLabel(const void*, uint32_t v, char* out, int32_t n, const uint8_t* image, uint32_t size) {
  Record('o', v, out, n, image, size);
}
void BranchLabel(const void*, uint32_t v, char* out, int32_t n, const uint8_t* image, uint32_t size) {
  Record('b', v, out, n, image, size);
}

class LabelSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gLongLabel = 0;
    TestOptions().labels = {OperandLabel, BranchLabel, nullptr};
  }
  void TearDown() override { TestOptions().labels = {}; }
};

struct LabelCase {
  int mode;
  const char* bytes;
  const char* text;
};

class LabelPlacementTest : public LabelSeamTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelPlacementTest, Text) {
  const LabelCase& c = GetParam();
  EXPECT_EQ(DecodeAt(c.mode, Hex(c.bytes)).text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Placement, LabelPlacementTest, ::testing::Values(
    // After Imm digits, whatever the width.
    LabelCase{32, "68 00 10 40 00", "push\t00401000<o:401000>"},
    LabelCase{32, "0C FF", "or\tal,FF<o:FF>"},
    LabelCase{16, "B8 34 12", "mov\tax,1234<o:1234>"},
    LabelCase{32, "C7 05 00 30 40 00 10 20 40 00",
              "mov\tdword ptr [00403000]<o:403000>,00402010<o:402010>"},
    // After "]" of an absolute memory operand, also bare, with an override, and x87.
    LabelCase{32, "FF 15 10 20 40 00", "call\t[00402010]<o:402010>"},
    LabelCase{32, "3E FF 15 10 20 40 00", "call\tdword ptr ds:[00402010]<o:402010>"},
    LabelCase{32, "DB 2D 00 30 40 00", "fldt\t[00403000]<o:403000>"},
    LabelCase{32, "8B 04 25 00 30 40 00", "mov\teax,dword ptr [00403000]<o:403000>"},
    LabelCase{16, "8B 0E 00 80", "mov\tcx,word ptr [8000]<o:8000>"},
    // After branch target digits.
    LabelCase{32, "E8 10 00 00 00", "call\t00000015<b:15>"},
    LabelCase{16, "EB FE", "jmp\t0000<b:0>"},
    LabelCase{32, "0F 84 00 01 00 00", "jz\t00000106<b:106>"},
    // Inside the brackets of an unprefixed MemOffs; none with an override.
    LabelCase{32, "A1 00 30 40 00", "mov\teax,[00403000<b:403000>]"},
    LabelCase{32, "A3 00 30 40 00", "mov\t[00403000<b:403000>],eax"},
    LabelCase{32, "64 A1 18 00 00 00", "mov\teax,fs:[18]"},
    // Never: SImm, Imm8, SImm8, Imm16, FarPtr, based or indexed memory, x87 registers.
    LabelCase{32, "05 00 10 40 00", "add\teax,00401000"},
    LabelCase{32, "6A 10", "push\t10"},
    LabelCase{32, "83 C0 10", "add\teax,10"},
    LabelCase{32, "C2 10 00", "ret\t0010"},
    LabelCase{32, "EA 78 56 34 12 08 00", "jmp\t0008:12345678"},
    LabelCase{32, "8B 80 00 30 40 00", "mov\teax,dword ptr [eax+00403000]"},
    LabelCase{32, "8B 04 8D 00 30 40 00", "mov\teax,dword ptr [4*ecx+00403000]"},
    LabelCase{32, "D9 C9", "fxch\tst(1)"}));

TEST_F(LabelSeamTest, PassesScratchCapacityOriginAndImageSize) {
  ModeScope mode(32);
  std::vector<uint8_t> image(64, 0);
  const uint8_t code[] = {0xE8, 0x00, 0x00, 0x00, 0x00};
  std::memcpy(image.data() + 8, code, sizeof code);
  const uint8_t* origin = image.data() + 4;  // e.g. a DOS program's origin past its header
  const uint8_t* p = image.data() + 8;
  LineText line;
  DecodeInstruction(p, 1, origin, &line, 44, TestOptions());
  EXPECT_EQ(line.View(), "call\t00000009<b:9>");  // position from the origin
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].outSize, kLabelCapacity);
  EXPECT_EQ(gCalls[0].image, origin);
  EXPECT_EQ(gCalls[0].imageSize, 44u);
}

TEST_F(LabelSeamTest, NoLabelsWithoutText) {
  for (const char* bytes :
       {"68 00 10 40 00", "FF 15 10 20 40 00", "E8 10 00 00 00", "A1 00 30 40 00"}) {
    ModeScope mode(32);
    std::vector<uint8_t> image = Hex(bytes);
    image.resize(image.size() + 16);
    const uint8_t* p = image.data();
    DecodeInstruction(p, 0, image.data(), nullptr, 8, TestOptions());
  }
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(LabelSeamTest, LongLabelsAreCutAtLineCapacity) {
  gLongLabel = 200;  // label functions stop at their capacity: 119 characters
  EXPECT_EQ(DecodeAt(32, Hex("68 00 10 40 00")).text, "push\t00401000" + std::string(119, 'x'));

  // Two long labels after 100 characters already in the line: the text is cut.
  ModeScope mode(32);
  std::vector<uint8_t> image = Hex("C7 05 00 30 40 00 10 20 40 00");
  image.resize(image.size() + 16);
  LineText line;
  std::memset(line.buf, '.', 100);
  line.len = 100;
  const uint8_t* p = image.data();
  DecodeInstruction(p, 1, image.data(), &line, 10, TestOptions());
  EXPECT_EQ(p, image.data() + 10);
  const std::string expected = std::string(100, '.') + "mov\tdword ptr [00403000]" +
                               std::string(119, 'x') + ",00402010" + std::string(119, 'x');
  EXPECT_EQ(line.View(), expected.substr(0, kLineCapacity - 1));
  EXPECT_EQ(line.buf[kLineCapacity - 1], 0);
}

TEST_F(LabelSeamTest, NullFunctionsGiveEmptyLabels) {
  TestOptions().labels = {nullptr, BranchLabel, nullptr};
  EXPECT_EQ(DecodeAt(32, Hex("68 00 10 40 00")).text, "push\t00401000");
  EXPECT_EQ(DecodeAt(32, Hex("EB 00")).text, "jmp\t00000002<b:2>");
}

}  // namespace
}  // namespace x86dasm::test
