#include "listing/references.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "listing/lines.h"
#include "tests/listing/listing_image.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::TestImage;

// The offset and hex columns of a line (31 characters): an operand after a mnemonic of up to
// eight characters and a tab starts at x = 360 with 9-pixel characters and 72-pixel tab stops.
const std::string P = " 00000400 E8FBFFFFFF           ";
constexpr int kOperandX = 360;

const FixedPitchMeasure kMeasure(9, 8);

struct Expected {
  std::string text;
  Rgb colour;
  int x;
  friend bool operator==(const Expected&, const Expected&) = default;
};

std::vector<Expected> PiecesOf(const LineAnalysis& a) {
  std::vector<Expected> out;
  for (const Piece& p : a.Pieces()) out.push_back({std::string(p.text), p.colour, p.x});
  return out;
}

std::ostream& operator<<(std::ostream& os, const Expected& e) {
  return os << "{\"" << e.text << "\" " << int(e.colour.r) << "," << int(e.colour.g) << ","
            << int(e.colour.b) << " @" << e.x << "}";
}

constexpr Rgb K = kTextColour, D = kDataRefColour, C = kCallRefColour, J = kJumpRefColour;

TEST(FixedPitchMeasureTest, TabStopsCountFromTheLeftEdge) {
  EXPECT_EQ(kMeasure.Width("abc", 0), 27);
  EXPECT_EQ(kMeasure.Width("a\tb", 0), 81);
  EXPECT_EQ(kMeasure.Width("\t", 70), 2);
  EXPECT_EQ(kMeasure.Width("\t", 72), 72);
  EXPECT_EQ(kMeasure.Width("", 5), 0);
}

