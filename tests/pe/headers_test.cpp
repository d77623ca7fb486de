// Header checks, classification, section lookup and address conversions.
#include <gtest/gtest.h>

#include <vector>

#include "pe/pe.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::kCode;
using test::kData;
using test::PeBuilder;
using test::Poke16;
using test::Poke32;

ImageView View(const std::vector<uint8_t>& bytes) { return {bytes.data(), uint32_t(bytes.size())}; }

// size bytes of zeros with "MZ", e_lfanew and "PE" (both bytes, as far as they fit) at e_lfanew
// (not over the MZ signature).
std::vector<uint8_t> RawHeaders(uint32_t size, int32_t lfanew, bool mz = true) {
  std::vector<uint8_t> bytes(size, 0);
  if (mz) {
    bytes[0] = 'M';
    bytes[1] = 'Z';
  }
  for (int i = 0; i < 4; ++i) bytes[0x3C + i] = uint8_t(uint32_t(lfanew) >> (8 * i));
  if (lfanew >= 2 && uint32_t(lfanew) < size) bytes[lfanew] = 'P';
  if (lfanew >= 2 && uint32_t(lfanew) + 1 < size) bytes[lfanew + 1] = 'E';
  return bytes;
}

TEST(Classify, Kinds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ImageKind kind;
  };
  std::vector<uint8_t> reversed = RawHeaders(600, 0x80);
  reversed[0] = 'Z';
  reversed[1] = 'M';
  std::vector<uint8_t> peFollowedByJunk = RawHeaders(600, 0x80);
  peFollowedByJunk[0x82] = 0x12;
  peFollowedByJunk[0x83] = 0x34;
  const Case cases[] = {
      {"PE image", RawHeaders(600, 0x80), ImageKind::PeImage},
      {"PE followed by non-zero bytes", peFollowedByJunk, ImageKind::PeImage},
      {"66 bytes", RawHeaders(66, 0x40), ImageKind::PeImage},
      {"65 bytes, E beyond", RawHeaders(65, 0x40), ImageKind::DosProgram},
      {"64 bytes", RawHeaders(64, 0x3A), ImageKind::Other},
      {"MZ reversed", reversed, ImageKind::Other},
      {"no MZ", RawHeaders(600, 0x80, false), ImageKind::Other},
      {"e_lfanew 0", RawHeaders(600, 0), ImageKind::DosProgram},
      {"negative e_lfanew", RawHeaders(600, -4), ImageKind::DosProgram},
      {"e_lfanew = size", RawHeaders(600, 600), ImageKind::DosProgram},
      {"PE at size - 2", RawHeaders(600, 598), ImageKind::PeImage},
      {"P at size - 1, E beyond", RawHeaders(600, 599), ImageKind::DosProgram},
      {"DOS program", test::MakeDosImage({0x90, 0xC3}), ImageKind::DosProgram},
      {"empty", {}, ImageKind::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyImage(View(c.bytes)), c.kind) << c.what;
}

TEST(HeaderChecks, LfanewBoundsOfEachOperation) {
  constexpr uint32_t size = 600;
  struct Case {
    int32_t lfanew;
    bool load, labels, imageProps, dialogs;
  };
  const Case cases[] = {
      {0, false, false, false, false},  // "PE" at 0 cannot coexist with "MZ"
      {0x40, true, true, true, true},
      {int32_t(size) - 121, true, true, true, true},
      {int32_t(size) - 120, true, true, false, true},
      {int32_t(size) - 119, true, false, false, true},
      {int32_t(size) - 2, true, false, false, true},
      {-1, false, false, false, false},
      {INT32_MIN, false, false, false, false},
  };
  for (const Case& c : cases) {
    const auto bytes = RawHeaders(size, c.lfanew);
    const ImageView v = View(bytes);
    EXPECT_EQ(CheckPeHeaders(v, PeCheck::Load), c.load) << c.lfanew;
    EXPECT_EQ(CheckPeHeaders(v, PeCheck::Labels), c.labels) << c.lfanew;
    EXPECT_EQ(CheckPeHeaders(v, PeCheck::ImageProps), c.imageProps) << c.lfanew;
    EXPECT_EQ(CheckPeHeaders(v, PeCheck::Dialogs), c.dialogs) << c.lfanew;
    EXPECT_EQ(CheckPeHeaders(v, PeCheck::EntryPoint), c.imageProps) << c.lfanew;
  }
  // The entry point check does not test "MZ"; the others do.
  const auto noMz = RawHeaders(size, 0x80, false);
  EXPECT_TRUE(CheckPeHeaders(View(noMz), PeCheck::EntryPoint));
  EXPECT_FALSE(CheckPeHeaders(View(noMz), PeCheck::Dialogs));
  // Only the load classification asks for more than 64 bytes.
  const auto tiny = RawHeaders(64, 0x3A);
  EXPECT_FALSE(CheckPeHeaders(View(tiny), PeCheck::Load));
  EXPECT_TRUE(CheckPeHeaders(View(tiny), PeCheck::Dialogs));
}

