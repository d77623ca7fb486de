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

void PrintTo(const Reference& r, std::ostream* os) {
  *os << "{" << std::hex << r.target << std::dec << " pos " << r.position << " @" << r.left << " w"
      << r.width << " kind " << r.kind << " digits " << int(r.digits) << "}";
}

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

// .text, .rdata and .data of 0x100 bytes at RVAs 1000, 2000 and 3000 in an image of a kind, whose
// lines are the kind's code (32-bit or 64-bit): the import slot .rdata + 0x10 is at 00402010 or
// 140002010, .data at 00403000 or 140003000.
struct DataImage {
  TestImage image;
  uint64_t slotAddress = 0, dataAddress = 0;
  int32_t slot = 0, data0 = 0, data20 = 0;  // file offsets
  ReferenceContext ctx;

  explicit DataImage(test::PeKind kind) {
    test::PeBuilder pe(kind);
    pe.AddSection(".text", test::kCode, std::vector<uint8_t>(0x100, 0x90));
    const int rdata = pe.AddSection(".rdata", test::kRData, std::vector<uint8_t>(0x100, 0));
    const int data = pe.AddSection(".data", test::kData, std::vector<uint8_t>(0x100, 0));
    image = TestImage(pe.Build());
    slotAddress = pe.Address64(test::Ref{rdata, 0x10});
    dataAddress = pe.Address64(test::Ref{data, 0});
    slot = int32_t(pe.FileOffset(test::Ref{rdata, 0x10}));
    data0 = int32_t(pe.FileOffset(test::Ref{data, 0}));
    data20 = int32_t(pe.FileOffset(test::Ref{data, 0x20}));
    ctx = MakeReferenceContext(image.View(), kind == test::PeKind::Pe32Plus ? 64 : 32, true, false);
  }
};

struct Detected {
  bool drawn = false;
  std::vector<Expected> pieces;
  std::vector<Reference> refs;  // those the line added to the table
};

// Detects the line P + text at y = 14; the references go into table.
Detected Detect(const std::string& text, const ReferenceContext& ctx, ReferenceTable& table) {
  Detected d;
  LineAnalysis a;
  const int before = table.count;
  d.drawn = DetectReferences(P + text, 14, 0x400, ctx, kMeasure, table, a);
  d.pieces = PiecesOf(a);
  d.refs.assign(table.View().begin() + before, table.View().end());
  // The highlighted reference is drawn again with its target text: the same as its piece.
  for (const Reference& r : d.refs) {
    const std::string target(FormatTargetText(r, ctx.mode).View());
    bool found = false;
    for (const Expected& e : d.pieces) found |= e.x == r.left && e.text == target && e.colour != K;
    EXPECT_TRUE(found) << text << ": no piece " << target << " at " << r.left;
  }
  return d;
}

Detected Detect(const std::string& text, const ReferenceContext& ctx) {
  ReferenceTable table;
  return Detect(text, ctx, table);
}

// A data reference at y = 14 whose address shows digits digits (0: 32-bit code, 8 digits).
Reference DataRef(uint64_t target, int32_t position, int left, int digits = 0) {
  return Reference{target, position, left, 14, uint16_t(9 * (digits ? digits : 8)), kDataRef,
                   uint8_t(digits)};
}