TEST(HexDigitCountTest, Cases) {
  struct Case {
    const char* text;
    int count;
  } cases[] = {
      {"00403000", 8}, {"004030001", 8}, {"0040300G", 0}, {"1234 -> x", 4}, {"12", 2},
      {"", 0},         {" 12", 0},       {"G1", 0},       {"12g4", 0},      {"abcd", 0},
      {"\"Hi\"", 0},   {"ADD", 3},       {"1234:5678", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HexDigitCount(c.text), c.count) << c.text;
}

struct BranchCase {
  const char* name;
  std::string text;  // from column 31
  int mode;
  bool available;
  bool recorded;
  uint32_t target;
  int16_t kind;
  int width;
  std::vector<Expected> pieces;  // checked when recorded
};

BranchCase Plain(const char* name, std::string text, int mode, bool available) {
  return BranchCase{name, std::move(text), mode, available, false, 0, kCallRef, 0, {}};
}

void CheckBranch(const BranchCase& c, const ReferenceContext& ctx) {
  SCOPED_TRACE(c.name);
  ReferenceTable table;
  LineAnalysis a;
  std::string line = P + c.text;
  bool drawn = DetectReferences(line, 28, 0x400, ctx, kMeasure, table, a);
  EXPECT_EQ(drawn, c.recorded);
  EXPECT_EQ(a.Drawn(), c.recorded);
  if (!c.recorded) {
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(PiecesOf(a), (std::vector<Expected>{{line, K, 0}}));
    return;
  }
  ASSERT_EQ(table.count, 1);
  const Reference& r = table.refs[0];
  EXPECT_EQ(r.target, c.target);
  EXPECT_EQ(r.kind, c.kind);
  EXPECT_EQ(r.position, 0x400);
  EXPECT_EQ(r.left, kOperandX);
  EXPECT_EQ(r.top, 28);
  EXPECT_EQ(r.width, c.width);
  EXPECT_EQ(PiecesOf(a), c.pieces);
}

TEST(BranchReferenceTest, NearTargets) {
  TestImage image(std::vector<uint8_t>(0x1000, 0x90));
  ReferenceContext ctx{image.View(), false, false, 32};
  const BranchCase cases[] = {
      {"call", "call\t00000400", 32, false, true, 0x400, kCallRef, 72,
       {{P + "call\t", K, 0}, {"00000400", C, 360}}},
      {"last byte of the file", "call\t00000FFF", 32, false, true, 0xFFF, kCallRef, 72,
       {{P + "call\t", K, 0}, {"00000FFF", C, 360}}},
      Plain("at the file size: not clickable", "call\t00001000", 32, false),
      {"jump with a stub label", "jmp\t00000010 => GetVersion", 32, false, true, 0x10, kJumpRef,
       72, {{P + "jmp\t", K, 0}, {"00000010", J, 360}, {" => GetVersion", K, 432}}},
      {"conditional jump", "jz\t00000007", 32, false, true, 7, kJumpRef, 72,
       {{P + "jz\t", K, 0}, {"00000007", J, 360}}},
      {"data mark after the target", "call\t00000634#", 32, false, true, 0x634, kCallRef, 72,
       {{P + "call\t", K, 0}, {"00000634", C, 360}, {"#", K, 432}}},
      Plain("register", "call\teax", 32, false),
      Plain("based memory", "jmp\tdword ptr [eax*4+00401000]", 32, false),
      Plain("bare memory outside a PE image", "call\t[00000010]", 32, false),
      Plain("no operand", "call\t", 32, false),
      Plain("not a hex digit", "call\t0000G000", 32, false),
      Plain("lower-case digit", "call\t0000a000", 32, false),
      Plain("far pointer in 32-bit decoding", "jmp\t0008:00000010", 32, false),
      Plain("prefix first", "repe call\t00000010", 32, false),
      Plain("not a branch", "push\t00000010", 32, false),
  };
  for (const BranchCase& c : cases) CheckBranch(c, ctx);
}

TEST(BranchReferenceTest, SixteenBitTargets) {
  // A DOS program with a 512-byte header, 0x20000 bytes long.
  TestImage image(test::MakeDosImage(std::vector<uint8_t>(0x20000 - 0x200, 0x90), 32));
  ASSERT_EQ(image.size(), 0x20000u);
  ReferenceContext with{image.View(), false, true, 16};
  ReferenceContext without{image.View(), false, false, 16};
  // Far targets are followed to 0x200 + segment * 16 + offset: recorded while that lies inside.
  const BranchCase withOffsets[] = {
      {"near", "call\t0000", 16, true, true, 0, kCallRef, 36,
       {{P + "call\t", K, 0}, {"0000", C, 360}}},
      {"five digits", "jmp\t10012", 16, true, true, 0x10012, kJumpRef, 45,
       {{P + "jmp\t", K, 0}, {"10012", J, 360}}},
      {"near with a label", "call\t0010 -> x", 16, true, true, 0x10, kCallRef, 36,
       {{P + "call\t", K, 0}, {"0010", C, 360}, {" -> x", K, 396}}},
      {"far call", "call\t0010:0100", 16, true, true, 0x00100100, kFarCallRef, 81,
       {{P + "call\t", K, 0}, {"0010", C, 360}, {":", C, 396}, {"0100", C, 405}}},
      {"far jump", "jmp\t0010:0100", 16, true, true, 0x00100100, kFarJumpRef, 81,
       {{P + "jmp\t", K, 0}, {"0010", J, 360}, {":", J, 396}, {"0100", J, 405}}},
      {"far target on the last byte", "call\t1FDF:000F", 16, true, true, 0x1FDF000F, kFarCallRef,
       81, {{P + "call\t", K, 0}, {"1FDF", C, 360}, {":", C, 396}, {"000F", C, 405}}},
      Plain("far target at the file size", "call\t1FDF:0010", 16, true),
      Plain("far offset not hex", "call\t0010:01G0", 16, true),
      Plain("far offset cut", "call\t0010:01", 16, true),
      // 67h far pointer: only four offset digits are read, the rest follows in black.
      {"far pointer with 8 offset digits", "jmp\t0010:00000100", 16, true, true, 0x00100000,
       kFarJumpRef, 81,
       {{P + "jmp\t", K, 0}, {"0010", J, 360}, {":", J, 396}, {"0000", J, 405}, {"0100", K, 441}}},
  };
  for (const BranchCase& c : withOffsets) CheckBranch(c, with);
  CheckBranch(Plain("far call without program offsets", "call\t1234:5678", 16, false), without);
  CheckBranch(Plain("far call without program offsets", "call\t0010:0100", 16, false), without);
  CheckBranch({"near without program offsets", "call\t0000", 16, false, true, 0, kCallRef, 36,
               {{P + "call\t", K, 0}, {"0000", C, 360}}},
              without);
}

TEST(BranchReferenceTest, FollowedFileOffsets) {
  TestImage dos(test::MakeDosImage(std::vector<uint8_t>(0x1000, 0x90), 32));
  TestImage plain(std::vector<uint8_t>(0x1000, 0x90));
  struct Case {
    const char* name;
    const TestImage& image;
    int mode;
    bool available;
    Reference ref;
    uint32_t offset;
  } cases[] = {
      {"far call", dos, 16, true, {0x00100100, 0x40, 0, 0, 81, kFarCallRef}, 0x400},
      {"far jump", dos, 16, true, {0x00000010, 0x40, 0, 0, 81, kFarJumpRef}, 0x210},
      {"near, 16-bit, program offsets", dos, 16, true, {0x10, 0x40, 0, 0, 36, kCallRef}, 0x210},
      {"near, 16-bit, none", dos, 16, false, {0x10, 0x40, 0, 0, 36, kJumpRef}, 0x10},
      {"near, 32-bit", dos, 32, true, {0x10, 0x40, 0, 0, 72, kCallRef}, 0x10},
      {"near, other file", plain, 16, false, {0x10, 0x40, 0, 0, 36, kCallRef}, 0x10},
      {"data", plain, 32, false, {0x403000, 0x600, 0, 0, 72, kDataRef}, 0x600},
  };
  for (const Case& c : cases) {
    ReferenceContext ctx{c.image.View(), false, c.available, c.mode};
    EXPECT_EQ(FollowedFileOffset(c.ref, ctx), c.offset) << c.name;
  }
}

class DataReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::PeBuilder pe;
    text_ = pe.AddSection(".text", test::kCode, std::vector<uint8_t>(0x100, 0x90));
    rdata_ = pe.AddSection(".rdata", test::kRData, std::vector<uint8_t>(0x100, 0));
    data_ = pe.AddSection(".data", test::kData, std::vector<uint8_t>(0x100, 0));
    image_ = TestImage(pe.Build());
    ASSERT_EQ(pe.Address(test::Ref{rdata_, 0x10}), 0x402010u);
    ASSERT_EQ(pe.Address(test::Ref{data_, 0}), 0x403000u);
    slot_ = int32_t(pe.FileOffset(test::Ref{rdata_, 0x10}));
    data0_ = int32_t(pe.FileOffset(test::Ref{data_, 0}));
    data20_ = int32_t(pe.FileOffset(test::Ref{data_, 0x20}));
    ctx_ = ReferenceContext{image_.View(), true, false, 32};
  }

  // Detects the line P + text; returns the pieces.
  std::vector<Expected> Detect(const std::string& text, bool expectDrawn = true) {
    LineAnalysis a;
    bool drawn = DetectReferences(P + text, 14, 0x1234, ctx_, kMeasure, table_, a);
    EXPECT_EQ(drawn, expectDrawn) << text;
    return PiecesOf(a);
  }
  void ExpectRef(int i, uint32_t target, int32_t position, int left) {
    SCOPED_TRACE(i);
    ASSERT_LT(i, table_.count);
    const Reference& r = table_.refs[i];
    EXPECT_EQ(r.target, target);
    EXPECT_EQ(r.position, position);
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, 14);
    EXPECT_EQ(r.width, 72);
    EXPECT_EQ(r.kind, kDataRef);
  }

  int text_ = 0, rdata_ = 0, data_ = 0;
  int32_t slot_ = 0, data0_ = 0, data20_ = 0;
  TestImage image_;
  ReferenceContext ctx_;
  ReferenceTable table_;
};