// A PE header close to the end of the file: the fields beyond it read as zero, partly present
// fields keep their bytes inside the file, and nothing outside the file is read (ASan checks).
TEST(HeaderChecks, FieldsBeyondTheEndOfTheFileReadAsZero) {
  auto bytes = RawHeaders(600, 600 - 7);  // nt + 6 is the last byte of the file
  bytes[599] = 0x05;                       // low byte of NumberOfSections
  const ImageView v = View(bytes);
  ASSERT_TRUE(CheckPeHeaders(v, PeCheck::Dialogs));
  const PeHeaderFields f = ReadPeHeaderFields(v);
  EXPECT_EQ(f.numberOfSections, 5);
  EXPECT_EQ(f.imageBase, 0u);
  EXPECT_EQ(f.numberOfRvaAndSizes, 0u);
  EXPECT_EQ(f.importDirectoryRva, 0u);
  // Section table at nt + 0x78, past the end: no section is found.
  EXPECT_EQ(WindowRvaToFileOffset(0, v, true), 0u);
  EXPECT_EQ(RvaToFileOffset(0, v), 0u);
}

struct Sections {
  std::vector<uint8_t> image;
  PeBuilder b;
};

// Three sections: .text (raw 0x200), .data (raw 0x200), .bss (raw 0), with e_lfanew lfanew.
Sections ThreeSections(int32_t lfanew = 0x80, uint32_t rvaAndSizes = 16) {
  Sections s;
  s.b.SetLfanew(lfanew).SetNumberOfRvaAndSizes(rvaAndSizes);
  s.b.AddSection(".text", kCode, std::vector<uint8_t>(0x180, 0x90));
  s.b.AddSection(".data", kData, std::vector<uint8_t>(0x10, 1));
  test::SectionSpec bss;
  bss.name = ".bss";
  bss.characteristics = test::kScnUninitData | test::kScnRead | test::kScnWrite;
  bss.virtualSize = 0x1000;
  s.b.AddSection(bss);
  s.image = s.b.Build();
  return s;
}

TEST(SectionLookup, RangesAndOutValues) {
  Sections s = ThreeSections();
  const ImageView v = View(s.image);
  const uint32_t text = s.b.SectionRva(0), data = s.b.SectionRva(1), bss = s.b.SectionRva(2);
  const uint32_t textRaw = s.b.SectionRawSize(0);
  struct Case {
    uint32_t rva, offset;
  };
  const Case cases[] = {
      {text, s.b.SectionFileOffset(0)},
      {text + textRaw - 1, s.b.SectionFileOffset(0) + textRaw - 1},
      {text + textRaw, 0},  // end of the raw size is outside, although inside VirtualSize/alignment
      {data + 4, s.b.SectionFileOffset(1) + 4},
      {bss, 0},             // SizeOfRawData 0 never matches
      {0x10, 0},            // inside the headers
      {0xFFFFFFF0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RvaToFileOffset(c.rva, v), c.offset) << std::hex << c.rva;
    EXPECT_EQ(WindowRvaToFileOffset(c.rva, v, true), c.offset) << std::hex << c.rva;
    EXPECT_EQ(WindowRvaToFileOffset(c.rva, v, false), 0u);
    EXPECT_EQ(SectionTable::Read(v).Lookup(c.rva), c.offset) << std::hex << c.rva;
  }
  uint32_t va = 0, raw = 0;
  EXPECT_NE(RvaToFileOffset(data + 1, v, &va, &raw), 0u);
  EXPECT_EQ(va, data);
  EXPECT_EQ(raw, s.b.SectionRawSize(1));
  // A memory address below ImageBase wraps to a large RVA.
  EXPECT_EQ(MemoryAddressToRva(0x1000, v), 0x1000u - 0x400000u);
  EXPECT_EQ(RvaToFileOffset(MemoryAddressToRva(0x1000, v), v), 0u);
  EXPECT_EQ(RvaToFileOffset(MemoryAddressToRva(0x400000 + data, v), v), s.b.SectionFileOffset(1));
}

