/*
 * Tests LocateFileOffset, which takes a file offset in an image and reports where it falls: the
 * headers, a section, outside both, or a file that is not PE. It also returns the RVA, the
 * in-memory address built from the image base, and the section name. Each test builds an image
 * with PeBuilder and checks offsets taken from the builder's own layout against the returned
 * FileOffsetLocation.
 */
#include "pe/location.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::PeBuilder;
using Where = FileOffsetLocation::Where;

ImageView View(const std::vector<uint8_t>& bytes) { return {bytes.data(), uint32_t(bytes.size())}; }

TEST(LocationTest, RvaAddressAndSectionOfAFileOffset) {
  PeBuilder b;
  b.SetImageBase(0x10000000);
  const int text = b.AddSection(".text", test::kCode, std::vector<uint8_t>(0x20, 0x90));
  // The name holds an unprintable byte and a NUL followed by more bytes; the expected "d.ta" shows
  // the name cut at the NUL and the odd byte shown as a dot.
  const int data = b.AddSection(std::string("d\x01ta\0zz", 7), test::kData, {1, 2, 3});
  std::vector<uint8_t> image = b.Build();
  image.resize(image.size() + 0x10, 0);  // an overlay after the sections
  const uint32_t t = b.SectionFileOffset(text), d = b.SectionFileOffset(data);
  // One byte past the last section's raw data lands in the overlay, so it is reported as Outside.
  const uint32_t rawEnd = d + b.SectionRawSize(data);
  struct Case {
    uint32_t offset;
    Where where;
    uint32_t rva;
    const char* section;
  } cases[] = {
      {t, Where::Section, b.SectionRva(text), ".text"},
      {t + 0x1F, Where::Section, b.SectionRva(text) + 0x1F, ".text"},
      // The section's data in the file, padding included.
      {d + 0x100, Where::Section, b.SectionRva(data) + 0x100, "d.ta"},
      {0, Where::Headers, 0, ""},
      {0x80, Where::Headers, 0x80, ""},
      {rawEnd, Where::Outside, 0, ""},
  };
  for (const Case& c : cases) {
    const FileOffsetLocation loc = LocateFileOffset(View(image), c.offset);
    EXPECT_EQ(loc.where, c.where) << c.offset;
    EXPECT_EQ(loc.section, c.section) << c.offset;
    // An Outside offset has no RVA or address to compare.
    if (c.where != Where::Outside) {
      EXPECT_EQ(loc.rva, c.rva) << c.offset;
      EXPECT_EQ(loc.address, 0x10000000 + c.rva) << c.offset;
    }
  }
}

TEST(LocationTest, SixtyFourBitAddresses) {
  // A PE32+ image's addresses have all 64 bits of its image base; a PE32 image's wrap at 2^32.
  PeBuilder b;
  b.SetPe32Plus(0x140000000ull);
  const int text = b.AddSection(".text", test::kCode, std::vector<uint8_t>(0x20, 0x90));
  const std::vector<uint8_t> image = b.Build();
  FileOffsetLocation loc = LocateFileOffset(View(image), b.SectionFileOffset(text) + 4);
  EXPECT_EQ(loc.where, Where::Section);
  EXPECT_EQ(loc.address, 0x140000000ull + b.SectionRva(text) + 4);
  loc = LocateFileOffset(View(image), 0);
  EXPECT_EQ(loc.where, Where::Headers);
  // Offset 0 lies in the headers at RVA 0, so its address is the image base itself.
  EXPECT_EQ(loc.address, 0x140000000ull);

  PeBuilder narrow;
  narrow.SetImageBase(0xFFFFF000u);
  const int code = narrow.AddSection(".text", test::kCode, {0xC3});
  const std::vector<uint8_t> wrapped = narrow.Build();
  loc = LocateFileOffset(View(wrapped), narrow.SectionFileOffset(code));
  // A PE32 address is cut to 32 bits: with an RVA of 0x1000 it would be 0.
  EXPECT_EQ(loc.address, uint32_t(0xFFFFF000u + narrow.SectionRva(code)));
}

TEST(LocationTest, NotAPeImage) {
  const std::vector<uint8_t> dos = test::MakeDosImage({0x90, 0xC3});
  EXPECT_EQ(LocateFileOffset(View(dos), 0x40).where, Where::NotPe);
  const std::vector<uint8_t> empty;
  // An empty buffer is reported as NotPe instead of being read.
  EXPECT_EQ(LocateFileOffset(View(empty), 0).where, Where::NotPe);
}

}  // namespace
}  // namespace x86dasm