// Lines of PE32 images' 32-bit code and of PE32+ images' 64-bit code. Data addresses have 8
// digits in 32-bit code and 8 to 16 in 64-bit code; call and jump targets are 8-digit file
// offsets in both. Following a reference goes to the data or to the target.
TEST(DataReferenceTest, LinesOfEachKind) {
  using test::PeKind;
  const DataImage n(PeKind::Pe32), w(PeKind::Pe32Plus);
  ASSERT_EQ(n.slotAddress, 0x402010u);
  ASSERT_EQ(n.dataAddress, 0x403000u);
  ASSERT_EQ(w.slotAddress, 0x140002010ull);
  ASSERT_EQ(w.dataAddress, 0x140003000ull);
  struct Case {
    PeKind kind;
    std::string text;              // from column 31
    std::vector<Expected> pieces;  // none: a plain line, drawn by the caller in one piece
    std::vector<Reference> refs;
  };
  const Case cases[] = {
      // The label of the text He"l\lo: its escapes are undone in the rest of the line.
      {PeKind::Pe32, "push\t00403000 -> \"He\\\"l\\\\lo\"",
       {{P + "push\t", K, 0}, {"00403000", D, 360}, {" -> \"He\"l\\lo\"", K, 432}},
       {DataRef(0x403000, n.data0, 360)}},
      {PeKind::Pe32Plus, "mov\trax,qword ptr [140003000] -> 140003020 -> \"H\\\"i\"",
       {{P + "mov\trax,qword ptr [", K, 0},
        {"140003000", D, 495},
        {"]", K, 576},
        {" -> ", K, 585},
        {"140003020", D, 621},
        {" -> \"H\"i\"", K, 702}},
       {DataRef(0x140003000ull, w.data0, 495, 9), DataRef(0x140003020ull, w.data20, 621, 9)}},
      // The data mark is deleted and the next operand is tried: an immediate, or an address with
      // its 8 to 16 digits in 64-bit code.
      {PeKind::Pe32, "mov\tdword ptr [00403000]#,00000001",
       {{P + "mov\tdword ptr [", K, 0}, {"00403000", D, 459}, {"]", K, 531}, {",", K, 540},
        {"00000001", K, 549}},
       {DataRef(0x403000, n.data0, 459)}},
      {PeKind::Pe32Plus, "mov\tdword ptr [140003000]#,00000001",
       {{P + "mov\tdword ptr [", K, 0}, {"140003000", D, 459}, {"]", K, 540}, {",", K, 549},
        {"00000001", K, 558}},
       {DataRef(0x140003000ull, w.data0, 459, 9)}},
      {PeKind::Pe32Plus, "mov\tqword ptr [140003000]#,140003020 -> \"x\"",
       {{P + "mov\tqword ptr [", K, 0}, {"140003000", D, 459}, {"]", K, 540}, {",", K, 549},
        {"140003020", D, 558}, {" -> \"x\"", K, 639}},
       {DataRef(0x140003000ull, w.data0, 459, 9), DataRef(0x140003020ull, w.data20, 558, 9)}},
      // An indirect call through an import slot is a data reference.
      {PeKind::Pe32, "call\t[00402010] -> MessageBoxA",
       {{P + "call\t[", K, 0}, {"00402010", D, 369}, {"]", K, 441}, {" -> MessageBoxA", K, 450}},
       {DataRef(0x402010, n.slot, 369)}},
      {PeKind::Pe32Plus, "call\t[140002010] -> ExitProcess",
       {{P + "call\t[", K, 0}, {"140002010", D, 369}, {"]", K, 450}, {" -> ExitProcess", K, 459}},
       {DataRef(0x140002010ull, w.slot, 369, 9)}},
      // A pointer chain.
      {PeKind::Pe32, "push\t00403000 -> 00403020 -> \"Hi\"",
       {{P + "push\t", K, 0}, {"00403000", D, 360}, {" -> ", K, 432}, {"00403020", D, 468},
        {" -> \"Hi\"", K, 540}},
       {DataRef(0x403000, n.data0, 360), DataRef(0x403020, n.data20, 468)}},
      // A bare memory operand's chain and text label go, so the next operand follows the "]".
      {PeKind::Pe32, "mov\tdword ptr [00403000] -> 00403020 -> \"a,b\",00403020 -> \"Yo\"",
       {{P + "mov\tdword ptr [", K, 0}, {"00403000", D, 459}, {"]", K, 531}, {",", K, 540},
        {"00403020", D, 549}, {" -> \"Yo\"", K, 621}},
       {DataRef(0x403000, n.data0, 459), DataRef(0x403020, n.data20, 549)}},
      // Nothing follows the label: it stays.
      {PeKind::Pe32, "mov\tdword ptr [00403000] -> \"Hi\"",
       {{P + "mov\tdword ptr [", K, 0}, {"00403000", D, 459}, {"]", K, 531}, {" -> \"Hi\"", K, 540}},
       {DataRef(0x403000, n.data0, 459)}},
      // A text ending in a backslash (escaped as two) still closes at its quote.
      {PeKind::Pe32, "mov\tdword ptr [00403000] -> \"C:\\\\\",00403020",
       {{P + "mov\tdword ptr [", K, 0}, {"00403000", D, 459}, {"]", K, 531}, {",", K, 540},
        {"00403020", D, 549}},
       {DataRef(0x403000, n.data0, 459), DataRef(0x403020, n.data20, 549)}},
      // mov r64,imm64 prints all 16 digits; the reference's target text keeps them.
      {PeKind::Pe32Plus, "mov\trax,0000000140003000 -> \"Hello\"",
       {{P + "mov\trax,", K, 0}, {"0000000140003000", D, 396}, {" -> \"Hello\"", K, 540}},
       {DataRef(0x140003000ull, w.data0, 396, 16)}},
      // "#" inside a quoted text is no anchor; the arrow is.
      {PeKind::Pe32, "push\t00403000 -> \"a#b\"",
       {{P + "push\t", K, 0}, {"00403000", D, 360}, {" -> \"a#b\"", K, 432}},
       {DataRef(0x403000, n.data0, 360)}},
      // An anchor whose address has no file offset: drawn in black, nothing recorded. In 64-bit
      // code: below the image base, 2^32 above it, sign-extended.
      {PeKind::Pe32, "push\t00000001 -> \"x\\\\\"",
       {{P + "push\t", K, 0}, {"00000001 -> \"x\\\"", K, 360}},
       {}},
      {PeKind::Pe32Plus, "mov\trax,qword ptr [FFFFFFFFFFFFFFF0]#",
       {{P + "mov\trax,qword ptr [", K, 0}, {"FFFFFFFFFFFFFFF0]", K, 495}},
       {}},
      {PeKind::Pe32Plus, "push\t00403000 -> \"x\"",
       {{P + "push\t", K, 0}, {"00403000 -> \"x\"", K, 360}},
       {}},
      {PeKind::Pe32Plus, "mov\teax,dword ptr [240003000]#",
       {{P + "mov\teax,dword ptr [", K, 0}, {"240003000]", K, 495}},
       {}},
      // Plain lines: no label, the double-line arrow (no anchor), a quote first, a based operand,
      // and in 64-bit code fewer than 8 digits before the anchor.
      {PeKind::Pe32, "push\t00403000", {}, {}},
      {PeKind::Pe32, "push\t00403000 => x", {}, {}},
      {PeKind::Pe32, "db\t\"a#b\"", {}, {}},
      {PeKind::Pe32, "jmp\tdword ptr [eax*4+00403000]", {}, {}},
      {PeKind::Pe32Plus, "push\t1234567 -> \"x\"", {}, {}},
      {PeKind::Pe32Plus, "lea\trax,[140003000]", {}, {}},
      {PeKind::Pe32Plus, "jmp\t[140002010] => x", {}, {}},
      {PeKind::Pe32Plus, "db\t\"a#b\"", {}, {}},
      {PeKind::Pe32Plus, "jmp\tqword ptr [rax*8+140003000]", {}, {}},
      // Call and jump targets of 64-bit code are file offsets, as in 32-bit code; beyond the file
      // and registers: plain.
      {PeKind::Pe32Plus, "call\t00000400 => ExitProcess",
       {{P + "call\t", K, 0}, {"00000400", C, 360}, {" => ExitProcess", K, 432}},
       {{0x400, 0x400, 360, 14, 72, kCallRef}}},
      {PeKind::Pe32Plus, "jnz\t00000410",
       {{P + "jnz\t", K, 0}, {"00000410", J, 360}},
       {{0x410, 0x400, 360, 14, 72, kJumpRef}}},
      {PeKind::Pe32Plus, "jmp\t7FFFFFFF", {}, {}},
      {PeKind::Pe32Plus, "call\trax", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(test::KindName(c.kind)) + " " + c.text);
    const DataImage& image = c.kind == PeKind::Pe32 ? n : w;
    const Detected d = Detect(c.text, image.ctx);
    const bool plain = c.pieces.empty();
    EXPECT_EQ(d.drawn, !plain);
    EXPECT_EQ(d.pieces, plain ? (std::vector<Expected>{{P + c.text, K, 0}}) : c.pieces);
    EXPECT_EQ(d.refs, c.refs);
    for (const Reference& r : d.refs) {
      EXPECT_EQ(FollowedFileOffset(r, image.ctx), r.kind == kDataRef ? uint32_t(r.position) : r.target);
    }
  }
}