TEST_F(DataReferenceTest, ImmediateWithTextLabel) {
  // The label of the text He"l\lo: its escapes are undone in the rest of the line.
  EXPECT_EQ(Detect("push\t00403000 -> \"He\\\"l\\\\lo\""),
            (std::vector<Expected>{{P + "push\t", K, 0},
                                   {"00403000", D, 360},
                                   {" -> \"He\"l\\lo\"", K, 432}}));
  ASSERT_EQ(table_.count, 1);
  ExpectRef(0, 0x403000, data0_, 360);
}

TEST_F(DataReferenceTest, DataMarkIsDeletedAndTheNextOperandIsTried) {
  EXPECT_EQ(Detect("mov\tdword ptr [00403000]#,00000001"),
            (std::vector<Expected>{{P + "mov\tdword ptr [", K, 0},
                                   {"00403000", D, 459},
                                   {"]", K, 531},
                                   {",", K, 540},
                                   {"00000001", K, 549}}));
  ASSERT_EQ(table_.count, 1);
  ExpectRef(0, 0x403000, data0_, 459);
}

TEST_F(DataReferenceTest, IndirectCallThroughImportSlotIsADataReference) {
  EXPECT_EQ(Detect("call\t[00402010] -> MessageBoxA"),
            (std::vector<Expected>{{P + "call\t[", K, 0},
                                   {"00402010", D, 369},
                                   {"]", K, 441},
                                   {" -> MessageBoxA", K, 450}}));
  ASSERT_EQ(table_.count, 1);
  ExpectRef(0, 0x402010, slot_, 369);
}

