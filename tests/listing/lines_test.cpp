/*
 * Tests how listing lines are built from a file image. BuildAsmLine turns one file offset into an
 * instruction, string or tail line and gives the offset of the next line. BuildHexLine produces
 * 16-byte hex rows, and the file also tests DetectString, the offset column and the 16-bit origin.
 * Each test's decoding mode and labels live in the shared globals gMode and gLabels, which
 * Settings copies into every ListingSettings it makes. ModeGuard sets the mode for one scope.
 * Tests that set gLabels put them back to empty so that later tests list without labels.
 */
#include "listing/lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "listing/references.h"
#include "pe/labels.h"
#include "tests/listing/listing_image.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::At;
using test::TestImage;

// The decoding mode and labels of the lines a test builds.
int gMode = 32;
// Empty by default, so lines carry no labels unless a test installs PE labels and clears them
// again afterwards.
LabelSource gLabels;

// Restores 32-bit decoding when the scope ends, even when an ASSERT leaves the test body early, so
// a 16-bit test cannot change the next test.
class ModeGuard {
 public:
  explicit ModeGuard(int mode) { gMode = mode; }
  ~ModeGuard() { gMode = 32; }
};

// Leaves every field other than image, mode, labels and string search at ListingSettings'
// defaults.
ListingSettings Settings(const TestImage& image, bool strings = false) {
  ListingSettings s;
  s.image = image.View();
  s.mode = gMode;
  s.labels = gLabels;
  s.autoStringSearch = strings;
  return s;
}

// Walks from top using each line's next offset. End adds nothing; a Tail line is kept and then
// ends the walk, since nothing can follow it. The 100000-line cap and the check that next grows
// stop a builder that fails to advance from looping forever.
std::vector<std::string> AsmListing(const ListingSettings& s, uint32_t top = 0) {
  std::vector<std::string> out;
  ListingLine line;
  for (uint32_t offset = top; out.size() < 100000;) {
    LineKind kind = BuildAsmLine(s, offset, line);
    if (kind == LineKind::End) break;
    out.emplace_back(line.text.View());
    if (kind == LineKind::Tail) break;
    EXPECT_GT(line.next, offset);
    offset = line.next;
  }
  return out;
}

// Steps 16 bytes per row and stops when BuildHexLine refuses the offset or after the row flagged
// last.
std::vector<std::string> HexListing(ImageView image, uint32_t top = 0) {
  std::vector<std::string> out;
  HexLine line;
  for (uint32_t offset = top; out.size() < 100000 && BuildHexLine(image, offset, line);
       offset += 16) {
    out.emplace_back(line.View());
    if (line.last) break;
  }
  return out;
}

// With no bytes at all, both plain decoding and the string search give End and leave the text
// empty.
TEST(AsmLineTest, EmptyFileShowsNothing) {
  TestImage image;
  ListingLine line;
  EXPECT_EQ(BuildAsmLine(Settings(image), 0, line), LineKind::End);
  EXPECT_EQ(line.text.len, 0u);
  EXPECT_EQ(BuildAsmLine(Settings(image, true), 0, line), LineKind::End);
}

TEST(AsmLineTest, InstructionLines) {
  ModeGuard mode(32);
  // One decoded instruction at 0x400. For the call, the target is 0x400 + 5 + (-5) = 0x400. The
  // bytes 0F 0B decode to nothing here, so only one byte goes out as db and next is 0x401.
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t length;
    std::string line;
  } cases[] = {
      {{0x55}, 1, " 00000400 55                   push\tebp"},
      {{0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, 5, " 00000400 E8FBFFFFFF           call\t00000400"},
      // 11 bytes: only the first 10 in the hex column, then the blank separator.
      {{0xC7, 0x84, 0x24, 0x10, 0, 0, 0, 0x01, 0, 0, 0}, 11,
       " 00000400 C7842410000000010000 mov\tdword ptr [esp+00000010],00000001"},
      {{0x0F, 0x0B}, 1, " 00000400 0F                   db\t0F"},
  };
  for (const Case& c : cases) {
    TestImage image(At(0x400, c.bytes, 0x90, 0x420));
    ListingLine line;
    ASSERT_EQ(BuildAsmLine(Settings(image), 0x400, line), LineKind::Instruction);
    EXPECT_EQ(line.text.View(), c.line);
    EXPECT_EQ(line.offset, 0x400u);
    EXPECT_EQ(line.next, 0x400u + c.length);
  }
}

