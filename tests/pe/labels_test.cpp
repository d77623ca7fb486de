// Operand labels: imports, pointer chains, quoted text, the data mark and jump stubs, in PE32
// images and (where they do the same) in PE32+ images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/labels.h"
#include "tests/pe/label_images.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::BranchLabel;
using test::Hex;
using test::Import;
using test::kCode;
using test::kData;
using test::Label;
using test::PeBuilder;
using test::PeKind;
using test::Poke32;
using test::Ref;
using test::WideLabelImage;

const std::string kLongName(200, 'N');

// An image with imports by name and ordinal, data for pointer chains and texts, and jump stubs.
struct LabelImage {
  PeBuilder b;
  std::vector<uint8_t> image;
  int text = 0, data = 0;
  uint32_t hello = 0, quoted = 0, controls = 0, pointer = 0, chain = 0, shortText = 0,
           longText = 0, escapeAtEnd = 0, binary = 0, bigValue = 0;
  uint32_t stubName = 0, stubBinary = 0, stubHello = 0, notStub = 0;

  LabelImage() {
    text = b.AddSection(".text", kCode);
    data = b.AddSection(".data", kData);
    hello = b.AppendString(data, "Hello");
    quoted = b.AppendString(data, "say \"hi\" \\ now");
    controls = b.AppendString(data, "a\tb\nc\rd\xC4\xDF");
    b.PadTo(data, 0x40);
    pointer = b.AppendPointerOf(data, Ref{data, hello});
    chain = test::AppendPointerChain(b, data, Ref{data, hello});
    shortText = b.AppendString(data, "ab");
    longText = b.AppendString(data, std::string(200, 'x'));
    escapeAtEnd = b.AppendString(data, std::string(112, 'a') + "\"bbb");
    binary = b.Append(data, {0x01, 0x02, 0x03, 0x04});
    bigValue = b.Append32(data, 0x01000000);
    b.Append(data, {0});

    b.AddImport("KERNEL32.dll", {Import::Name("GetVersion"), Import::Name("ExitProcess"),
                                 Import::Name(kLongName)});
    b.AddImport("USER32.dll", {Import::Ordinal(0x1A), Import::Name("MessageBoxA")});
    b.AddImport("NOOFT.dll", {Import::Name("FromIat")}, false);

    b.Append(text, {0x90});
    stubName = b.AppendJumpStub(text, PeBuilder::ImportSlotRef(0, 0));
    stubBinary = b.AppendJumpStub(text, Ref{data, binary});
    stubHello = b.AppendJumpStub(text, Ref{data, hello});
    notStub = b.Append(text, {0xFF, 0x15, 0, 0, 0, 0});
    image = b.Build();
  }
  uint32_t Data(uint32_t offset) const { return b.Address(Ref{data, offset}); }
  uint32_t Slot(int module, int function) const { return b.ImportSlotAddress(module, function); }
  int32_t TextOffset(uint32_t offset) const { return int32_t(b.FileOffset(Ref{text, offset})); }
};

// Import slots of 4 and 8 bytes: the function's name, or the module and the ordinal (bit 31 or
// bit 63 of the entry).
TEST(OperandLabel, ImportsOfEachKind) {
  const LabelImage f;
  const WideLabelImage w;
  const PeBuilder& b = w.b;
  struct Case {
    PeKind kind;
    uint64_t address;
    std::string label;
  };
  const Case cases[] = {
      {PeKind::Pe32, f.Slot(0, 0), " -> GetVersion"},
      {PeKind::Pe32, f.Slot(0, 1), " -> ExitProcess"},
      {PeKind::Pe32, f.Slot(0, 2), " -> " + kLongName.substr(0, 115)},
      {PeKind::Pe32, f.Slot(1, 0), " -> USER32.dll: ORD: 1A"},
      {PeKind::Pe32, f.Slot(1, 1), " -> MessageBoxA"},
      {PeKind::Pe32, f.Slot(2, 0), " -> FromIat"},  // OriginalFirstThunk 0: the table at FirstThunk
      {PeKind::Pe32, f.Slot(0, 0) + 1, "#"},        // one byte into a slot
      {PeKind::Pe32, f.Slot(0, 3), "#"},            // the terminating zero slot
      {PeKind::Pe32Plus, b.ImportSlotAddress64(0, 0), " -> ExitProcess"},
      {PeKind::Pe32Plus, b.ImportSlotAddress64(0, 1), " -> KERNEL32.dll: ORD: 1A"},
      {PeKind::Pe32Plus, b.ImportSlotAddress64(0, 2), " -> GetVersion"},
      {PeKind::Pe32Plus, b.ImportSlotAddress64(1, 0), " -> printf"},  // no lookup table
      // Half a slot on: the upper half of one entry and the lower half of the next are data.
      {PeKind::Pe32Plus, b.ImportSlotAddress64(0, 0) + 4, "#"},
      {PeKind::Pe32Plus, b.ImportSlotAddress64(0, 0) + 1, "#"},
      {PeKind::Pe32Plus, b.ImportSlotAddress64(0, 3), "#"},
      // The slot's RVA with the image base's low half only: no address of this image.
      {PeKind::Pe32Plus, uint32_t(b.ImportSlotAddress64(0, 0)), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Label(c.kind == PeKind::Pe32 ? f.image : w.image, c.address), c.label)
        << test::KindName(c.kind) << " " << std::hex << c.address;
  }
  EXPECT_EQ(Label(f.image, f.Slot(0, 2)).size(), 119u);
}

