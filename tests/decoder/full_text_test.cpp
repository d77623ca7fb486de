// Texts of the full instruction set and of 64-bit code: a few cases per extension family.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "tests/decoder/decode_helpers.h"

namespace x86dasm {
namespace {


std::string DecodeFullText(int mode, const std::vector<uint8_t>& code, int* length) {
  const test::Decoded d = test::DecodeFullAt(mode, code);
  *length = int(d.length);
  return d.text;
}

TEST(FullTextTest, FamiliesAndModes) {
  const test::FullCase cases[] = {
      // 64-bit integer code: REX, new registers, default 64-bit operands, string forms.
      {64, "55", "push\trbp", 1},
      {64, "48 89 E5", "mov\trbp,rsp", 3},
      {64, "41 57", "push\tr15", 2},
      {64, "44 88 C6", "mov\tsil,r8b", 3},
      {64, "40 88 F8", "mov\tal,dil", 3},
      {64, "88 F8", "mov\tal,bh", 2},
      {64, "4C 8B 44 24 08", "mov\tr8,qword ptr [rsp+00000008]", 5},
      {64, "48 8B 04 C8", "mov\trax,qword ptr [rax+8*rcx]", 4},
      {64, "66 41 89 45 F8", "mov\tword ptr [r13-00000008],ax", 5},
      {64, "48 63 C1", "movsxd\trax,ecx", 3},
      {64, "48 98", "cdqe\t", 2},
      {64, "48 99", "cqo\t", 2},
      {64, "48 A5", "movsq\tes:[rdi],[rsi]", 2},
      {64, "F3 48 AB", "repe stosq\tes:[rdi]", 3},
      {64, "48 B8 EF CD AB 90 78 56 34 12", "mov\trax,1234567890ABCDEF", 10},
      {64, "48 C7 C0 00 10 40 00", "mov\trax,00401000", 7},
      {64, "48 83 C0 FF", "add\trax,FFFFFFFFFFFFFFFF", 4},
      {64, "48 05 00 00 00 80", "add\trax,FFFFFFFF80000000", 6},
      {64, "E8 10 00 00 00", "call\t00000015", 5},
      {64, "74 05", "jz\t00000007", 2},
      {64, "FF E0", "jmp\trax", 2},
      {64, "41 90", "xchg\tr8d,eax", 2},
      {64, "49 90", "xchg\tr8,rax", 2},
      {64, "E3 FE", "jrcxz\t00000000", 2},
      {64, "0F 05", "syscall\t", 2},
      {64, "0F 01 F8", "swapgs\t", 3},
      {64, "06", "db\t06", 1},
      {64, "F0 06", "lock db\tF0", 1},
      {64, "65 48 8B 04 25 30 00 00 00", "mov\trax,qword ptr gs:[00000030]", 9},
      // RIP-relative operands without a memory address show the position they designate.
      {64, "48 8B 05 00 10 00 00", "mov\trax,qword ptr [00001007]", 7},
      {64, "FF 15 10 00 00 00", "call\t[00000016]", 6},
      {64, "FF 25 F2 0F 00 00", "jmp\t[00000FF8]", 6},
      {64, "48 8D 0D F9 FF FF FF", "lea\trcx,qword ptr [00000000]", 7},
      // Classic names in every mode; the full set's operand order.
      {32, "0F B6 C1", "movzb\teax,cl", 3},
      {64, "48 0F BF C1", "movsw\trax,cx", 4},
      {32, "0F A3 C8", "bt\teax,ecx", 3},
      {32, "0F 44 C1", "cmovz\teax,ecx", 3},
      {64, "F3 48 0F B8 C1", "popcnt\trax,rcx", 5},
      {64, "F3 0F BC C1", "tzcnt\teax,ecx", 4},
      {32, "DD 5D F8", "fstpl\t[ebp-00000008]", 3},
      {32, "DB 4D F8", "fisttpl\t[ebp-00000008]", 3},
      {32, "DB E8", "fucomi\tst,st(0)", 2},
      {32, "0F 0B", "ud2\t", 2},
      {32, "F3 0F 1E FB", "endbr32\t", 4},
      {64, "F3 0F 1E FA", "endbr64\t", 4},
      // MMX and SSE to SSE4.2, AES, SHA, PCLMULQDQ.
      {32, "0F 6F C1", "movq\tmm0,mm1", 3},
      {32, "0F 28 45 10", "movaps\txmm0,xmmword ptr [ebp+00000010]", 4},
      {32, "F3 0F 10 45 F8", "movss\txmm0,dword ptr [ebp-00000008]", 5},
      {32, "F2 0F 59 C1", "mulsd\txmm0,xmm1", 4},
      {64, "66 48 0F 6E C0", "movq\txmm0,rax", 5},
      {64, "F2 4C 0F 2A C0", "cvtsi2sd\txmm8,rax", 5},
      {32, "66 0F 38 00 C1", "pshufb\txmm0,xmm1", 5},
      {32, "66 0F 3A 0F C1 08", "palignr\txmm0,xmm1,08", 6},
      {32, "66 0F 38 DC C1", "aesenc\txmm0,xmm1", 5},
      {32, "0F 38 C9 C1", "sha1msg1\txmm0,xmm1", 4},
      {32, "66 0F 3A 44 C1 11", "pclmulqdq\txmm0,xmm1,11", 6},
      {32, "F2 0F 38 F1 C1", "crc32\teax,ecx", 5},
      {32, "66 0F 3A 63 C1 0C", "pcmpistri\txmm0,xmm1,0C", 6},
      {32, "0F AE 38", "clflush\tbyte ptr [eax]", 3},
      {32, "0F AE E8", "lfence\t", 3},
      {32, "0F C7 F0", "rdrand\teax", 3},
      {32, "0F 01 D0", "xgetbv\t", 3},
      // VEX: AVX, AVX2, FMA, F16C, BMI, opmask instructions.
      {64, "C5 F8 58 C1", "vaddps\txmm0,xmm0,xmm1", 4},
      {64, "C5 FC 28 00", "vmovaps\tymm0,ymmword ptr [rax]", 4},
      {64, "C4 41 7C 58 C1", "vaddps\tymm8,ymm0,ymm9", 5},
      {64, "C4 E2 7D 18 C1", "vbroadcastss\tymm0,xmm1", 5},
      {64, "C4 E3 FD 00 C1 1B", "vpermq\tymm0,ymm1,1B", 6},
      {64, "C4 E2 F1 A9 C2", "vfmadd213sd\txmm0,xmm1,xmm2", 5},
      {64, "C4 E2 79 13 C1", "vcvtph2ps\txmm0,xmm1", 5},
      {64, "C4 E2 6D 90 04 88", "vpgatherdd\tymm0,dword ptr [rax+4*ymm1],ymm2", 6},
      {64, "C4 E2 75 90 04 88", "db\tC4", 1},
      {64, "C4 E2 70 F2 C2", "andn\teax,ecx,edx", 5},
      {64, "C4 E2 F3 F6 C2", "mulx\trax,rcx,rdx", 5},
      {64, "C4 E3 7D 4A C1 20", "vblendvps\tymm0,ymm0,ymm1,ymm2", 6},
      {64, "C5 F8 77", "vzeroupper\t", 3},
      {64, "C5 F8 90 C1", "kmovw\tk0,k1", 4},
      {32, "C5 F9 6E C0", "vmovd\txmm0,eax", 4},
      {32, "C4 C1 79 6E C0", "vmovd\txmm0,eax", 5},
      // Undefined forms.
      {64, "C5 F8 41 C1", "db\tC5", 1},
      {64, "0F 28 C0 C0", "movaps\txmm0,xmm0", 3},
      {64, "F3 0F 28 C0", "repe db\tF3", 1},
      {32, "F0 01 C0", "lock db\tF0", 1},
  };
  test::ExpectFullCases(cases);
}

// Encodings that differ only in their operand size read differently: a size letter where the
// operands cannot show it (w, d, q against the mode's default), far pointers in memory by their
// size; 16-bit branch targets of 32-bit code wrap as the processor wraps them.
TEST(FullTextTest, OperandSizesThatTheOperandsCannotShow) {
  const test::FullCase cases[] = {
      {32, "1F", "pop\tds", 1},
      {32, "66 1F", "popw\tds", 2},
      {16, "66 1F", "popd\tds", 2},
      {16, "1F", "pop\tds", 1},
      {32, "6A 69", "push\t69", 2},
      {32, "66 6A 69", "pushw\t69", 3},
      {64, "6A 69", "push\t69", 2},
      {64, "66 6A 69", "pushw\t69", 3},
      {64, "66 0F A0", "pushw\tfs", 3},
      {32, "0F A9", "pop\tgs", 2},
      {32, "66 60", "pushaw\t", 2},
      {16, "66 61", "popad\t", 2},
      {32, "66 9C", "pushfw\t", 2},
      {64, "9C", "pushf\t", 1},
      {64, "66 9D", "popfw\t", 2},
      {32, "CB", "retf\t", 1},
      {32, "66 CB", "retfw\t", 2},
      {64, "48 CB", "retfq\t", 2},
      {32, "66 CA 08 00", "retfw\t0008", 4},
      {32, "66 C3", "retw\t", 2},
      {64, "66 C3", "ret\t", 2},  // 64-bit near returns ignore 66h
      {32, "CF", "iret\t", 1},
      {32, "66 CF", "iretw\t", 2},
      {16, "66 CF", "iretd\t", 2},
      {64, "48 CF", "iretq\t", 2},
      {32, "66 C9", "leavew\t", 2},
      {32, "0F 01 4D E2", "sidt\tfword ptr [ebp-0000001E]", 4},
      {32, "66 0F 01 4D E2", "sidtw\tfword ptr [ebp-0000001E]", 5},
      {64, "66 0F 01 10", "lgdt\ttbyte ptr [rax]", 4},  // fixed at 10 bytes in 64-bit code
      {32, "66 E8 01 00", "callw\t00000005", 4},
      // Far pointers in memory: m16:16, m16:32, m16:64; the near forms keep their text.
      {64, "FF 13", "call\tqword ptr [rbx]", 2},
      {64, "FF 1B", "call\tfword ptr [rbx]", 2},
      {64, "48 FF 1B", "call\ttbyte ptr [rbx]", 3},
      {64, "66 FF 1B", "call\tdword ptr [rbx]", 3},
      {32, "FF 2B", "jmp\tfword ptr [ebx]", 2},
      {32, "FF 23", "jmp\tdword ptr [ebx]", 2},
      // TILEZERO names its register in reg; r/m must be 000.
      {64, "C4 E2 7B 49 C0", "tilezero\ttmm0", 5},
      {64, "C4 C2 7B 49 C2", "db\tC4", 1},
  };
  test::ExpectFullCases(cases);
}

// A 16-bit relative branch in 32-bit code truncates the target to 16 bits, in both sets; 16-bit
// code keeps it in its 64 KiB block.
TEST(FullTextTest, WordBranchTargets) {
  const struct {
    int mode;
    uint32_t position;
    const char* bytes;
    const char* classic;
    const char* full;
  } cases[] = {
      {32, 0x2619C, "66 E8 01 00", "call\t000061A1", "callw\t000061A1"},
      {32, 0x2619C, "66 E9 01 00", "jmp\t000061A1", "jmp\t000061A1"},
      {32, 0x1FFF0, "66 0F 84 10 00", "jz\t00000005", "jz\t00000005"},
      {16, 0x1FFF0, "EB 20", "jmp\t10012", "jmp\t10012"},
      {32, 0x2619C, "E8 01 00 00 00", "call\t000261A2", "call\t000261A2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::DecodeAt(c.mode, test::Hex(c.bytes), c.position).text, c.classic) << c.bytes;
    EXPECT_EQ(test::DecodeFullAt(c.mode, test::Hex(c.bytes), c.position).text, c.full) << c.bytes;
  }
}

// A RIP-relative operand with a memory address for the next instruction shows the address it
// designates and its 64-bit label.
TEST(FullTextTest, RipRelativeAddressAndLabel) {
  LabelSource labels;
  labels.memoryAddress = [](const void*, uint32_t position, uint64_t* address) {
    *address = 0x140001000ull + position;
    return true;
  };
  labels.addressLabel = [](const void*, uint64_t address, char* out, int32_t outSize,
                           const uint8_t*, uint32_t) {
    std::snprintf(out, size_t(outSize), address == 0x140002016ull ? " -> ExitProcess" : "");
  };
  const LabelSource saved = test::TestOptions().labels;
  test::TestOptions().labels = labels;
  int length = 0;
  EXPECT_EQ(DecodeFullText(64, test::Hex("FF 15 10 10 00 00"), &length),
            "call\t[140002016] -> ExitProcess");
  EXPECT_EQ(DecodeFullText(64, test::Hex("48 8B 05 F9 FF FF FF"), &length),
            "mov\trax,qword ptr [140001000]");
  // A 32-bit address size wraps at 4 GiB.
  EXPECT_EQ(DecodeFullText(64, test::Hex("67 8B 05 00 00 00 00"), &length),
            "mov\teax,dword ptr [40001007]");
  test::TestOptions().labels = saved;
}

// The classic set's lines are what the full set shows for the same instructions in 32-bit code,
// except where the classic tables define no instruction.
TEST(FullTextTest, ClassicInstructionsKeepTheirText) {
  const char* codes[] = {"55", "8B EC", "83 EC 10", "8B 45 08", "C7 45 FC 00 00 00 00",
                         "8B 04 8D 00 30 40 00", "A1 00 30 40 00", "64 A1 18 00 00 00",
                         "FF 15 10 20 40 00", "64 FF 35 00 00 00 00", "E8 10 00 00 00",
                         "0F 84 00 01 00 00", "C2 10 00", "F3 A5", "66 A5", "F2 AE", "26 D7",
                         "0F BF 45 08", "98", "CC", "C8 08 01 00", "D1 E0", "F7 E1", "04 FF",
                         "6B C0 FE", "0F 20 C0", "8C D8", "EA 78 56 34 12 08 00", "D9 E8",
                         "DE C1", "DF E0", "DB 2D 00 30 40 00", "F0 0F C1 0A"};
  for (const char* code : codes) {
    const std::vector<uint8_t> bytes = test::Hex(code);
    std::vector<uint8_t> image(bytes);
    image.resize(bytes.size() + 16, 0);
    LineText classic;
    const uint8_t* p = image.data();
    DecodeInstruction(p, 1, image.data(), &classic, uint32_t(bytes.size()), DecodeOptions{});
    int length = 0;
    EXPECT_EQ(DecodeFullText(32, bytes, &length), classic.buf) << code;
    EXPECT_EQ(length, int(p - image.data())) << code;
  }
}

// Every instruction of 64-bit code is at most 15 bytes; prefixes beyond that make the first byte
// undefined.
TEST(FullTextTest, FifteenBytesAtMost) {
  int length = 0;
  EXPECT_EQ(DecodeFullText(64, test::Hex("66 66 66 66 66 66 66 66 66 66 66 48 05 01 02 03 04"),
                           &length),
            "db\t66");
  EXPECT_EQ(length, 1);
  EXPECT_EQ(DecodeFullText(64, test::Hex("66 66 66 66 66 66 66 66 66 66 05 01 02"),
                           &length),
            "add\tax,0201");
  EXPECT_EQ(length, 13);
}

}  // namespace
}  // namespace x86dasm