// Bytes before 0x5D are nops, one line each, so 0x5D lines plus the tail gives 0x5E. The call
// needs 5 bytes but only 3 remain, so the tail shows raw hex with no mnemonic, and its next is the
// file end 0x60.
TEST(AsmLineTest, InstructionCutOffByTheEndGivesTheTailLine) {
  ModeGuard mode(32);
  TestImage image(At(0x5D, {0xE8, 0x00, 0x00}));
  std::vector<std::string> lines = AsmListing(Settings(image));
  ASSERT_EQ(lines.size(), 0x5Eu);
  EXPECT_EQ(lines[0x5C], " 0000005C 90                   nop\t");
  EXPECT_EQ(lines.back(), " 0000005D E80000");
  ListingLine line;
  EXPECT_EQ(BuildAsmLine(Settings(image), 0x5D, line), LineKind::Tail);
  EXPECT_EQ(line.next, 0x60u);

  // An instruction that ends exactly at the end of the file is the last line; no tail follows.
  TestImage exact({0x90, 0xE8, 0, 0, 0, 0});
  lines = AsmListing(Settings(exact));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], " 00000001 E800000000           call\t00000006");
  EXPECT_EQ(BuildAsmLine(Settings(exact), 6, line), LineKind::End);
  EXPECT_EQ(BuildAsmLine(Settings(exact), 100, line), LineKind::End);
}

// The tail line is cut below kLineCapacity, stays NUL-terminated at len, and shows whole bytes
// only.
TEST(AsmLineTest, LinesAreCutAtTheirCapacity) {
  ModeGuard mode(32);
  // 400 operand-size prefixes at the end of the file: the tail line would need 810 characters.
  TestImage image(std::vector<uint8_t>(400, 0x66));
  ListingLine line;
  ASSERT_EQ(BuildAsmLine(Settings(image), 0, line), LineKind::Tail);
  EXPECT_LT(line.text.len, kLineCapacity);
  EXPECT_EQ(line.text.len % 2, 0u);  // whole bytes only
  EXPECT_EQ(line.text.View().substr(0, 14), " 00000000 6666");
  EXPECT_EQ(line.text.buf[line.text.len], 0);
}

