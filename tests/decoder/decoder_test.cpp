// Instruction texts and lengths: (mode, bytes, text, length) tables.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/internal/decode_context.h"
#include "decoder/decoder.h"
#include "tests/decoder/decode_helpers.h"

namespace x86dasm::test {
namespace {

struct Case {
  int mode;
  const char* bytes;
  const char* text;
  int length = -1;  // -1: all the bytes given
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.mode << ": " << c.bytes; }

class TextTest : public ::testing::TestWithParam<Case> {};

// Each row decodes at position 0, so a relative target is counted from the image start: "E8 10 00
// 00 00" has length 5, so its target is 5 + 0x10 = 0x15, printed as 00000015.
TEST_P(TextTest, TextAndLength) {
  const Case& c = GetParam();
  const std::vector<uint8_t> bytes = Hex(c.bytes);
  const Decoded d = DecodeAt(c.mode, bytes);
  EXPECT_EQ(d.text, c.text);
  // A length of -1 resolves to the count of parsed bytes. A row with 1, such as "0F 0B", asserts
  // that the decoder consumed only the first byte and printed it as db.
  EXPECT_EQ(d.length, c.length < 0 ? bytes.size() : static_cast<size_t>(c.length));
}

// Typical code, 32-bit.
INSTANTIATE_TEST_SUITE_P(Common32, TextTest, ::testing::Values(
    Case{32, "55", "push\tebp"},
    Case{32, "8B EC", "mov\tebp,esp"},
    Case{32, "83 EC 10", "sub\tesp,10"},
    Case{32, "8B 45 08", "mov\teax,dword ptr [ebp+00000008]"},
    Case{32, "8B 45 F8", "mov\teax,dword ptr [ebp-00000008]"},
    Case{32, "C7 45 FC 00 00 00 00", "mov\tdword ptr [ebp-00000004],00000000"},
    Case{32, "8B 04 8D 00 30 40 00", "mov\teax,dword ptr [4*ecx+00403000]"},
    Case{32, "8B 4C 24 04", "mov\tecx,dword ptr [esp+00000004]"},
    Case{32, "8D 44 00 10", "lea\teax,dword ptr [eax+eax+00000010]"},
    Case{32, "A1 00 30 40 00", "mov\teax,[00403000]"},
    Case{32, "64 A1 18 00 00 00", "mov\teax,fs:[18]"},
    Case{32, "FF 15 10 20 40 00", "call\t[00402010]"},
    Case{32, "64 FF 35 00 00 00 00", "push\tdword ptr fs:[00000000]"},
    Case{32, "FF 65 10", "jmp\tdword ptr [ebp+00000010]"},
    Case{32, "FF D0", "call\teax"},
    Case{32, "E8 10 00 00 00", "call\t00000015"},
    Case{32, "74 05", "jz\t00000007"},
    Case{32, "0F 84 00 01 00 00", "jz\t00000106"},
    Case{32, "C3", "ret\t"},
    Case{32, "C2 10 00", "ret\t0010"},
    Case{32, "F3 A5", "repe movsd\tes:[edi],[esi]"},
    Case{32, "66 A5", "movsw\tes:[edi],[esi]"},
    Case{32, "F2 AE", "repne scasb\tes:[edi]"},
    Case{32, "6C", "insb\tes:[edi],dx"},
    Case{32, "26 D7", "xlat\tes:[ebx]"},
    Case{32, "0F B6 C1", "movzb\teax,cl"},
    Case{32, "0F BF 45 08", "movsw\teax,word ptr [ebp+00000008]"},
    Case{32, "66 98", "cbw\t"},
    Case{32, "98", "cwde\t"},
    Case{32, "CC", "int\t3"},
    Case{32, "CD 21", "int\t21"},
    Case{32, "C8 08 01 00", "enter\t0108,00"},
    Case{32, "D1 E0", "shl\teax,1"},
    Case{32, "C1 F8 02", "sar\teax,02"},
    Case{32, "D3 E8", "shr\teax,cl"},
    Case{32, "F6 C3 80", "test\tbl,80"},
    Case{32, "F7 E1", "mul\teax,ecx"},
    Case{32, "83 C4 F0", "add\tesp,FFFFFFF0"},
    Case{32, "04 FF", "add\tal,FFFFFFFF"},
    Case{32, "0C FF", "or\tal,FF"},
    Case{32, "6B C0 FE", "imul\teax,eax,FFFFFFFE"},
    Case{32, "0F 20 C0", "mov\teax,cr0"},
    Case{32, "0F A3 C8", "bt\tecx,eax"},
    Case{32, "0F BA E0 05", "bt\teax,05"},
    Case{32, "8C D8", "mov\tax,ds"},
    Case{32, "8E F0", "mov\t<undefined seg>,ax"},
    Case{32, "EA 78 56 34 12 08 00", "jmp\t0008:12345678"},
    Case{32, "F0 0F C1 0A", "lock xadd\tdword ptr [edx],ecx"},
    Case{32, "0F 0B", "db\t0F", 1}));

// Typical code, 16-bit.
INSTANTIATE_TEST_SUITE_P(Common16, TextTest, ::testing::Values(
    Case{16, "8B 46 04", "mov\tax,word ptr [bp+0004]"},
    Case{16, "8B 46 FE", "mov\tax,word ptr [bp-0002]"},
    Case{16, "8B 0E 00 80", "mov\tcx,word ptr [8000]"},
    Case{16, "8B 87 00 80", "mov\tax,word ptr [bx-8000]"},
    Case{16, "26 8B 07", "mov\tax,word ptr es:[bx]"},
    Case{16, "A1 34 12", "mov\tax,[1234]"},
    Case{16, "26 A1 34 12", "mov\tax,es:[1234]"},
    Case{16, "E8 FD FF", "call\t0000"},
    Case{16, "E9 FD FF", "jmp\t0000"},
    Case{16, "EB 00", "jmp\t0002"},
    Case{16, "9A 78 56 34 12", "call\t1234:5678"},
    Case{16, "66 B8 78 56 34 12", "mov\teax,12345678"},
    Case{16, "67 8B 03", "mov\tax,word ptr [ebx]"},
    Case{16, "B8 01 00", "mov\tax,0001"},
    Case{16, "05 00 80", "add\tax,FFFF8000"},
    Case{16, "F3 A4", "repe movsb\tes:[di],[si]"},
    Case{16, "AC", "lodsb\t[si]"},
    Case{16, "E3 FE", "jcxz\t0000"},
    Case{16, "66 E3 FE", "jecxz\t0001"},
    Case{16, "6A 80", "push\t80"},
    Case{16, "6B C0 80", "imul\tax,ax,FFFFFF80"},
    Case{16, "C6 06 34 12 7F", "mov\tbyte ptr [1234],7F"},
    Case{16, "8C C0", "mov\tax,es"},
    Case{16, "0F A0", "push\tfs"},
    Case{16, "0F A9", "pop\tgs"},
    Case{16, "1E", "push\tds"},
    Case{16, "67 EA 78 56 34 12 08 00", "jmp\t0008:12345678"},  // offset width by address size
    Case{16, "66 EA 78 56 34 12", "jmp\t1234:5678"}));

// x87.
INSTANTIATE_TEST_SUITE_P(Fpu, TextTest, ::testing::Values(
    Case{32, "D9 E8", "fld1"},
    Case{32, "D9 E0", "fchs"},
    Case{32, "D9 C9", "fxch\tst(1)"},
    Case{32, "D8 C1", "fadd\tst(1),st"},
    Case{32, "DE C1", "faddp\tst,st(1)"},
    Case{32, "DC E9", "fsub\tst,st(1)"},  // DC /5 register form: replacement name
    Case{32, "DD D9", "fstp\tst(1)"},
    Case{32, "DF E0", "fnstsw\tax"},
    Case{32, "DA E9", "fucompp"},
    Case{32, "DB E3", "fninit"},
    Case{32, "DD 5D F8", "fstpl\t[ebp-00000008]"},
    Case{32, "DB 2D 00 30 40 00", "fldt\t[00403000]"},
    Case{32, "DA 45 08", "fiaddl\t[ebp+00000008]"},
    Case{32, "DE 45 08", "fiadds\t[ebp+00000008]"},
    Case{32, "D9 7D FE", "fnstcw\t[ebp-00000002]"},
    Case{32, "D9 25 00 30 40 00", "fldenv\t[00403000]"},
    Case{32, "DF 28", "fildq\t[eax]"},
    Case{32, "D8 04 24", "fadds\t[esp]"},
    Case{32, "64 DD 05 00 30 40 00", "fldl\tfs:[00403000]"},
    Case{16, "DD 06 34 12", "fldl\t[1234]"},
    Case{16, "66 D9 06 34 12", "flds\t[1234]"},  // operand size plays no part
    Case{32, "DA E1", "db\tDA", 1},
    Case{32, "D9 08", "db\tD9", 1},
    Case{32, "D9 D8", "db\tD9", 1},
    Case{32, "DB E8", "db\tDB", 1},
    Case{32, "F0 D9 08", "lock db\tF0", 1}));

// Prefixes, groups, undefined opcodes and widths.
INSTANTIATE_TEST_SUITE_P(Edges, TextTest, ::testing::Values(
    Case{32, "66 66 B8 78 56 34 12", "mov\teax,12345678"},  // second 66h undoes the first
    Case{32, "66 B8 34 12", "mov\tax,1234"},
    Case{32, "67 8B 07", "mov\teax,dword ptr [bx]"},
    Case{32, "67 67 8B 07", "mov\teax,dword ptr [edi]"},
    Case{32, "2E 90", "nop\t"},
    Case{32, "26 2E 64 8B 00", "mov\teax,dword ptr fs:[eax]"},  // last override wins
    Case{32, "F0 F3 F2 90", "lock repe repne nop\t"},
    Case{32, "F0 0F 0B", "lock db\tF0", 1},
    Case{32, "F3 66 0F 6F C0", "repe db\tF3", 1},
    Case{32, "FE 10", "db\tFE", 1},
    Case{32, "FE C8", "dec\tal"},
    Case{32, "FF 38", "db\tFF", 1},
    Case{32, "FF 30", "push\tdword ptr [eax]"},
    Case{32, "FF 1D 10 20 40 00", "call\t[00402010]"},
    Case{32, "3E FF 15 10 20 40 00", "call\tdword ptr ds:[00402010]"},
    Case{32, "FF 55 08", "call\tdword ptr [ebp+00000008]"},
    Case{32, "D6", "db\tD6", 1},
    Case{32, "F1", "db\tF1", 1},
    Case{32, "0F 31", "db\t0F", 1},
    Case{32, "0F 10 C0", "db\t0F", 1},
    Case{32, "0F 44 C0", "db\t0F", 1},
    Case{32, "0F FF", "db\t0F", 1},
    Case{32, "0F 00 30", "db\t0F", 1},
    Case{32, "0F 00 D8", "ltr\tax"},
    Case{32, "0F 01 28", "db\t0F", 1},
    Case{32, "0F 01 38", "invlpg\tword ptr [eax]"},
    Case{32, "0F BA C0 05", "db\t0F", 1},
    Case{32, "0F BA 38 05", "btc\tdword ptr [eax],05"},
    Case{32, "8C F0", "mov\tax,<undefined seg>"},
    Case{32, "8E F8", "mov\t<undefined seg>,ax"},
    Case{32, "D1 F0", "shl\teax,1"},  // group 2 /6
    Case{32, "C0 E0 04", "shl\tal,04"},
    Case{32, "F6 E1", "mul\tal,cl"},              // group 3 keeps the byte size of F6h
    Case{32, "66 F7 C1 34 12", "test\tcx,1234"},  // and the operand size of F7h
    Case{32, "D0 38", "sar\tbyte ptr [eax],1"},
    Case{32, "D2 C1", "rol\tcl,cl"},
    Case{32, "66 99", "cwd\t"},
    Case{32, "99", "cdq\t"},
    Case{32, "67 E3 FE", "jecxz\t00000001"},
    Case{32, "66 E3 FE", "jcxz\t00000001"},
    Case{32, "66 E8 FD FF", "call\t00000001"},
    Case{32, "D4 0A", "aam\t"},
    Case{32, "D5 0A", "aad\t"},
    Case{32, "D4 05 00 00 00 00", "aam\t"},
    Case{16, "D4 06 00 00", "aam\t"},
    Case{32, "8D 0C 8D 00 00 00 00", "lea\tecx,dword ptr [4*ecx]"},
    Case{32, "8B 45 00", "mov\teax,dword ptr [ebp]"},
    Case{32, "8B 04 24", "mov\teax,dword ptr [esp]"},
    Case{32, "8B 04 25 00 30 40 00", "mov\teax,dword ptr [00403000]"},  // SIB: no base, no index
    Case{32, "8B 44 CD 08", "mov\teax,dword ptr [ebp+8*ecx+00000008]"},
    Case{32, "8B 44 E5 08", "mov\teax,dword ptr [ebp+00000008]"},  // index 4: none
    Case{32, "8B 84 48 00 00 00 80", "mov\teax,dword ptr [eax+2*ecx-80000000]"},
    Case{32, "67 A1 34 12", "mov\teax,[00001234]"},
    Case{32, "67 8B 06 34 12", "mov\teax,dword ptr [00001234]"},
    Case{32, "67 8B 40 7F", "mov\teax,dword ptr [bx+si+007F]"},
    Case{32, "67 8B 46 80", "mov\teax,dword ptr [bp-0080]"},
    Case{16, "67 8B 05 00 00 01 00", "mov\tax,word ptr [10000]"},
    Case{16, "67 A1 00 00 01 00", "mov\tax,[10000]"},
    Case{32, "A2 00 30 40 00", "mov\t[00403000],al"},
    Case{32, "2E A3 00 30 40 00", "mov\tcs:[403000],eax"},
    Case{32, "81 C4 00 01 00 00", "add\tesp,00000100"},
    Case{32, "80 38 FF", "cmp\tbyte ptr [eax],FF"},
    Case{32, "82 C0 FF", "add\tal,FFFFFFFF"},
    Case{32, "69 C0 10 00 00 00", "imul\teax,eax,00000010"},
    Case{32, "0F A4 C2 04", "shld\teax,edx,04"},
    Case{32, "0F AD C2", "shrd\teax,edx,cl"},
    Case{32, "0F B3 C2", "btr\tedx,eax"},
    Case{32, "0F B0 0A", "cmpxchg\tcl,byte ptr [edx]"},
    Case{32, "0F C8", "bswap\teax"},
    Case{32, "0F CF", "bswap\tedi"},
    Case{32, "0F 94 C0", "setz\tal"},
    Case{32, "0F 22 D8", "mov\tcr3,eax"},
    Case{32, "0F 21 F8", "mov\teax,dr7"},
    Case{32, "0F 26 F0", "mov\ttr6,eax"},
    Case{32, "63 C8", "arpl\tcx,ax"},
    Case{32, "6A FF", "push\tFF"},
    Case{32, "68 00 10 40 00", "push\t00401000"},
    Case{32, "E4 60", "in\tal,60"},
    Case{32, "EF", "out\tdx,eax"},
    Case{32, "6F", "outsd\tdx,[esi]"},
    Case{32, "2E A7", "cmpsd\tes:[edi],cs:[esi]"},
    Case{32, "AB", "stosd\tes:[edi]"},
    Case{32, "91", "xchg\tecx,eax"},
    Case{32, "C9", "leave\t"},
    Case{32, "CA 04 00", "retf\t0004"},
    Case{32, "9B", "wait\t"},
    Case{32, "62 08", "bound\tecx,dword ptr [eax]"},
    Case{32, "8F 00", "pop\tdword ptr [eax]"},
    Case{32, "E2 FE", "loop\t00000000"}));

// Branch targets: positions from the origin, 16-bit wrap inside the 64 KiB block.
struct TargetCase {
  // The number of zero bytes DecodeAt puts before the instruction, which is the instruction's own
  // offset from the origin.
  int mode;
  uint32_t position;
  const char* bytes;
  const char* text;
};

class TargetTest : public ::testing::TestWithParam<TargetCase> {};

// The target is position + length + displacement. For example, "EB FE" at 0x1234 gives 0x1234 + 2
// - 2 = 0x1234.
TEST_P(TargetTest, Text) {
  const TargetCase& c = GetParam();
  const Decoded d = DecodeAt(c.mode, Hex(c.bytes), c.position);
  EXPECT_EQ(d.text, c.text);
}

// Wrap example: 16-bit "EB 20" at 0x1FFF0 gives 0x1FFF2 + 0x20 = 0x20012. Only the low 16 bits
// (0x0012) are kept, added to the block base 0x10000, so the text is 10012. With 66h in 32-bit
// code the length is 3, and 0x20013 truncated to 16 bits prints 00000013.
INSTANTIATE_TEST_SUITE_P(Branches, TargetTest, ::testing::Values(
    TargetCase{32, 0x1234, "EB FE", "jmp\t00001234"},
    TargetCase{16, 0x1234, "EB FE", "jmp\t1234"},
    TargetCase{16, 0x1FFF0, "EB 20", "jmp\t10012"},      // wraps inside its own 64 KiB block
    TargetCase{16, 0x10000, "EB 80", "jmp\t1FF82"},      // backwards across the block start
    TargetCase{32, 0x1FFF0, "EB 20", "jmp\t00020012"},
    TargetCase{32, 0x1FFF0, "66 EB 20", "jmp\t00000013"},  // word operand size truncates to 16 bits
    TargetCase{16, 0x1FFF0, "66 EB 20", "jmp\t20013"},     // dword operand size does not
    TargetCase{32, 0x10, "E9 00 00 00 80", "jmp\t80000015"},
    TargetCase{32, 0x10, "0F 8F EA FF FF FF", "jnle\t00000000"},
    TargetCase{16, 0x10, "0F 85 EC FF", "jnz\t0000"},
    TargetCase{32, 0x10, "E8 E0 FF FF FF", "call\tFFFFFFF5"}));

// DecodeAt with no bytes passes a size of 0, yet the decoder still reads the 16 zero slack bytes.
// "00 00" decodes as add with ModR/M 00.
TEST(DecoderTest, InstructionAtTheEndOfTheDataReadsTheSlack) {
  // A position at the end of the data decodes the zero bytes that follow it.
  EXPECT_EQ(DecodeAt(32, {}).text, "add\tbyte ptr [eax],al");
  // In 16-bit addressing, ModR/M 00 names [bx+si] rather than [eax].
  EXPECT_EQ(DecodeAt(16, {}).text, "add\tbyte ptr [bx+si],al");
  // Prefixes running to the end: the first slack byte ends the prefix loop.
  const Decoded d = DecodeAt(32, Hex("F0 66 67 2E"));
  // The 67h prefix switches the 32-bit code to 16-bit addressing, hence [bx+si], and 2Eh supplies
  // the cs: segment.
  EXPECT_EQ(d.text, "lock add\tbyte ptr cs:[bx+si],al");
  // Length is four prefixes + opcode 00 + ModR/M 00 = 6, two bytes past the given data.
  EXPECT_EQ(d.length, 6u);
}

// Prefix count is not capped, so the length covers all 400 lock prefixes plus the nop. The
// repeated "lock " text overflows the line and is cut.
TEST(DecoderTest, UnlimitedPrefixesAndCutText) {
  std::vector<uint8_t> bytes(400, 0xF0);
  bytes.push_back(0x90);
  const Decoded d = DecodeAt(32, bytes);
  EXPECT_EQ(d.length, 401u);
  // The cut keeps kLineCapacity - 1 characters, leaving the last slot for the terminator.
  ASSERT_EQ(d.text.size(), kLineCapacity - 1);
  EXPECT_EQ(d.text.substr(0, 10), "lock lock ");
}

// DecodeInstruction appends after the line's existing len characters instead of starting at
// buf[0].
TEST(DecoderTest, AppendsToTheLineAndCutsAtCapacity) {
  ModeScope mode(32);
  std::vector<uint8_t> image = Hex("8B 45 08");
  image.resize(image.size() + 16);
  LineText line;
  // Copying 11 bytes brings the terminating NUL of the 10-character prefix along, while len counts
  // only the 10 visible characters.
  std::memcpy(line.buf, " 00000400 ", 11);
  line.len = 10;
  const uint8_t* p = image.data();
  DecodeInstruction(p, 1, image.data(), &line, 3, TestOptions());
  EXPECT_EQ(line.View(), " 00000400 mov\teax,dword ptr [ebp+00000008]");

  // A line with 3 characters of room keeps only the start of the text.
  line.Clear();
  // kLineCapacity - 4 dots leave exactly 3 free characters before the terminator slot, so of
  // "mov\teax,..." only "mov" fits. The memcpy copies size + 1 bytes to include the string's NUL.
  std::string filler(kLineCapacity - 4, '.');
  std::memcpy(line.buf, filler.data(), filler.size() + 1);
  line.len = static_cast<uint32_t>(filler.size());
  p = image.data();
  DecodeInstruction(p, 1, image.data(), &line, 3, TestOptions());
  // Cutting the text does not shorten the decode: the pointer still advances past all 3
  // instruction bytes.
  EXPECT_EQ(p, image.data() + 3);
  EXPECT_EQ(line.len, kLineCapacity - 1);
  EXPECT_EQ(line.buf[kLineCapacity - 1], 0);
  EXPECT_EQ(line.View().substr(filler.size()), "mov");
}

// Modes 0, 8 and 48 are rejected with the "Bad selector 0" line. With and without text the pointer
// advances by exactly one byte, so a caller's loop still makes progress.
TEST(DecoderTest, ImpossibleModeDecodesNothing) {
  const std::vector<uint8_t> image(20, 0x90);
  for (int mode : {0, 8, 48}) {
    ModeScope scope(mode);
    LineText line;
    const uint8_t* p = image.data();
    DecodeInstruction(p, 1, image.data(), &line, 4, TestOptions());
    EXPECT_EQ(line.View(), "Bad selector 0\n");
    EXPECT_EQ(p, image.data() + 1);
    p = image.data();
    DecodeInstruction(p, 0, image.data(), nullptr, 4, TestOptions());
    EXPECT_EQ(p, image.data() + 1);
  }
}

// TestOptions() is a default-constructed DecodeOptions, so outside any ModeScope the helpers
// decode as 32-bit code.
TEST(DecoderTest, DecodingModeIs32ByDefault) { EXPECT_EQ(DecodeOptions{}.mode, 32); }

// ReadValue reads little-endian values of width 1, 2 or 4, optionally sign-extended to 32 bits.
// 0xFE becomes 0xFFFFFFFE, and the 2-byte 0x80FE has its top bit set, so it becomes 0xFFFF80FE.
TEST(DecoderTest, ReadValueWidths) {
  const uint8_t bytes[] = {0xFE, 0x80, 0x34, 0x12};
  EXPECT_EQ(ReadValue(bytes, 1, false), 0xFEu);
  EXPECT_EQ(ReadValue(bytes, 1, true), 0xFFFFFFFEu);
  EXPECT_EQ(ReadValue(bytes, 2, false), 0x80FEu);
  EXPECT_EQ(ReadValue(bytes, 2, true), 0xFFFF80FEu);
  EXPECT_EQ(ReadValue(bytes, 4, true), 0x123480FEu);
  LineText line;
  LineWriter out(&line);
  // Width 3 is not supported: the call returns 0 and writes its message through the LineWriter it
  // is given.
  EXPECT_EQ(ReadValue(bytes, 3, false, &out), 0u);
  out.Finish();
  EXPECT_EQ(line.View(), "Illegal size specified\n");
}

// The length without text equals the length with text for every opcode, ModR/M and SIB
// combination of up to three bytes, with several tails, in both modes.
TEST(DecoderTest, LengthIsTheSameWithAndWithoutText) {
  // The tails give zero displacements and immediates, all-ones (negative) values, and bytes 25 05
  // 84 45. Read as a following ModR/M or SIB byte, these select the disp32, SIB and [ebp+disp8]
  // forms, so longer encodings are reached too.
  const uint8_t tails[][4] = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x25, 0x05, 0x84, 0x45}};
  // 32 bytes are declared as data, plus 16 zero bytes of slack, so any decode that runs past the
  // written bytes reads zeros or earlier values but stays inside the vector.
  std::vector<uint8_t> image(32 + 16, 0);
  LineText line;
  int mismatches = 0;
  for (int mode : {32, 16}) {
    ModeScope scope(mode);
    // -1 writes no lead byte. 0x0F reaches the two-byte opcode map, and the others are the
    // operand-size, address-size and lock prefixes.
    for (int lead : {-1, 0x66, 0x67, 0x0F, 0xF0}) {
      for (int b0 = 0; b0 < 256; ++b0) {
        for (int b1 = 0; b1 < 256; ++b1) {
          for (const auto& tail : tails) {
            size_t n = 0;
            if (lead >= 0) image[n++] = static_cast<uint8_t>(lead);
            image[n++] = static_cast<uint8_t>(b0);
            image[n++] = static_cast<uint8_t>(b1);
            for (uint8_t t : tail) image[n++] = t;
            // The tail is written twice so that at most 11 bytes are set: lead, b0, b1 and eight
            // tail bytes. This leaves room for the widest displacement plus immediate after a
            // ModR/M and SIB.
            for (uint8_t t : tail) image[n++] = t;
            const uint8_t* quiet = image.data();
            DecodeInstruction(quiet, 0, image.data(), nullptr, 32, TestOptions());
            const uint8_t* loud = image.data();
            line.Clear();
            DecodeInstruction(loud, 1, image.data(), &line, 32, TestOptions());
            // Only the first 10 mismatches are reported, to keep the output bounded, but every
            // mismatch is still counted for the final check.
            if (quiet != loud && ++mismatches <= 10)
              ADD_FAILURE() << "mode " << mode << " bytes " << std::hex << lead << " " << b0
                            << " " << b1 << ": " << line.View();
          }
        }
      }
    }
  }
  // A single total check, so the whole sweep fails if any length differs, even when its individual
  // report was suppressed.
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace x86dasm::test