TEST(SectionLookup, FirstOfOverlappingSectionsWins) {
  Sections s = ThreeSections();
  // Make .data cover .text's RVA with another file offset.
  const uint32_t h1 = s.b.SectionHeaderOffset(1);
  Poke32(s.image, h1 + 0x0C, s.b.SectionRva(0));
  const ImageView v = View(s.image);
  EXPECT_EQ(RvaToFileOffset(s.b.SectionRva(0) + 8, v), s.b.SectionFileOffset(0) + 8);
  // Move .text away: .data alone holds the RVA now.
  Poke32(s.image, s.b.SectionHeaderOffset(0) + 0x0C, 0x9000);
  EXPECT_EQ(RvaToFileOffset(s.b.SectionRva(0) + 8, v), s.b.SectionFileOffset(1) + 8);
}

TEST(SectionLookup, MinimumImageSizeAppliesToTheStandAloneLookupOnly) {
  Sections s = ThreeSections();
  const uint32_t rva = s.b.SectionRva(0) + 4;
  s.image.resize(511);
  const ImageView v = View(s.image);
  EXPECT_EQ(RvaToFileOffset(rva, v), 0u);
  EXPECT_TRUE(SectionTable::Read(v).Entries().empty());
  EXPECT_EQ(WindowRvaToFileOffset(rva, v, true), s.b.SectionFileOffset(0) + 4);
  s.image.resize(512);
  EXPECT_EQ(RvaToFileOffset(rva, View(s.image)), s.b.SectionFileOffset(0) + 4);
}

TEST(SectionLookup, NumberOfSectionsZero) {
  Sections s = ThreeSections();
  Poke16(s.image, s.b.Lfanew() + 6, 0);
  EXPECT_EQ(RvaToFileOffset(s.b.SectionRva(0), View(s.image)), 0u);
}

TEST(SectionLookup, TablePositionFollowsNumberOfRvaAndSizes) {
  Sections s = ThreeSections(0x80, 4);
  const ImageView v = View(s.image);
  EXPECT_EQ(s.b.SectionTableOffset(), 0x80u + 0x78 + 4 * 8);
  EXPECT_EQ(RvaToFileOffset(s.b.SectionRva(1), v), s.b.SectionFileOffset(1));
  // SizeOfOptionalHeader is not read.
  Poke16(s.image, 0x80 + 0x14, 0xE0);
  EXPECT_EQ(RvaToFileOffset(s.b.SectionRva(1), v), s.b.SectionFileOffset(1));
  // A count whose table offset wraps modulo 2^32 lands where the wrapped offset points.
  Poke32(s.image, 0x80 + 0x74, 0x20000004);
  EXPECT_EQ(RvaToFileOffset(s.b.SectionRva(1), v), s.b.SectionFileOffset(1));
  // Negative e_lfanew: the headers lie before the file; nothing is found.
  Poke32(s.image, 0x3C, 0xFFFFFF00);
  EXPECT_EQ(RvaToFileOffset(s.b.SectionRva(1), v), 0u);
}