// String lines hold at most 32 characters. Forty letters plus a NUL give a 32-character line at 0
// with a '+' for hex beyond 10 bytes. Then 8 letters at 0x20 with ",0" for the terminator, so next
// is 0x20 + 8 + 1 = 0x29, where the nop is decoded.
TEST(AsmLineTest, StringLines) {
  ModeGuard mode(32);
  std::string forty(40, 'x');
  for (int i = 0; i < 40; ++i) forty[i] = char('A' + i % 26);
  std::vector<uint8_t> fortyBytes(forty.begin(), forty.end());
  fortyBytes.push_back(0);
  fortyBytes.push_back(0x90);
  TestImage image(fortyBytes);
  std::vector<std::string> lines = AsmListing(Settings(image, true));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], " 00000000 4142434445464748494A+db\t\"" + forty.substr(0, 32) + "\"");
  EXPECT_EQ(lines[1], " 00000020 4748494A4B4C4D4E     db\t\"" + forty.substr(32) + "\",0");
  EXPECT_EQ(lines[2], " 00000029 90                   nop\t");

  std::vector<uint8_t> hello = {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', 0};
  TestImage helloImage(At(0x1000, hello, 0x90, 0x1010));
  ListingLine line;
  // Twelve characters plus the terminator: next is 0x1000 + 13 = 0x100D.
  ASSERT_EQ(BuildAsmLine(Settings(helloImage, true), 0x1000, line), LineKind::String);
  EXPECT_EQ(line.text.View(), " 00001000 48656C6C6F2C20776F72+db\t\"Hello, world\",0");
  EXPECT_EQ(line.next, 0x100Du);

  // The string search needs at least three characters; with fewer the bytes are decoded, 0x61
  // being popa. A string ends without ",0" when a non-text byte such as 0x90 or the file end stops
  // it.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    LineKind kind;
    std::string line;
    uint32_t next;
  } cases[] = {
      {"two text bytes are no string", {'a', 'b', 0}, LineKind::Instruction,
       " 00000000 61                   popa\t", 1},
      {"three are", {'a', 'b', 'c', 0}, LineKind::String,
       " 00000000 616263               db\t\"abc\",0", 4},
      {"tab, line feed and carriage return show as dots", {'a', '\t', 'b', '\n', 'c', '\r', 0x90},
       LineKind::String, " 00000000 6109620A630D         db\t\"a.b.c.\"", 6},
      {"no terminator at the end of the file", {'a', 'b', 'c'}, LineKind::String,
       " 00000000 616263               db\t\"abc\"", 3},
      {"ten bytes: no plus", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 1},
       LineKind::String, " 00000000 30313233343536373839 db\t\"0123456789\"", 10},
      {"letters of the code page go out as they are", {0xC4, 0xD6, 0xDF, 0},
       LineKind::String, " 00000000 C4D6DF               db\t\"\xC4\xD6\xDF\",0", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage img(c.bytes);
    ASSERT_EQ(BuildAsmLine(Settings(img, true), 0, line), c.kind);
    EXPECT_EQ(line.text.View(), c.line);
    EXPECT_EQ(line.next, c.next);
  }

  // Without the automatic string search text is decoded.
  ASSERT_EQ(BuildAsmLine(Settings(helloImage, false), 0x1000, line), LineKind::Instruction);
}

// DetectString returns the character count and moves offset to just after the characters, not past
// a terminator. A run of 50 spaces from 10 is capped at 32, leaving offset 42. Fewer than three
// characters, or an offset at or past the end, gives 0 and leaves offset unchanged.
TEST(AsmLineTest, DetectString) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t offset, count, after;
  } cases[] = {
      {{'a', 'b'}, 0, 0, 0},
      {{'a', 'b', 0, 'c'}, 0, 0, 0},
      {{'a', 'b', 'c'}, 0, 3, 3},
      {{0, 'a', 'b', 'c', 0}, 1, 3, 4},
      {std::vector<uint8_t>(50, ' '), 10, 32, 42},
      {std::vector<uint8_t>(50, ' '), 48, 0, 48},
      {{'a', 'b', 'c'}, 3, 0, 3},
      {{'a', 'b', 'c'}, 7, 0, 7},  // past the end
  };
  for (const Case& c : cases) {
    TestImage image(c.bytes);
    uint32_t offset = c.offset;
    EXPECT_EQ(DetectString(image.View(), offset), c.count);
    EXPECT_EQ(offset, c.after);
  }
}