TEST(DataReferenceTest, AnchorsWithoutRoomForAnAddressAndFilesThatAreNoPeImage) {
  DataImage n(test::PeKind::Pe32);
  for (std::string line : {"ab#cd", "1234567]#,00403000", " -> 00403000"}) {
    ReferenceTable table;
    LineAnalysis a;
    EXPECT_FALSE(DetectReferences(line, 0, 0, n.ctx, kMeasure, table, a)) << line;
    EXPECT_EQ(PiecesOf(a), (std::vector<Expected>{{line, K, 0}})) << line;
  }
  // Outside a PE image no line has data references.
  n.ctx.isPe = false;
  for (const char* text : {"push\t00403000 -> \"Hi\"", "call\t[00402010] -> MessageBoxA"}) {
    const Detected d = Detect(text, n.ctx);
    EXPECT_FALSE(d.drawn) << text;
    EXPECT_TRUE(d.refs.empty()) << text;
  }
}

TEST(DataReferenceTest, NeverMoreThanFiftyReferences) {
  const DataImage n(test::PeKind::Pe32);
  ReferenceTable table;
  const std::string chain = "push\t00403000 -> 00403020 -> 00403000 -> 00403020";
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(Detect(chain, n.ctx, table).drawn);
  EXPECT_EQ(table.count, 48);
  // The 49th and 50th are recorded; the third address of the line is drawn as plain text.
  Detected d = Detect(chain, n.ctx, table);
  EXPECT_TRUE(d.drawn);
  EXPECT_EQ(d.pieces, (std::vector<Expected>{{P + "push\t", K, 0},
                                             {"00403000", D, 360},
                                             {" -> ", K, 432},
                                             {"00403020", D, 468},
                                             {" -> ", K, 540},
                                             {"00403000 -> 00403020", K, 576}}));
  EXPECT_EQ(table.count, kMaxReferences);
  // A full table: every line is plain.
  d = Detect(chain, n.ctx, table);
  EXPECT_FALSE(d.drawn);
  EXPECT_EQ(d.pieces, (std::vector<Expected>{{P + chain, K, 0}}));
  EXPECT_FALSE(Detect("call\t00000010", n.ctx, table).drawn);
  EXPECT_EQ(table.count, kMaxReferences);
}