TEST_F(DataReferenceTest, PointerChainAndOperandAfterAQuotedLabel) {
  EXPECT_EQ(Detect("push\t00403000 -> 00403020 -> \"Hi\""),
            (std::vector<Expected>{{P + "push\t", K, 0},
                                   {"00403000", D, 360},
                                   {" -> ", K, 432},
                                   {"00403020", D, 468},
                                   {" -> \"Hi\"", K, 540}}));
  ASSERT_EQ(table_.count, 2);
  ExpectRef(0, 0x403000, data0_, 360);
  ExpectRef(1, 0x403020, data20_, 468);

  // A bare memory operand's chain and text label go, so the next operand follows the "]".
  table_.Clear();
  EXPECT_EQ(Detect("mov\tdword ptr [00403000] -> 00403020 -> \"a,b\",00403020 -> \"Yo\""),
            (std::vector<Expected>{{P + "mov\tdword ptr [", K, 0},
                                   {"00403000", D, 459},
                                   {"]", K, 531},
                                   {",", K, 540},
                                   {"00403020", D, 549},
                                   {" -> \"Yo\"", K, 621}}));
  EXPECT_EQ(table_.count, 2);

  // Nothing follows the label: it stays.
  table_.Clear();
  EXPECT_EQ(Detect("mov\tdword ptr [00403000] -> \"Hi\""),
            (std::vector<Expected>{{P + "mov\tdword ptr [", K, 0},
                                   {"00403000", D, 459},
                                   {"]", K, 531},
                                   {" -> \"Hi\"", K, 540}}));

  // A text ending in a backslash (escaped as two) still closes at its quote.
  table_.Clear();
  EXPECT_EQ(Detect("mov\tdword ptr [00403000] -> \"C:\\\\\",00403020"),
            (std::vector<Expected>{{P + "mov\tdword ptr [", K, 0},
                                   {"00403000", D, 459},
                                   {"]", K, 531},
                                   {",", K, 540},
                                   {"00403020", D, 549}}));
}