// A section table cut by the end of the file: a header is used while its first 24 bytes are in
// the file (the 24th may be the first byte past the end, read as zero).
TEST(SectionLookup, TableCutByTheEndOfTheFile) {
  Sections s = ThreeSections(0x200);  // table beyond the 512-byte minimum
  const uint32_t h1 = s.b.SectionHeaderOffset(1);
  const uint32_t data = s.b.SectionRva(1);
  struct Case {
    uint32_t size;
    uint32_t expected;
  };
  const Case cases[] = {
      {h1 + 40, s.b.SectionFileOffset(1)},
      {h1 + 24, s.b.SectionFileOffset(1)},
      {h1 + 23, s.b.SectionFileOffset(1)},  // top byte of PointerToRawData (0) read as zero
      {h1 + 22, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> cut(s.image.begin(), s.image.begin() + c.size);
    EXPECT_EQ(RvaToFileOffset(data, View(cut)), c.expected) << c.size - h1;
    EXPECT_EQ(WindowRvaToFileOffset(data, View(cut), true), c.expected) << c.size - h1;
    EXPECT_EQ(SectionTable::Read(View(cut)).Lookup(data), c.expected) << c.size - h1;
  }
  // The walk stops at the first header out of the file even if a later one would match: the
  // first section is found, the second is not.
  std::vector<uint8_t> cut(s.image.begin(), s.image.begin() + h1 + 10);
  EXPECT_EQ(RvaToFileOffset(s.b.SectionRva(0), View(cut)), s.b.SectionFileOffset(0));
  EXPECT_EQ(RvaToFileOffset(data, View(cut)), 0u);
}

// Many sections use the sorted search; it gives the first match in table order like the walk.
TEST(SectionLookup, LongTablesMatchTheWalk) {
  PeBuilder b;
  for (int i = 0; i < 40; ++i) {
    test::SectionSpec s;
    s.name = "s" + std::to_string(i);
    s.contents.assign(0x20, uint8_t(i));
    // Every fourth section overlaps the one before it.
    if (i % 4 == 3) s.virtualAddress = 0x1000 * uint32_t(i);
    b.AddSection(s);
  }
  auto image = b.Build();
  Poke32(image, b.SectionHeaderOffset(39) + 0x10, 0xFFFFF000);  // end wraps: never matches
  const ImageView v = View(image);
  const SectionTable table = SectionTable::Read(v);
  ASSERT_EQ(table.Entries().size(), 40u);
  for (uint32_t rva = 0; rva < 0x40000; rva += 0x7) {
    uint32_t va1 = 1, raw1 = 1, va2 = 1, raw2 = 1;
    const uint32_t walk = RvaToFileOffset(rva, v, &va1, &raw1);
    ASSERT_EQ(table.Lookup(rva, &va2, &raw2), walk) << std::hex << rva;
    if (walk) {
      EXPECT_EQ(va1, va2);
      EXPECT_EQ(raw1, raw2);
    }
  }
}

TEST(DosProgram, EntryPointAndProgramOffsets) {
  auto image = test::MakeDosImage(std::vector<uint8_t>(0x200, 0x90), 2, 0x0010, 0x0004);
  const ImageView v = View(image);
  EXPECT_EQ(DosHeaderSize(v), 0x20u);
  EXPECT_EQ(DosEntryFileOffset(v), 0x124u);
  EXPECT_EQ(ProgramOffset(0x124, v), 0x104u);
  EXPECT_EQ(ProgramOffset(0, v), 0xFFFFFFE0u);
  EXPECT_TRUE(ProgramOffsetsAvailable(v));
  // The entry point must lie inside the file; the header size too.
  image.resize(0x125);
  EXPECT_TRUE(ProgramOffsetsAvailable(View(image)));
  image.resize(0x124);
  EXPECT_FALSE(ProgramOffsetsAvailable(View(image)));
  auto bigHeader = test::MakeDosImage(std::vector<uint8_t>(0x10, 0x90), 4);
  Poke16(bigHeader, 8, 0xFFFF);
  EXPECT_EQ(DosHeaderSize(View(bigHeader)), 0xFFFF0u);
  EXPECT_FALSE(ProgramOffsetsAvailable(View(bigHeader)));
  // The fields are zero-extended before the multiplication.
  Poke16(bigHeader, 0x16, 0xFFFF);
  Poke16(bigHeader, 0x14, 0xFFFF);
  EXPECT_EQ(DosEntryFileOffset(View(bigHeader)), 0xFFFF0u * 2 + 0xFFFF);
}

}  // namespace
}  // namespace x86dasm