// Pointer chains of 4- and 8-byte pointers (at most four pieces of at least 8 digits), quoted
// texts and the data mark; no label outside the image. Every label fits a small buffer.
TEST(OperandLabel, DataPointersAndTextsOfEachKind) {
  const LabelImage f;
  const WideLabelImage w;
  const std::string hello = " -> \"Hello\"", hello64 = " -> \"Hello \\\"64\\\"\"";
  const uint64_t base64 = w.b.ImageBase64();
  struct Case {
    PeKind kind;
    uint64_t address;
    std::string label;
  };
  const Case cases[] = {
      {PeKind::Pe32, f.Data(f.hello), hello},
      {PeKind::Pe32, f.Data(f.hello + 1), " -> \"ello\""},
      {PeKind::Pe32, f.Data(f.quoted), " -> \"say \\\"hi\\\" \\\\ now\""},
      {PeKind::Pe32, f.Data(f.controls), " -> \"a\tb\nc\rd\xC4\xDF\""},
      {PeKind::Pe32, f.Data(f.pointer), " -> " + Hex(f.Data(f.hello)) + hello},
      {PeKind::Pe32, f.Data(f.chain), " -> " + Hex(f.Data(f.chain + 4)) + " -> " + Hex(f.Data(f.chain + 8)) +
                                          " -> " + Hex(f.Data(f.chain + 12)) + " -> " + Hex(f.Data(f.chain + 16))},
      {PeKind::Pe32, f.Data(f.chain + 8), " -> " + Hex(f.Data(f.chain + 12)) + " -> " +
                                              Hex(f.Data(f.chain + 16)) + " -> " + Hex(f.Data(f.hello)) + hello},
      {PeKind::Pe32, f.Data(f.shortText), "#"},
      {PeKind::Pe32, f.Data(f.binary), "#"},
      {PeKind::Pe32, f.Data(f.bigValue), "#"},     // top byte non-zero: never a pointer
      {PeKind::Pe32, f.b.ImageBase() + 0x10, ""},  // in the headers: in no section
      {PeKind::Pe32, 0x10, ""},
      {PeKind::Pe32, f.Data(f.longText), " -> \"" + std::string(113, 'x') + "\""},
      // An escaped character is added only when both its characters fit.
      {PeKind::Pe32, f.Data(f.escapeAtEnd), " -> \"" + std::string(112, 'a') + "\""},
      {PeKind::Pe32Plus, w.At(w.hello), hello64},
      {PeKind::Pe32Plus, w.At(w.pointer), " -> " + Hex(w.At(w.hello)) + hello64},
      {PeKind::Pe32Plus, w.At(w.chain), " -> " + Hex(w.At(w.chain + 8)) + " -> " + Hex(w.At(w.chain + 16)) +
                                            " -> " + Hex(w.At(w.chain + 24)) + " -> " + Hex(w.At(w.chain + 32))},
      {PeKind::Pe32Plus, w.At(w.binary), "#"},
      // 2^32 above the image base is no pointer; neither is a 32-bit address of a 64-bit image.
      {PeKind::Pe32Plus, w.At(w.farValue), "#"},
      {PeKind::Pe32Plus, w.At(w.smallValue), "#"},
      // A pointer to an import slot: the chain piece, then the slot's bytes (an RVA) are data.
      {PeKind::Pe32Plus, w.At(w.toSlot), " -> " + Hex(w.b.ImportSlotAddress64(0, 0))},
      // Outside the image: below the image base, 2^32 above it, in no section.
      {PeKind::Pe32Plus, base64 - 0x1000, ""},
      {PeKind::Pe32Plus, base64 + 0x100000000ull + w.b.SectionRva(w.data), ""},
      {PeKind::Pe32Plus, base64 + 0x7FFF0000ull, ""},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t>& image = c.kind == PeKind::Pe32 ? f.image : w.image;
    EXPECT_EQ(Label(image, c.address), c.label) << test::KindName(c.kind) << " " << std::hex << c.address;
    Label(image, c.address, 17);
  }
  EXPECT_EQ(Label(f.image, f.Data(f.longText)).size(), 119u);
  // The pieces have at least 8 digits: an image base of 0x400000 gives 8-digit pieces.
  const WideLabelImage low(0x400000);
  EXPECT_EQ(Label(low.image, low.At(low.pointer)), " -> " + Hex(low.At(low.hello)) + hello64);
  EXPECT_EQ(Hex(low.At(low.hello)).size(), 8u);
}

