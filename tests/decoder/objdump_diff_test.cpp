// Real programs of the full instruction set against objdump: the mingw-w64 x86-64 and i686 builds
// of vector_code.c (SSE4.2 and AVX2, AVX-512F, Sapphire Rapids), built at test time. Our walk of
// each image's .text (64-bit mode for x86-64, the full set in 32-bit mode for i686) starts every
// instruction where objdump -d -M intel starts one, with the same mnemonic (names of either side
// brought to one spelling by CanonicalMnemonic).
#include <gtest/gtest.h>

#include <iostream>

#include "decoder/decoder.h"
#include "tests/decoder/objdump_diff.h"

namespace x86dasm::test {
namespace {

// One test parameter: the image to walk and the objdump command that lists it. The test appends
// its own options and the image path to that command.
struct Image {
  std::string path;
  std::string objdump;
};

// googletest prints a parameter through this overload, so failure messages name the image by its
// path and not by its bytes.
void PrintTo(const Image& image, std::ostream* os) { *os << image.path; }

// VECTOR_IMAGES: "image|objdump" entries separated by commas.
std::vector<Image> Images() {
  // An empty VECTOR_IMAGES gives no entries, and then the parameterized test has no instances.
  std::vector<Image> images;
  std::istringstream list(VECTOR_IMAGES);
  for (std::string entry; std::getline(list, entry, ',');) {
    const size_t bar = entry.find('|');
    // The text before the first bar is the image path and the rest is the objdump command.
    images.push_back({entry.substr(0, bar), entry.substr(bar + 1)});
  }
  return images;
}

// Reduces a path to a test name, which googletest allows only letters, digits and underscores in.
// For example, "out/vector-code.avx2.exe" becomes "vector-code" at the first dot, then
// "vector_code".
std::string Name(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  name = name.substr(0, name.find('.'));
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class ObjdumpDiffTest : public testing::TestWithParam<Image> {};

TEST_P(ObjdumpDiffTest, InstructionStartsAndMnemonics) {
  const Image& image = GetParam();
  const PeText text = ReadPeText(image.path);
  ASSERT_TRUE(text.error.empty()) << text.error;
  // -z keeps runs of zero bytes in the listing. Compare takes objdump's length of an instruction
  // from the next listed address, so an elided run would inflate the length of the instruction
  // before it.
  const std::vector<ObjdumpInstruction> listing = ParseObjdump(
      CommandOutput(image.objdump + " -d -z -M intel -j .text --no-show-raw-insn " + image.path));
  // A missing or failing objdump gives empty output and an empty listing, and then both
  // expectations below would pass trivially.
  ASSERT_GT(listing.size(), 5000u) << "objdump listed too little of " << image.path;

  // PE32+ images are walked in 64-bit mode, and all others in 32-bit mode.
  const DecodeOptions options{text.pe32Plus ? 64 : 32, InstructionSet::Full, {}};
  ObjdumpDiff diff;
  // The length is how far DecodeInstruction moved p. The size passed is the whole file's, so an
  // instruction may run past .text, and Compare leaves such an instruction out of the comparison.
  diff.Compare(text, listing, [&](const PeText& im, uint32_t offset) {
    const uint8_t* p = im.file.data() + offset;
    LineText line;
    DecodeInstruction(p, 1, im.file.data(), &line, uint32_t(im.fileSize), options);
    return DecodedText{uint32_t(p - (im.file.data() + offset)), std::string(line.View())};
  });
  std::cout << Name(image.path) << " (" << options.mode << "-bit): " << diff.theirCount()
            << " instructions in objdump's listing, " << diff.ourCount() << " in ours, "
            << diff.commonStarts() << " common starts, " << diff.agreed() << " agree\n";
  // Equal only when every start in objdump's listing is also a start of our walk. Our extra starts
  // do not count against it.
  EXPECT_EQ(diff.commonStarts(), diff.theirCount()) << "instruction starts differ";
  EXPECT_EQ(diff.mismatches(), 0u)
      << diff.mismatches() << " instructions differ from objdump's (address: bytes | ours: length, "
      << "text | objdump: length, text):\n"
      << diff.Report(40);
}

INSTANTIATE_TEST_SUITE_P(VectorCode, ObjdumpDiffTest, testing::ValuesIn(Images()),
                         [](const testing::TestParamInfo<Image>& info) {
                           return Name(info.param.path);
                         });

// The listing reader: prefixes, wait folded into the x87 control instructions, aliases.
TEST(ObjdumpListingTest, ParsesAndCanonicalizes) {
  // The header line is skipped because its colon is not followed by a tab. fstsw becomes two
  // entries, so seven instruction lines give eight.
  const std::vector<ObjdumpInstruction> listing = ParseObjdump(
      "0000000140001000 <.text>:\n"
      "   140001001:\tdata16 cs nop WORD PTR [rax+rax*1+0x0]\n"
      "   14000100c:\trep stos QWORD PTR es:[rdi],rax\n"
      "   140001010:\tje     140001020 <.text+0x20>\n"
      "   140001012:\tfstsw  ax\n"
      "   140001015:\tvcmpgt_oqps ymm0,ymm1,ymm2\n"
      "   14000101a:\tmovabs rax,0x1122334455667788\n"
      "   140001024:\t(bad)\n");
  ASSERT_EQ(listing.size(), 8u);
  EXPECT_EQ(listing[0].address, 0x140001001u);
  EXPECT_EQ(listing[0].mnemonic, "nop");
  EXPECT_EQ(listing[1].mnemonic, "stos");
  EXPECT_EQ(listing[2].mnemonic, "jz");
  EXPECT_EQ(listing[3].mnemonic, "wait");
  // The wait byte keeps the listed address 140001012h, and fnstsw moves one byte on.
  EXPECT_EQ(listing[4].address, 0x140001013u);
  EXPECT_EQ(listing[4].mnemonic, "fnstsw");
  EXPECT_EQ(listing[5].mnemonic, "vcmpps");
  EXPECT_EQ(listing[6].mnemonic, "mov");
  EXPECT_EQ(listing[7].mnemonic, "(bad)");
}

TEST(ObjdumpListingTest, OurNamesMeetObjdumpsNames) {
  // Each pair holds our text (mnemonic, tab, operands) and the objdump name it must match once
  // both sides are canonical.
  const std::pair<const char*, const char*> kSame[] = {
      {"jnbe\t00001234", "ja"},
      {"cmovnb\teax,ecx", "cmovae"},
      {"setnle\tal", "setg"},
      {"movzb\teax,cl", "movzx"},
      {"movsw\teax,word ptr [ebp+00000008]", "movsx"},
      {"movsw\tes:[edi],[esi]", "movs"},
      {"repe movsq\tes:[rdi],[rsi]", "movs"},
      {"movsd\txmm0,qword ptr [rax]", "movsd"},
      {"cmpsd\txmm1,xmm2,01", "cmpltsd"},
      {"fstpl\t[ebp-00000008]", "fstp"},
      {"fiadds\t[ebp+00000008]", "fiadd"},
      {"fldt\t[00403000]", "fld"},
      {"fist\tword ptr [eax]", "fist"},
      {"int\t3", "int3"},
      {"wait\t", "fwait"},
      {"pushfd\t", "pushf"},
      {"vpcmpud\tk1,zmm1,zmm2,01", "vpcmpltud"},
      {"pclmulqdq\txmm0,xmm1,11", "pclmulhqhqdq"},
  };
  for (const auto& [ours, theirs] : kSame) {
    // Only objdump's "movs" is read as a string instruction here, as ParseObjdump would read it.
    const bool string = std::string_view(theirs) == "movs";
    EXPECT_EQ(OurCanonicalMnemonic(ours), CanonicalMnemonic(theirs, string)) << ours;
  }
  // Register and non-string memory forms of our movsb and movsw must not meet objdump's string
  // movs, while outsb must meet outs. Opposite conditions such as jz and jne must stay apart.
  EXPECT_NE(OurCanonicalMnemonic("movsb\teax,cl"), CanonicalMnemonic("movs", true));
  EXPECT_NE(OurCanonicalMnemonic("movsw\tdx,word ptr [bp+si]"), CanonicalMnemonic("movs", true));
  EXPECT_EQ(OurCanonicalMnemonic("outsb\tdx,[esi]"), CanonicalMnemonic("outs", true));
  EXPECT_NE(OurCanonicalMnemonic("jz\t00001234"), CanonicalMnemonic("jne", false));
}

}  // namespace
}  // namespace x86dasm::test