// The colon marks shown program offsets. The header size is subtracted only when program offsets
// are also available, so file offset 0 wraps to FFFFFE00 and 0x201 becomes 1. When offsets are not
// shown, the column starts with a space and holds the plain file offset.
TEST(AsmLineTest, OffsetColumnFormats) {
  ModeGuard mode(32);
  // A DOS program with a 512-byte header.
  TestImage image(test::MakeDosImage(std::vector<uint8_t>(16, 0x90), 32));
  ListingSettings s = MakeListingSettings(image.View(), gMode, gLabels, false, false, true);
  EXPECT_EQ(s.headerSize, 0x200u);
  EXPECT_EQ(s.mode, 32);
  struct Case {
    bool shown, available;
    uint32_t offset;
    std::string column;
  } cases[] = {
      {false, true, 0, " 00000000 "},     {false, false, 0x200, " 00000200 "},
      {true, true, 0, ":FFFFFE00 "},      {true, true, 0x200, ":00000000 "},
      {true, true, 0x201, ":00000001 "},  {true, false, 0x201, ":00000201 "},
  };
  for (const Case& c : cases) {
    s.programOffsetsShown = c.shown;
    s.programOffsetsAvailable = c.available;
    ListingLine line;
    ASSERT_EQ(BuildAsmLine(s, c.offset, line), LineKind::Instruction);
    EXPECT_EQ(line.text.View().substr(0, 10), c.column);
    // The tail line has the same column.
    LineText tail;
    // AppendOffsetColumn must give the same 10 characters as an instruction line, since tail lines
    // are built from it.
    AppendOffsetColumn(tail, s, c.offset);
    EXPECT_EQ(tail.View(), c.column);
  }
}

// E8 FDFF at program offset 0 targets 0 + 3 - 3 = 0. Without program offsets the origin is 0, so
// the same bytes at file offset 0x200 target 0x200 + 3 - 3 = 0x200. OriginOffset gives the header
// size only for 16-bit decoding with program offsets available.
TEST(AsmLineTest, SixteenBitTargetsCountFromTheOrigin) {
  ModeGuard mode(16);
  TestImage image(test::MakeDosImage({0xE8, 0xFD, 0xFF, 0x90}, 32));
  ListingSettings s = MakeListingSettings(image.View(), gMode, gLabels, false, false, true);
  EXPECT_EQ(s.mode, 16);
  EXPECT_EQ(s.Origin(), 0x200u);
  ListingLine line;
  ASSERT_EQ(BuildAsmLine(s, 0x200, line), LineKind::Instruction);
  EXPECT_EQ(line.text.View(), " 00000200 E8FDFF               call\t0000");
  s.programOffsetsAvailable = false;
  EXPECT_EQ(s.Origin(), 0u);
  ASSERT_EQ(BuildAsmLine(s, 0x200, line), LineKind::Instruction);
  EXPECT_EQ(line.text.View(), " 00000200 E8FDFF               call\t0200");
  EXPECT_EQ(OriginOffset(32, true, 0x200), 0u);
  EXPECT_EQ(OriginOffset(16, true, 0x200), 0x200u);
  EXPECT_EQ(OriginOffset(16, false, 0x200), 0u);
}

// A push of the address of "Hello" gets the string as its label, and a call through the import
// slot gets the imported name. gLabels is reset at the end so later tests list without labels.
TEST(AsmLineTest, PeLabelsAreAppended) {
  ModeGuard mode(32);
  gLabels = PeLabels(nullptr);
  test::PeBuilder pe;
  int text = pe.AddSection(".text", test::kCode);
  int data = pe.AddSection(".data", test::kData);
  uint32_t hello = pe.AppendString(data, "Hello");
  pe.Append(text, {0x68});
  pe.AppendAddressOf(text, test::Ref{data, hello});
  pe.Append(text, {0xFF, 0x15});
  pe.AppendAddressOf(text, test::PeBuilder::ImportSlotRef(0, 0));
  pe.AddImport("USER32.dll", {test::Import::Name("MessageBoxA")});
  TestImage image(pe.Build());
  uint32_t at = pe.FileOffset(test::Ref{text, 0});
  ListingLine line;
  ASSERT_EQ(BuildAsmLine(Settings(image), at, line), LineKind::Instruction);
  char expected[80];
  std::snprintf(expected, sizeof expected, "push\t%.8X -> \"Hello\"",
                pe.Address(test::Ref{data, hello}));
  EXPECT_EQ(line.text.View().substr(kTextColumn), expected);
  ASSERT_EQ(BuildAsmLine(Settings(image), line.next, line), LineKind::Instruction);
  std::snprintf(expected, sizeof expected, "call\t[%.8X] -> MessageBoxA",
                pe.ImportSlotAddress(0, 0));
  EXPECT_EQ(line.text.View().substr(kTextColumn), expected);
  gLabels = {};
}