TEST_F(DataReferenceTest, AnchorsAndPlainLines) {
  // "#" inside a quoted text is no anchor; the arrow is.
  EXPECT_EQ(Detect("push\t00403000 -> \"a#b\""),
            (std::vector<Expected>{{P + "push\t", K, 0},
                                   {"00403000", D, 360},
                                   {" -> \"a#b\"", K, 432}}));
  // An anchor whose address has no file offset: drawn in black, nothing recorded.
  table_.Clear();
  EXPECT_EQ(Detect("push\t00000001 -> \"x\\\\\""),
            (std::vector<Expected>{{P + "push\t", K, 0}, {"00000001 -> \"x\\\"", K, 360}}));
  EXPECT_EQ(table_.count, 0);

  // Plain lines: drawn by the caller in one piece, escapes and "#" as they are.
  const char* plainLines[] = {
      "push\t00403000",            // no label
      "push\t00403000 => x",       // the double-line arrow is no anchor
      "db\t\"a#b\"",                // the quote comes first
      "jmp\tdword ptr [eax*4+00403000]",
  };
  for (const char* text : plainLines) {
    table_.Clear();
    LineAnalysis a;
    std::string line = P + text;
    EXPECT_FALSE(DetectReferences(line, 0, 0, ctx_, kMeasure, table_, a)) << text;
    EXPECT_EQ(PiecesOf(a), (std::vector<Expected>{{line, K, 0}})) << text;
    EXPECT_EQ(table_.count, 0);
  }

  // An anchor with no room for an address before it.
  for (std::string line : {"ab#cd", "1234567]#,00403000", " -> 00403000"}) {
    table_.Clear();
    LineAnalysis a;
    EXPECT_FALSE(DetectReferences(line, 0, 0, ctx_, kMeasure, table_, a)) << line;
    EXPECT_EQ(PiecesOf(a), (std::vector<Expected>{{line, K, 0}})) << line;
  }

  // Outside a PE image no line has data references.
  ctx_.isPe = false;
  Detect("push\t00403000 -> \"Hi\"", false);
  Detect("call\t[00402010] -> MessageBoxA", false);
  EXPECT_EQ(table_.count, 0);
}

TEST_F(DataReferenceTest, NeverMoreThanFiftyReferences) {
  std::string chain = "push\t00403000 -> 00403020 -> 00403000 -> 00403020";
  for (int i = 0; i < 12; ++i) Detect(chain);
  EXPECT_EQ(table_.count, 48);
  // The 49th and 50th are recorded; the third address of the line is drawn as plain text.
  EXPECT_EQ(Detect(chain), (std::vector<Expected>{{P + "push\t", K, 0},
                                                  {"00403000", D, 360},
                                                  {" -> ", K, 432},
                                                  {"00403020", D, 468},
                                                  {" -> ", K, 540},
                                                  {"00403000 -> 00403020", K, 576}}));
  EXPECT_EQ(table_.count, kMaxReferences);
  // A full table: every line is plain.
  std::string line = P + chain;
  EXPECT_EQ(Detect(chain, false), (std::vector<Expected>{{line, K, 0}}));
  Detect("call\t00000010", false);
  EXPECT_EQ(table_.count, kMaxReferences);
}

TEST(ReferenceDetectionTest, HostileLinesStayInBounds) {
  test::PeBuilder pe;
  pe.AddSection(".data", test::kData, std::vector<uint8_t>(0x100, 0));
  TestImage image(pe.Build());
  ReferenceContext ctx{image.View(), true, true, 32};
  const char* tokens[] = {"call", "j", "\t", "[", "]", "#", " -> ", " => ", "\"", "\\", ",",
                          "00401000", "00401020", "0010:0100", ":", "1234", "x", " ", "A",
                          "push\t"};
  std::mt19937 rng(1234);
  ReferenceTable table;
  LineAnalysis a;
  for (int round = 0; round < 20000; ++round) {
    std::string line = round % 2 ? P : "";
    size_t target = rng() % 420;
    while (line.size() < target) line += tokens[rng() % std::size(tokens)];
    ctx.mode = round % 3 ? 32 : 16;
    if (round % 40 == 0) table.Clear();
    int before = table.count;
    DetectReferences(line, 0, 0, ctx, kMeasure, table, a);
    ASSERT_LE(table.count, kMaxReferences);
    size_t total = 0;
    int x = 0;
    for (const Piece& p : a.Pieces()) {
      EXPECT_GE(p.x, x);
      x = p.x + kMeasure.Width(p.text, p.x);
      total += p.text.size();
    }
    EXPECT_LT(total, kLineCapacity);
    for (int i = before; i < table.count; ++i)
      EXPECT_EQ(HitTest(table, table.refs[i].left, 0) <= i, true);
  }
}