TEST(OperandLabel, SmallBuffers) {
  LabelImage f;
  EXPECT_EQ(Label(f.image, f.Slot(0, 0), 10), " -> GetVe");  // outSize - 5 name characters
  EXPECT_EQ(Label(f.image, f.Data(f.hello), 9), " -> \"He\"");
  EXPECT_EQ(Label(f.image, f.Slot(1, 0), 16), " -> US: ORD: 1A");
  EXPECT_EQ(Label(f.image, f.Slot(1, 0), 14), " -> : ORD: 1A");  // no room for the module name
  EXPECT_EQ(Label(f.image, f.Slot(1, 0), 12), " -> : ORD: ");   // then the label is cut
  char out[1] = {'x'};
  MakeOperandLabel(f.Slot(0, 0), out, 1, f.image.data(), uint32_t(f.image.size()));
  EXPECT_EQ(out[0], 0);
}

TEST(OperandLabel, EndOfFile) {
  LabelImage f;
  const int idata = f.b.ImportSectionIndex();
  const uint32_t end = f.b.SectionRva(idata) + f.b.SectionRawSize(idata);
  ASSERT_EQ(f.b.SectionFileOffset(idata) + f.b.SectionRawSize(idata), f.image.size());
  EXPECT_EQ(Label(f.image, f.b.ImageBase() + end - 4), "#");
  EXPECT_EQ(Label(f.image, f.b.ImageBase() + end - 3), "");
  EXPECT_EQ(Label(f.image, f.b.ImageBase() + end - 1), "");
  // Text running to the end of the file without a terminator.
  auto image = f.image;
  const uint32_t at = uint32_t(image.size()) - 6;
  test::PokeBytes(image, at, {'a', 'b', 'c', 'd', 'e', 'f'});
  EXPECT_EQ(Label(image, f.b.ImageBase() + end - 6), " -> \"abcdef\"");
}

TEST(OperandLabel, NoLabelsWithoutImportDirectory) {
  LabelImage f;
  const uint32_t hello = f.Data(f.hello);
  ASSERT_NE(Label(f.image, hello), "");
  auto noDirectory = f.image;
  Poke32(noDirectory, f.b.Lfanew() + 0x80, 0);
  EXPECT_EQ(Label(noDirectory, hello), "");
  EXPECT_EQ(Label(noDirectory, f.Data(f.binary)), "");
  auto outside = f.image;
  Poke32(outside, f.b.Lfanew() + 0x80, 0x7FFF0000);
  EXPECT_EQ(Label(outside, hello), "");
  auto notPe = f.image;
  notPe[f.b.Lfanew() + 1] = 'X';
  EXPECT_EQ(Label(notPe, hello), "");
  auto notMz = f.image;
  notMz[0] = 'Z';
  EXPECT_EQ(Label(notMz, f.Slot(0, 0)), "");
  // Below 512 bytes: nothing (the stand-alone lookup finds nothing).
  std::vector<uint8_t> small(f.image.begin(), f.image.begin() + 511);
  EXPECT_EQ(Label(small, f.Slot(0, 0)), "");
  // e_lfanew at most size - 120.
  auto nearEnd = f.image;
  const uint32_t nt = uint32_t(nearEnd.size()) - 119;
  Poke32(nearEnd, 0x3C, nt);
  nearEnd[nt] = 'P';
  nearEnd[nt + 1] = 'E';
  EXPECT_EQ(Label(nearEnd, hello), "");
}