// The row holds the offset column, two spaces, hex in 2-byte groups with '-' after the eighth
// byte, and then the characters. Rows at 0x10 reach the end of the 32-byte file, so the row is
// last and is 68 characters long.
TEST(HexLineTest, Lines) {
  std::vector<uint8_t> bytes(32);
  for (int i = 0; i < 16; ++i) bytes[16 + i] = uint8_t(i);
  TestImage image(bytes);
  HexLine line;
  ASSERT_TRUE(BuildHexLine(image.View(), 0x10, line));
  EXPECT_EQ(line.View(), " 00000010  0001 0203 0405 0607-0809 0A0B 0C0D 0E0F  ................");
  EXPECT_EQ(line.len, 68u);
  EXPECT_TRUE(line.last);

  // The '-' appears only when bytes follow the eighth; otherwise it is a space. Bytes 0x20–0x7E
  // and 0xA0–0xFF show as they are, and others such as 0x1F, 0x7F and 0x9F as dots. Short rows are
  // padded so the characters start in the same column.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t offset;
    std::string line;
  } cases[] = {
      {"empty file", {}, 0, " 00000000 " + std::string(42, ' ')},
      {"three bytes", {'A', 'B', 1}, 0, " 00000000  4142 01" + std::string(34, ' ') + "AB."},
      {"nine bytes: the file continues after the first eight", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0,
       " 00000000  0001 0203 0405 0607-08" + std::string(19, ' ') + "........."},
      {"eight bytes", {0, 1, 2, 3, 4, 5, 6, 7}, 0,
       " 00000000  0001 0203 0405 0607 " + std::string(21, ' ') + "........"},
      {"characters", {0x1F, 0x20, 0x7E, 0x7F, 0x9F, 0xA0, 0xFF, 'z'}, 0,
       " 00000000  1F20 7E7F 9FA0 FF7A " + std::string(21, ' ') + ". ~..\xA0\xFFz"},
      {"not aligned to 16", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 3,
       " 00000003  0304 0506 0708 090A-0B0C 0D0E 0F10 11    " + std::string(15, '.')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage img(c.bytes);
    ASSERT_TRUE(BuildHexLine(img.View(), c.offset, line));
    EXPECT_EQ(line.View(), c.line);
  }
}

// The row count is ceil((size - top) / 16), at least 1. For example, 33 bytes from 5 cover 5–20
// and 21–32, which is 2 rows. A top below end + 16 still gets one blank row; a top of 48 with 32
// bytes gets none.
TEST(HexLineTest, LoopStopsAfterTheLineThatReachesTheEnd) {
  struct Case {
    uint32_t size, top;
    size_t lines;
  } cases[] = {
      {0, 0, 1},  {1, 0, 1},  {16, 0, 1}, {17, 0, 2}, {32, 0, 2},
      {33, 0, 3}, {33, 5, 2}, {33, 32, 1},
      // A top offset at or beyond the end still shows a blank line while below the end + 16.
      {32, 32, 1}, {32, 47, 1}, {32, 48, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.top);
    TestImage image(std::vector<uint8_t>(c.size, 0x41));
    EXPECT_EQ(HexListing(image.View(), c.top).size(), c.lines);
  }
}