TEST(HitTestTest, BoundsAreInclusiveAndTheFirstMatchWins) {
  ReferenceTable table;
  table.refs[0] = {1, 0, 100, 28, 72, kCallRef};
  table.refs[1] = {2, 0, 150, 28, 72, kJumpRef};  // overlaps the first
  table.refs[2] = {3, 0, 360, 42, 0, kDataRef};
  table.count = 3;
  struct Case {
    int x, y, index;
  } cases[] = {
      {100, 28, 0}, {172, 42, 0}, {99, 30, 3}, {173, 30, 1},  {222, 28, 1}, {223, 28, 3},
      {150, 27, 3}, {150, 43, 3}, {360, 42, 2}, {360, 56, 2}, {361, 50, 3}, {360, 41, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(HitTest(table, c.x, c.y), c.index) << c.x << "," << c.y;
  table.Clear();
  EXPECT_EQ(HitTest(table, 100, 28), 0);
}

TEST(TargetTextTest, Formats) {
  struct Case {
    Reference ref;
    int mode;
    const char* text;
  } cases[] = {
      {{0x400, 0, 0, 0, 0, kCallRef}, 32, "00000400"},
      {{0x403000, 0, 0, 0, 0, kDataRef}, 32, "00403000"},
      {{0x00100100, 0, 0, 0, 0, kFarCallRef}, 16, "0010:0100"},
      {{0xFFFF0001, 0, 0, 0, 0, kFarJumpRef}, 16, "FFFF:0001"},
      {{0x12, 0, 0, 0, 0, kJumpRef}, 16, "0012"},
      {{0x10012, 0, 0, 0, 0, kCallRef}, 16, "10012"},
      {{0x403000, 0, 0, 0, 0, kDataRef}, 16, "403000"},
      {{0xFFFFFFFF, 0, 0, 0, 0, kCallRef}, 16, "FFFFFFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTargetText(c.ref, c.mode).View(), c.text);
}

TEST(ReferenceColourTest, ByKind) {
  EXPECT_EQ(ReferenceColour(kDataRef), (Rgb{0, 0, 255}));
  EXPECT_EQ(ReferenceColour(kCallRef), (Rgb{32, 160, 32}));
  EXPECT_EQ(ReferenceColour(kFarCallRef), (Rgb{32, 160, 32}));
  EXPECT_EQ(ReferenceColour(kJumpRef), (Rgb{35, 175, 175}));
  EXPECT_EQ(ReferenceColour(kFarJumpRef), (Rgb{35, 175, 175}));
  EXPECT_EQ(kHighlightTextColour, (Rgb{255, 255, 255}));
}

TEST(ReturnStackTest, FullStackDropsTheOldest) {
  ReturnStack stack;
  uint32_t offset = 0;
  EXPECT_FALSE(stack.Pop(offset));
  for (uint32_t i = 1; i <= 21; ++i) stack.Push(i * 0x10);
  EXPECT_EQ(stack.Depth(), ReturnStack::kCapacity);
  EXPECT_EQ(stack.At(0), 0x20u);
  for (uint32_t i = 21; i >= 2; --i) {
    ASSERT_TRUE(stack.Pop(offset));
    EXPECT_EQ(offset, i * 0x10);
  }
  EXPECT_EQ(stack.Depth(), 0);
  EXPECT_FALSE(stack.Pop(offset));
  stack.Push(7);
  ASSERT_TRUE(stack.Pop(offset));
  EXPECT_EQ(offset, 7u);
}

}  // namespace
}  // namespace x86dasm