// Jump stubs FF 25 of 32-bit code through an absolute slot address and of 64-bit code through a
// RIP-relative one (also behind REX.W): the slot's label with "=>".
TEST(BranchLabel, JumpStubsOfEachKind) {
  const LabelImage f;
  const WideLabelImage w;
  struct Case {
    PeKind kind;
    int32_t target;
    std::string label;
  };
  const Case cases[] = {
      {PeKind::Pe32, f.TextOffset(f.stubName), " => GetVersion"},
      {PeKind::Pe32, f.TextOffset(f.stubBinary), "#"},
      {PeKind::Pe32, f.TextOffset(f.stubHello), " => \"Hello\""},
      {PeKind::Pe32, f.TextOffset(f.notStub), ""},  // a file offset taken as an address: in no section
      {PeKind::Pe32, 0, ""},
      {PeKind::Pe32, -5, ""},
      {PeKind::Pe32Plus, w.Code(w.stubName), " => ExitProcess"},
      {PeKind::Pe32Plus, w.Code(w.stubOrdinal), " => KERNEL32.dll: ORD: 1A"},
      {PeKind::Pe32Plus, w.Code(w.stubHello), " => " + Hex(w.At(w.hello)) + " -> \"Hello \\\"64\\\"\""},
      {PeKind::Pe32Plus, w.Code(w.stubBinary), "#"},
      {PeKind::Pe32Plus, w.Code(w.stubRexW), " => GetVersion"},
      // Not a stub (FF 15), and targets that are no address of the image.
      {PeKind::Pe32Plus, w.Code(w.notStub), ""},
      {PeKind::Pe32Plus, 0, ""},
      {PeKind::Pe32Plus, int32_t(w.image.size()) - 1, ""},
      {PeKind::Pe32Plus, -1, ""},
  };
  for (const Case& c : cases) {
    const bool wide = c.kind == PeKind::Pe32Plus;
    EXPECT_EQ(BranchLabel(wide ? 64 : 32, wide ? w.image : f.image, c.target), c.label)
        << test::KindName(c.kind) << " " << c.target;
  }
  // A direct target that happens to be an address gets that address's label.
  EXPECT_EQ(BranchLabel(32, f.image, int32_t(f.Data(f.hello))), " -> \"Hello\"");
  // The 32-bit branch label reads FF 25 as an absolute address: nothing in a PE32+ image.
  EXPECT_EQ(BranchLabel(32, w.image, w.Code(w.stubName)), "");
  // FF 25 in the last two bytes: the operand beyond the file reads as zero.
  auto image = f.image;
  const int32_t last = int32_t(image.size()) - 2;
  image[last] = 0xFF;
  image[last + 1] = 0x25;
  EXPECT_EQ(BranchLabel(32, image, last), "");
  // FF as the last byte: the 25 would be past the end; no stub.
  EXPECT_EQ(BranchLabel(32, image, last + 1), "");
  EXPECT_EQ(BranchLabel(32, image, last + 2), "");
  // A 64-bit stub whose bytes lie outside every section's data has no memory address: its target
  // is labelled as an address, which it is not.
  auto wideImage = w.image;
  const uint32_t end = uint32_t(wideImage.size());
  test::PokeBytes(wideImage, end, {0xFF, 0x25, 0, 0, 0, 0});
  EXPECT_EQ(BranchLabel(64, wideImage, int32_t(end)), "");
}

// The decoder passes origin = image + origin offset with the size from there to the end of the
// file; only those bytes are read.
TEST(BranchLabel, StaysInsideTheDecodersWindow) {
  LabelImage f;
  const uint32_t origin = uint32_t(f.TextOffset(f.stubName));
  std::vector<uint8_t> tail(f.image.begin() + origin, f.image.end());
  char out[120];
  MakeBranchLabel(0, out, sizeof out, tail.data(), uint32_t(tail.size()));  // target 0: no stub test
  EXPECT_STREQ(out, "");
  MakeBranchLabel(int32_t(tail.size()) - 1, out, sizeof out, tail.data(), uint32_t(tail.size()));
  EXPECT_STREQ(out, "");
}