// A PE32 image's code shown as 64-bit code: 32-bit addresses are references, wider ones not.
// A file that is no PE image has no data references in 64-bit code either.
TEST(DataReferenceTest, OtherImagesInSixtyFourBitCode) {
  test::PeBuilder pe;
  pe.AddSection(".text", test::kCode, std::vector<uint8_t>(0x100, 0x90));
  const int data = pe.AddSection(".data", test::kData, std::vector<uint8_t>(0x100, 0));
  const TestImage narrow(pe.Build());
  ASSERT_EQ(pe.Address(test::Ref{data, 0}), 0x402000u);
  const ReferenceContext ctx = MakeReferenceContext(narrow.View(), 64, true, false);
  Detected d = Detect("mov\teax,dword ptr [00402000] -> \"Hi\"", ctx);
  ASSERT_EQ(d.refs.size(), 1u);
  EXPECT_EQ(d.refs[0].target, 0x402000u);
  EXPECT_EQ(d.refs[0].position, int32_t(pe.FileOffset(test::Ref{data, 0})));
  EXPECT_TRUE(Detect("mov\teax,dword ptr [100402000] -> \"Hi\"", ctx).refs.empty());

  const TestImage plain(std::vector<uint8_t>(0x1000, 0x90));
  const ReferenceContext other = MakeReferenceContext(plain.View(), 64, false, false);
  EXPECT_FALSE(Detect("mov\teax,dword ptr [00000123]#", other).drawn);
  EXPECT_TRUE(Detect("call\t00000123", other).drawn);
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
      // 64-bit code: data addresses with the digits of the line (at least 8).
      {{0x140003000ull, 0, 0, 0, 0, kDataRef, 9}, 64, "140003000"},
      {{0x140003000ull, 0, 0, 0, 0, kDataRef, 16}, 64, "0000000140003000"},
      {{0x140003000ull, 0, 0, 0, 0, kDataRef, 0}, 64, "140003000"},
      {{0x403000, 0, 0, 0, 0, kDataRef, 8}, 64, "00403000"},
      {{0x403000, 0, 0, 0, 0, kDataRef, 0}, 64, "00403000"},
      {{0xFFFFFFFFFFFFFFF0ull, 0, 0, 0, 0, kDataRef, 16}, 64, "FFFFFFFFFFFFFFF0"},
      {{0x1234, 0, 0, 0, 0, kCallRef, 0}, 64, "00001234"},
      {{0x1234, 0, 0, 0, 0, kJumpRef, 0}, 64, "00001234"},
      {{0x403000, 0, 0, 0, 0, kDataRef, 8}, 32, "00403000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTargetText(c.ref, c.mode).View(), c.text) << c.text;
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