// Whole listings of random and damaged images, in both modes, with and without strings, each
// line through the reference detection: lines cover the file byte by byte and stay in bounds.
TEST(ListingWalkTest, HostileImagesStayInBounds) {
  gLabels = PeLabels(nullptr);
  // A fixed seed makes every round repeat the same bytes, so a failure can be reproduced.
  std::mt19937 rng(99);
  auto randomBytes = [&rng](size_t n) {
    std::vector<uint8_t> v(n);
    // Mostly random, with a share of bytes that start branches, stubs and prefixes.
    const uint8_t special[] = {0x00, 0xE8, 0xFF, 0x25, 0x66, 0x0F, 0x9A, 0xEA};
    // About one byte in four comes from special, the rest from the generator.
    for (auto& b : v) b = uint8_t(rng() % 4 ? rng() : special[rng() % 8]);
    return v;
  };
  const FixedPitchMeasure measure;
  int dataRefs = 0, branchRefs = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> bytes;
    bool isPe = false;
    // Rounds cycle through raw bytes, DOS programs and built PE images. The PE images take round %
    // 5 random byte writes and, every fourth round, a cut of up to 299 bytes.
    switch (round % 3) {
      case 0: bytes = randomBytes(rng() % 3000); break;
      case 1: bytes = test::MakeDosImage(randomBytes(rng() % 2000), uint16_t(rng() % 80),
                                         uint16_t(rng() % 16), uint16_t(rng() % 256));
        break;
      case 2: {
        test::PeBuilder pe;
        int text = pe.AddSection(".text", test::kCode, randomBytes(600));
        int data = pe.AddSection(".data", test::kData);
        uint32_t s = pe.AppendString(data, "Hello \"quoted\" \\ text", false);
        pe.Append(data, randomBytes(40));
        for (int k = 0; k < 20; ++k) {
          pe.Append(text, {0x68});
          pe.AppendAddressOf(text, test::Ref{data, s + uint32_t(rng() % 30)});
          pe.Append(text, {0xFF, 0x15});
          pe.AppendAddressOf(text, test::PeBuilder::ImportSlotRef(0, int(rng() % 2)));
        }
        pe.AddImport("KERNEL32.dll", {test::Import::Name(std::string(200, 'N')),
                                      test::Import::Ordinal(0x1A)});
        bytes = pe.Build();
        for (int k = 0; k < round % 5; ++k) bytes[rng() % bytes.size()] = uint8_t(rng());
        if (round % 4 == 0) bytes.resize(bytes.size() - rng() % 300);
        isPe = true;
        break;
      }
    }
    TestImage image(bytes);
    for (int mode : {32, 16}) {
      ModeGuard guard(mode);
      for (int strings = 0; strings < 2; ++strings) {
        // Program offsets are requested only for the DOS rounds, and the reference context takes
        // the value the settings actually got.
        ListingSettings s = MakeListingSettings(image.View(), gMode, gLabels, strings, true, round % 3 == 1);
        ReferenceContext ctx = MakeReferenceContext(image.View(), gMode, isPe, s.programOffsetsAvailable);
        ReferenceTable table;
        LineAnalysis analysis;
        ListingLine line;
        uint32_t offset = 0;
        for (;;) {
          LineKind kind = BuildAsmLine(s, offset, line);
          if (kind == LineKind::End) break;
          // Every line, tails included, must fit its buffer, be NUL-terminated and move forward.
          ASSERT_LT(line.text.len, kLineCapacity);
          ASSERT_EQ(line.text.buf[line.text.len], 0);
          ASSERT_GT(line.next, offset);
          if (kind != LineKind::Tail) {
            // Clearing a full table lets detection go on over the rest of the listing.
            if (table.Full()) table.Clear();
            int before = table.count;
            DetectReferences(line.text.View(), 0, offset, ctx, measure, table, analysis);
            // Only the entries added by this line are counted, split into data references and all
            // other kinds.
            for (int i = before; i < table.count; ++i)
              ++(table.refs[i].kind == kDataRef ? dataRefs : branchRefs);
          }
          offset = line.next;
          if (kind == LineKind::Tail) break;
        }
        // Each walk must end exactly at the file size, so the lines cover every byte once with no
        // gap and no overrun.
        EXPECT_EQ(offset, image.size());
      }
    }
  }
  // The thresholds check that detection actually found both kinds of reference in these images.
  EXPECT_GT(dataRefs, 100);
  EXPECT_GT(branchRefs, 100);
  gLabels = {};
}

}  // namespace
}  // namespace x86dasm