// The ordinal label of a module whose name does not fit, or whose Name RVA is in no section.
TEST(OperandLabel, OrdinalModuleNames) {
  PeBuilder b;
  b.AddSection(".text", kCode, {0xC3});
  b.AddImport(std::string(150, 'M') + ".dll", {Import::Ordinal(0xBEEF)});
  b.AddImport("B.dll", {Import::Ordinal(7)});
  auto image = b.Build();
  const std::string suffix = ": ORD: BEEF";
  const std::string label = Label(image, b.ImportSlotAddress(0, 0));
  EXPECT_EQ(label, " -> " + std::string(119 - 4 - suffix.size(), 'M') + suffix);
  Poke32(image, b.ImportDescriptorOffset(1) + 12, 0x7FFF0000);
  EXPECT_EQ(Label(image, b.ImportSlotAddress(1, 0)), " -> ?: ORD: 7");
}

// Structures that run past the end of the file: names are cut there, descriptors and lookup
// tables beyond it read as zero.
TEST(OperandLabel, StructuresPastTheEndOfTheFile) {
  PeBuilder b;
  b.AddSection(".text", kCode, {0xC3});
  b.AddImport("KERNEL32.dll", {Import::Name("GetVersion")});
  b.AddImport("LASTMODULE", {Import::Ordinal(3)});
  auto image = b.Build();
  // Module name without terminator at the end of the file.
  std::vector<uint8_t> cut(image.begin(), image.begin() + b.ImportModuleNameOffset(1) + 4);
  EXPECT_EQ(Label(cut, b.ImportSlotAddress(1, 0)), " -> LAST: ORD: 3");
  EXPECT_EQ(Label(cut, b.ImportSlotAddress(0, 0)), " -> GetVersion");
  // Function name cut by the end of the file (the name sits before the module names).
  std::vector<uint8_t> cutName(image.begin(), image.begin() + b.ImportHintNameOffset(0, 0) + 2 + 6);
  EXPECT_EQ(Label(cutName, b.ImportSlotAddress(0, 0)), " -> GetVer");
  // File ending inside the descriptor list: the second descriptor reads Name 0 and ends the walk.
  std::vector<uint8_t> cutDescriptors(image.begin(), image.begin() + b.ImportDescriptorOffset(1) + 12);
  EXPECT_EQ(Label(cutDescriptors, b.ImportSlotAddress(1, 0)), "");
  // A lookup table whose file offset lies past the end of the file (inside the section data that
  // the header claims): its entries read as zero, so the slot is not an import.
  auto farTable = image;
  const int idata = b.ImportSectionIndex();
  Poke32(farTable, b.SectionHeaderOffset(idata) + 0x10, 0x100000);
  ASSERT_EQ(Label(farTable, b.ImportSlotAddress(0, 0)), " -> GetVersion");
  Poke32(farTable, b.ImportDescriptorOffset(0), b.SectionRva(idata) + 0x80000);
  EXPECT_EQ(Label(farTable, b.ImportSlotAddress(0, 0)), "#");
}

// The walk's order rules: the first matching descriptor wins, descriptors whose lookup table is
// not found are skipped, and a name entry in no section passes on to the next descriptor.
TEST(OperandLabel, DescriptorOrder) {
  PeBuilder b;
  b.AddSection(".text", kCode, {0xC3});
  b.AddImport("A.dll", {Import::Name("FirstA"), Import::Name("SecondA")});
  b.AddImport("B.dll", {Import::Name("FirstB"), Import::Name("SecondB")});
  auto image = b.Build();
  const uint32_t d0 = b.ImportDescriptorOffset(0), d1 = b.ImportDescriptorOffset(1);
  const uint32_t slotA = b.ImportSlotRva(0, 0);
  auto duplicated = image;
  Poke32(duplicated, d1 + 16, slotA);  // both descriptors claim the same IAT
  EXPECT_EQ(Label(duplicated, b.ImageBase() + slotA), " -> FirstA");
  auto overlapping = image;
  Poke32(overlapping, d1 + 16, slotA + 4);  // B's slot 0 is A's slot 1
  EXPECT_EQ(Label(overlapping, b.ImageBase() + slotA + 4), " -> SecondA");
  EXPECT_EQ(Label(overlapping, b.ImageBase() + slotA + 8), " -> SecondB");
  auto skipped = duplicated;
  Poke32(skipped, d0, 0x7FFF0000);  // A's lookup table is in no section
  EXPECT_EQ(Label(skipped, b.ImageBase() + slotA), " -> FirstB");
  auto badName = duplicated;
  Poke32(badName, b.ImportLookupTableOffset(0), 0x7FFF0000);  // A's name entry is in no section
  EXPECT_EQ(Label(badName, b.ImageBase() + slotA), " -> FirstB");
  auto noIat = duplicated;
  Poke32(noIat, d0 + 16, 0x7FFF0000);  // A's FirstThunk in no section: skipped
  EXPECT_EQ(Label(noIat, b.ImageBase() + slotA), " -> FirstB");
  // A name RVA of 0 ends the list: B is never reached.
  auto ended = duplicated;
  Poke32(ended, d0 + 12, 0);
  EXPECT_EQ(Label(ended, b.ImageBase() + slotA), "#");
}

// The descriptor walk and the lookup-table walk end at the end of the import directory's section
// data (PointerToRawData + SizeOfRawData).
TEST(OperandLabel, SectionDataLimit) {
  PeBuilder b;
  b.AddSection(".text", kCode, {0xC3});
  b.AddImport("A.dll", {Import::Name("FuncA")});
  b.AddImport("B.dll", {Import::Name("FuncB")});
  b.SetImportDescriptorsLast();
  auto image = b.Build();
  const int idata = b.ImportSectionIndex();
  const uint32_t start = b.SectionFileOffset(idata);
  const uint32_t rawField = b.SectionHeaderOffset(idata) + 0x10;
  const uint32_t slotB = b.ImportSlotAddress(1, 0);
  ASSERT_EQ(Label(image, slotB), " -> FuncB");
  Poke32(image, rawField, b.ImportDescriptorOffset(1) - start + 20);  // descriptor B fits exactly
  EXPECT_EQ(Label(image, slotB), " -> FuncB");
  Poke32(image, rawField, b.ImportDescriptorOffset(1) - start + 19);  // its last byte is cut
  EXPECT_EQ(Label(image, slotB), "#");
  EXPECT_EQ(Label(image, b.ImportSlotAddress(0, 0)), " -> FuncA");
  // Lookup entries must lie wholly before the limit (ordinals from the IAT: no name lookups).
  PeBuilder c;
  c.AddSection(".text", kCode, {0xC3});
  c.AddImport("A.dll", {Import::Ordinal(1), Import::Ordinal(2)}, false);
  auto image2 = c.Build();
  const int id2 = c.ImportSectionIndex();
  const uint32_t rawField2 = c.SectionHeaderOffset(id2) + 0x10;
  const uint32_t table = c.ImportLookupTableOffset(0) - c.SectionFileOffset(id2);
  Poke32(image2, rawField2, table + 8);  // the module name is past the limit: "?"
  EXPECT_EQ(Label(image2, c.ImportSlotAddress(0, 0)), " -> ?: ORD: 1");
  EXPECT_EQ(Label(image2, c.ImportSlotAddress(0, 1)), " -> ?: ORD: 2");
  Poke32(image2, rawField2, table + 7);
  EXPECT_EQ(Label(image2, c.ImportSlotAddress(0, 0)), " -> ?: ORD: 1");
  EXPECT_EQ(Label(image2, c.ImportSlotAddress(0, 1)), "#");
}

TEST(OperandLabel, TextBytes) {
  std::string text;
  for (int b = 0; b < 256; ++b) {
    if (IsTextByte(uint8_t(b))) text.push_back(char(b));
  }
  std::string expected = "\t\n\r";
  for (int b = 0x20; b <= 0x7E; ++b) expected.push_back(char(b));
  expected += "\xC4\xD6\xDC\xDF\xE4\xF6\xFC";
  EXPECT_EQ(text, expected);
}

TEST(LabelIndex, UsedOnlyForItsImage) {
  LabelImage f;
  LabelIndex index(f.image.data(), uint32_t(f.image.size()));
  char out[120];
  MakeOperandLabel(f.Slot(0, 0), out, sizeof out, f.image.data(), uint32_t(f.image.size()), &index);
  EXPECT_STREQ(out, " -> GetVersion");
  // Another image (a copy with a changed name) is walked, not answered from the index.
  auto other = f.image;
  other[f.b.ImportHintNameOffset(0, 0) + 2] = 'S';
  MakeOperandLabel(f.Slot(0, 0), out, sizeof out, other.data(), uint32_t(other.size()), &index);
  EXPECT_STREQ(out, " -> SetVersion");
  // The same data with a smaller size is another image too.
  MakeOperandLabel(f.Slot(0, 0), out, sizeof out, f.image.data(), 100, &index);
  EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace x86dasm
