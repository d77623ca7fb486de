// Operand and address labels: imports, pointer chains, quoted text, the data mark and jump stubs,
// in PE32 images and, where they work alike, in PE32+ images in one table; then what is PE32+
// alone (lookup entries of 64 bits, stubs across sections, PE32 images in 64-bit code, memory
// addresses of positions, the label sources of each mode). The label index agrees with the walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "pe/labels.h"
#include "pe/location.h"
#include "pe/pe.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::Import;
using test::kCode;
using test::kData;
using test::PeBuilder;
using test::PeKind;
using test::Poke32;
using test::Ref;

constexpr uint64_t kBase = 0x140000000ull;

ImageView View(const std::vector<uint8_t>& bytes) { return {bytes.data(), uint32_t(bytes.size())}; }

// The label of an address by the walk: the operand label of a PE32 image's 32-bit addresses,
// the address label of a PE32+ image (which has no operand labels). It fits its buffer, and the
// index gives the same; in a PE32 image the operand and the address label of a 32-bit address
// are the same.
std::string Label(const std::vector<uint8_t>& image, uint64_t address,
                         int32_t outSize = kLabelCapacity) {
  const uint32_t size = uint32_t(image.size());
  const LabelIndex index(image.data(), size);
  std::vector<char> out(size_t(outSize) + 8, '\x7F');
  auto text = [&](auto make) {
    make(out.data());
    return std::string(out.data());
  };
  const std::string walk =
      text([&](char* o) { MakeAddressLabelWalk(address, o, outSize, image.data(), size); });
  EXPECT_LT(walk.size(), size_t(outSize));
  EXPECT_EQ(text([&](char* o) { index.MakeAddressLabel(address, o, outSize); }), walk)
      << std::hex << address;
  if (address <= UINT32_MAX) {
    const std::string operand = text(
        [&](char* o) { MakeOperandLabelWalk(uint32_t(address), o, outSize, image.data(), size); });
    EXPECT_EQ(text([&](char* o) { index.MakeOperandLabel(uint32_t(address), o, outSize); }), operand)
        << std::hex << address;
    EXPECT_EQ(operand, IsPe32Plus({image.data(), size}) ? "" : walk) << std::hex << address;
  }
  return walk;
}

// The branch label of a target in code of a mode (32: MakeBranchLabel, 64: MakeBranchLabel64),
// with and without the index; both agree.
std::string BranchLabel(int mode, const std::vector<uint8_t>& image, int32_t target) {
  const uint32_t size = uint32_t(image.size());
  const LabelIndex index(image.data(), size);
  const auto make = mode == 64 ? MakeBranchLabel64 : MakeBranchLabel;
  char walk[kLabelCapacity], indexed[kLabelCapacity];
  make(target, walk, sizeof walk, image.data(), size, nullptr);
  make(target, indexed, sizeof indexed, image.data(), size, &index);
  EXPECT_STREQ(indexed, walk) << target;
  return walk;
}

// An address as the pieces of a pointer chain show it: at least 8 digits.
std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%.8llX", static_cast<unsigned long long>(v));
  return buf;
}

// Five pointers of the image's kind: four to the next one, the last to target. Returns the
// offset of the first.
uint32_t AppendPointerChain(PeBuilder& b, int section, Ref target) {
  const uint32_t chain = b.Append(section, {});
  for (uint32_t i = 1; i < 5; ++i) b.AppendPointerOf(section, Ref{section, chain + b.PointerSize() * i});
  b.AppendPointerOf(section, target);
  return chain;
}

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
    chain = AppendPointerChain(b, data, Ref{data, hello});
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

// A PE32+ image with imports through 8-byte slots, 8-byte pointers, texts and 64-bit jump stubs.
struct WideLabelImage {
  PeBuilder b;
  std::vector<uint8_t> image;
  int text = 0, data = 0;
  uint32_t hello = 0, pointer = 0, chain = 0, binary = 0, farValue = 0, smallValue = 0, toSlot = 0;
  uint32_t stubName = 0, stubOrdinal = 0, stubHello = 0, stubBinary = 0, stubRexW = 0, notStub = 0;

  explicit WideLabelImage(uint64_t base = kBase) {
    b.SetPe32Plus(base);
    text = b.AddSection(".text", kCode);
    data = b.AddSection(".data", kData);
    hello = b.AppendString(data, "Hello \"64\"");
    b.PadTo(data, 0x20);
    pointer = b.AppendPointerOf(data, Ref{data, hello});
    chain = AppendPointerChain(b, data, Ref{data, hello});
    binary = b.Append(data, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    // ImageBase + 2^32 + hello's RVA: its low half designates hello, the whole value nothing.
    farValue = b.Append64(data, 0);
    // A 32-bit address of hello, as a PE32 image would hold it, followed by zeros.
    smallValue = b.Append64(data, 0);
    toSlot = b.AppendAddress64Of(data, PeBuilder::ImportSlotRef(0, 0));
    b.PadTo(data, 0x100);

    b.AddImport("KERNEL32.dll", {Import::Name("ExitProcess"), Import::Ordinal(0x1A),
                                 Import::Name("GetVersion")});
    b.AddImport("msvcrt.dll", {Import::Name("printf")}, /*withLookupTable=*/false);

    // Jump stubs: FF 25 disp32, RIP-relative to the next instruction.
    b.Append(text, {0x90});
    stubName = b.AppendJumpStub(text, PeBuilder::ImportSlotRef(0, 0));
    stubOrdinal = b.AppendJumpStub(text, PeBuilder::ImportSlotRef(0, 1));
    stubHello = b.AppendJumpStub(text, Ref{data, pointer});
    stubBinary = b.AppendJumpStub(text, Ref{data, binary});
    // The same stub behind REX.W, as some linkers emit it.
    stubRexW = b.Append(text, {0x48});
    b.AppendJumpStub(text, PeBuilder::ImportSlotRef(0, 2));
    notStub = b.Append(text, {0xFF, 0x15});
    b.AppendRipDisplacement(text, PeBuilder::ImportSlotRef(0, 0));
    b.Append(text, {0xC3});
    image = b.Build();
    const uint64_t helloAddress = b.Address64(Ref{data, hello});
    Poke32(image, b.FileOffset(Ref{data, farValue}), uint32_t(helloAddress));
    Poke32(image, b.FileOffset(Ref{data, farValue}) + 4, uint32_t((helloAddress >> 32) + 1));
    Poke32(image, b.FileOffset(Ref{data, smallValue}), uint32_t(helloAddress));
  }
  uint64_t At(uint32_t dataOffset) const { return b.Address64(Ref{data, dataOffset}); }
  int32_t Code(uint32_t textOffset) const { return int32_t(b.FileOffset(Ref{text, textOffset})); }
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

// --- PE32+ images ---

TEST(WideLabels, EntriesThatNameNoFunction) {
  WideLabelImage w;
  auto image = w.image;
  const uint32_t lookup = w.b.ImportLookupTableOffset(0);
  // The upper half of a name entry is not zero (and bit 63 is clear): no hint/name RVA. The
  // 32-bit ordinal flag (bit 31) in a 64-bit entry is part of a name RVA, which lies in no
  // section.
  Poke32(image, lookup + 4, 0x00000001);
  Poke32(image, lookup + 16, 0x80000000u | w.b.ImportSlotRva(0, 0));
  const uint64_t slot0 = w.b.ImportSlotAddress64(0, 0), slot2 = w.b.ImportSlotAddress64(0, 2);
  EXPECT_NE(Label(image, slot0).rfind(" -> ", 0), 0u) << Label(image, slot0);
  EXPECT_NE(Label(image, slot2), " -> GetVersion");
  EXPECT_EQ(Label(image, w.b.ImportSlotAddress64(0, 1)), " -> KERNEL32.dll: ORD: 1A");
}

TEST(WideLabels, NoImportDirectoryNoLabels) {
  PeBuilder b;
  b.SetPe32Plus();
  b.AddSection(".text", kCode, {0xC3});
  const int data = b.AddSection(".data", kData);
  const uint32_t hello = b.AppendString(data, "Hello");
  const auto image = b.Build();
  EXPECT_EQ(Label(image, b.Address64(Ref{data, hello})), "");
}

TEST(WideLabels, JumpStubsAcrossSections) {
  // The stub's memory address comes from its section, not from file-offset arithmetic: the code
  // section lies at a file offset far from its RVA.
  PeBuilder b;
  b.SetPe32Plus();
  test::SectionSpec code;
  code.name = ".text";
  code.characteristics = kCode;
  code.virtualAddress = 0x5000;
  const int text = b.AddSection(code);
  const uint32_t stub = b.Append(text, {0xFF, 0x25});
  b.AppendRipDisplacement(text, PeBuilder::ImportSlotRef(0, 2));
  b.AddImport("USER32.dll", {Import::Name("A"), Import::Name("B"), Import::Name("MessageBoxW")});
  const auto image = b.Build();
  ASSERT_NE(b.SectionRva(text), b.SectionFileOffset(text));
  EXPECT_EQ(BranchLabel(64, image, int32_t(b.FileOffset(Ref{text, stub}))), " => MessageBoxW");
}

TEST(WideLabels, ThirtyTwoBitImagesGiveTheirOperandLabels) {
  // A PE32 image's code shown as 64-bit code: addresses of 32 bits get the 32-bit labels.
  PeBuilder b;
  const int text = b.AddSection(".text", kCode);
  const int data = b.AddSection(".data", kData);
  const uint32_t hello = b.AppendString(data, "Hello");
  const uint32_t stub = b.Append(text, {0xFF, 0x25});
  b.AppendRipDisplacement(text, PeBuilder::ImportSlotRef(0, 0));
  b.AddImport("KERNEL32.dll", {Import::Name("GetVersion")});
  const auto image = b.Build();
  char out[kLabelCapacity];
  for (uint64_t address : {uint64_t(b.ImportSlotAddress(0, 0)), uint64_t(b.Address(Ref{data, hello})),
                           uint64_t(b.ImageBase())}) {
    MakeOperandLabelWalk(uint32_t(address), out, sizeof out, image.data(), uint32_t(image.size()));
    EXPECT_EQ(Label(image, address), out);
  }
  EXPECT_EQ(Label(image, b.ImportSlotAddress(0, 0)), " -> GetVersion");
  EXPECT_EQ(Label(image, 0x100000000ull + b.ImportSlotAddress(0, 0)), "");
  EXPECT_EQ(BranchLabel(64, image, int32_t(b.FileOffset(Ref{text, stub}))), " => GetVersion");
}

TEST(WideLabels, MemoryAddressesOfPositions) {
  WideLabelImage w;
  const ImageView v = View(w.image);
  LabelIndex index(w.image.data(), uint32_t(w.image.size()));
  uint64_t address = 0;
  ASSERT_TRUE(index.MemoryAddress(uint32_t(w.Code(w.stubName)), &address));
  EXPECT_EQ(address, w.b.Address64(Ref{w.text, w.stubName}));
  ASSERT_TRUE(FileOffsetMemoryAddress(v, uint32_t(w.Code(w.stubName)), &address));
  EXPECT_EQ(address, w.b.Address64(Ref{w.text, w.stubName}));
  // The headers and what lies past the sections have none.
  EXPECT_FALSE(index.MemoryAddress(0, &address));
  EXPECT_FALSE(index.MemoryAddress(uint32_t(w.image.size()), &address));
  EXPECT_FALSE(FileOffsetMemoryAddress(v, 0, &address));
  // An index for a DOS program's load module gives none: its positions are no file offsets.
  LabelIndex module(w.image.data(), uint32_t(w.image.size()), false);
  EXPECT_FALSE(module.MemoryAddress(uint32_t(w.Code(w.stubName)), &address));

  // A PE32 image's addresses wrap at 2^32.
  PeBuilder b;
  b.SetImageBase(0xFFFFF000u);
  const int text = b.AddSection(".text", kCode, std::vector<uint8_t>(0x20, 0x90));
  const auto image = b.Build();
  ASSERT_TRUE(FileOffsetMemoryAddress(View(image), b.SectionFileOffset(text) + 0x10, &address));
  EXPECT_EQ(address, uint32_t(0xFFFFF000u + b.SectionRva(text) + 0x10));
}

TEST(WideLabels, LabelSourceOfEachMode) {
  WideLabelImage w;
  LabelIndex index(w.image.data(), uint32_t(w.image.size()));
  const uint8_t* image = w.image.data();
  const uint32_t size = uint32_t(w.image.size());
  char out[kLabelCapacity];
  for (const LabelIndex* labels : {static_cast<const LabelIndex*>(&index), static_cast<const LabelIndex*>(nullptr)}) {
    const LabelSource wide = PeLabels(labels, 64);
    ASSERT_TRUE(wide.operandLabel && wide.branchLabel && wide.addressLabel && wide.memoryAddress);
    wide.addressLabel(wide.context, w.b.ImportSlotAddress64(0, 0), out, sizeof out, image, size);
    EXPECT_STREQ(out, " -> ExitProcess");
    wide.branchLabel(wide.context, uint32_t(w.Code(w.stubName)), out, sizeof out, image, size);
    EXPECT_STREQ(out, " => ExitProcess");
    // The 32-bit source reads the stub as an absolute jump.
    const LabelSource narrow = PeLabels(labels, 32);
    narrow.branchLabel(narrow.context, uint32_t(w.Code(w.stubName)), out, sizeof out, image, size);
    EXPECT_STREQ(out, "");
    narrow.operandLabel(narrow.context, uint32_t(w.b.ImportSlotAddress64(0, 0)), out, sizeof out,
                        image, size);
    EXPECT_STREQ(out, "");
  }
  // Memory addresses come from the index.
  uint64_t address = 0;
  const LabelSource withIndex = PeLabels(&index, 64);
  EXPECT_TRUE(withIndex.memoryAddress(withIndex.context, uint32_t(w.Code(w.stubName)), &address));
  EXPECT_EQ(address, w.b.Address64(Ref{w.text, w.stubName}));
  const LabelSource without = PeLabels(nullptr, 64);
  EXPECT_FALSE(without.memoryAddress(without.context, uint32_t(w.Code(w.stubName)), &address));
}

// Random PE32+ images and damaged variants: the index gives the walk's labels for 64-bit
// addresses, and the memory address of every position that LocateFileOffset gives.
TEST(WideLabels, IndexMatchesWalk) {
  std::mt19937 rng(64);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  int imports = 0;
  for (int round = 0; round < 60; ++round) {
    PeBuilder b;
    b.SetPe32Plus(pick(3) == 0 ? 0x400000 : kBase);
    b.AddSection(".text", kCode, {0x90, 0xC3});
    const int data = b.AddSection(".data", kData);
    const uint32_t hello = b.AppendString(data, "Hello text");
    for (int i = 0; i < 8; ++i) {
      switch (pick(4)) {
        case 0: b.AppendAddress64Of(data, Ref{data, hello}); break;
        case 1: b.AppendAddress64Of(data, Ref{data, 8 * pick(8)}); break;
        case 2: b.AppendAddress64Of(data, PeBuilder::ImportSlotRef(0, 0)); break;
        default: b.Append64(data, uint64_t(rng()) << 32 | rng()); break;
      }
    }
    const int modules = 1 + int(pick(4));
    for (int m = 0; m < modules; ++m) {
      std::vector<Import> functions;
      for (int f = 0, n = 1 + int(pick(6)); f < n; ++f)
        functions.push_back(pick(4) == 0 ? Import::Ordinal(uint16_t(rng()))
                                         : Import::Name("F" + std::to_string(m) + "_" + std::to_string(f)));
      b.AddImport("M" + std::to_string(m) + ".dll", functions, pick(3) != 0);
    }
    if (pick(3) == 0) b.SetImportSection(data);
    auto image = b.Build();
    if (round % 2 == 1) {
      // Damage the import structures or the section table.
      const uint32_t d = b.ImportDescriptorOffset(int(pick(uint32_t(modules))));
      const uint32_t slot = b.ImportSlotRva(0, 0);
      const uint32_t values[] = {0, slot, slot + 8, slot + 4, 0x7FFF0000, uint32_t(rng())};
      const uint32_t value = values[pick(std::size(values))];
      switch (pick(5)) {
        case 0: Poke32(image, d + 0, value); break;
        case 1: Poke32(image, d + 16, value); break;
        case 2: Poke32(image, b.ImportLookupTableOffset(0) + 4 * pick(6), value); break;
        case 3: Poke32(image, b.SectionHeaderOffset(b.ImportSectionIndex()) + 0x10, pick(0x300)); break;
        default: image.resize(b.SectionFileOffset(b.ImportSectionIndex()) + pick(0x200)); break;
      }
    }
    const ImageView v = View(image);
    LabelIndex index(image.data(), v.size);
    const uint64_t base = b.ImageBase64();
    std::vector<uint64_t> addresses;
    for (int s = 0; s < b.SectionCount(); ++s)
      for (uint32_t k = 0; k < 0x140; ++k) addresses.push_back(base + b.SectionRva(s) - 8 + k);
    for (int m = 0; m < modules; ++m)
      for (uint32_t k = 0; k < 0x40; ++k) addresses.push_back(base + b.ImportSlotRva(m, 0) - 8 + k);
    for (int i = 0; i < 100; ++i) addresses.push_back(uint64_t(rng()) << 32 | rng());
    for (uint64_t address : addresses) {
      for (int32_t outSize : {120, 17}) {
        char walk[120], indexed[120];
        MakeAddressLabelWalk(address, walk, outSize, image.data(), v.size);
        index.MakeAddressLabel(address, indexed, outSize);
        ASSERT_STREQ(indexed, walk) << "round " << round << " address " << std::hex << address;
        if (outSize == 120 && std::strncmp(walk, " -> ", 4) == 0 && walk[4] >= 'A' && walk[4] <= 'Z') ++imports;
      }
    }
    for (uint32_t offset = 0; offset < v.size + 8; ++offset) {
      uint64_t walk = 0, indexed = 0;
      const bool found = FileOffsetMemoryAddress(v, offset, &walk);
      ASSERT_EQ(index.MemoryAddress(offset, &indexed), found) << round << " " << offset;
      if (found) {
        ASSERT_EQ(indexed, walk) << round << " " << offset;
      }
    }
  }
  EXPECT_GT(imports, 100);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The hostile files: index and walk agree on the 64-bit labels and on memory addresses.
TEST(WideLabels, CorpusFiles) {
  const std::filesystem::path dir = X86DASM_CORPUS_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "no corpus at " << dir;
  std::mt19937 rng(641);
  int wide = 0, labelled = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const auto image = ReadFile(entry.path());
    const ImageView v = View(image);
    LabelIndex index(image.data(), v.size);
    const std::string name = entry.path().filename().string();
    std::vector<uint64_t> addresses;
    const uint64_t base = PeImageBase(v);
    const SectionTable table = SectionTable::Read(v, false);
    if (IsPe32Plus(v)) {
      ++wide;
      for (size_t s = 0; s < table.Entries().size() && s < 16; ++s)
        for (uint32_t k = 0; k < 0x200; k += 2) addresses.push_back(base + table.Entries()[s].virtualAddress + k);
    }
    // A few for the other files (the 32-bit labels' own tests cover them); the walk is slow over
    // tens of thousands of descriptors.
    for (int i = 0; i < (IsPe32Plus(v) ? 20 : 2); ++i) addresses.push_back(base + rng() % 0x10000);
    for (uint64_t address : addresses) {
      char walk[120], indexed[120];
      MakeAddressLabelWalk(address, walk, sizeof walk, image.data(), v.size);
      index.MakeAddressLabel(address, indexed, sizeof indexed);
      ASSERT_STREQ(indexed, walk) << name << " " << std::hex << address;
      if (walk[0] != 0) ++labelled;
    }
    for (uint32_t k = 0; k < 64; ++k) {
      const uint32_t offset = k < 32 ? k * 0x40 : uint32_t(rng() % (v.size + 1));
      uint64_t a = 0, b = 0;
      const bool found = FileOffsetMemoryAddress(v, offset, &a);
      ASSERT_EQ(index.MemoryAddress(offset, &b), found) << name << " " << offset;
      if (found) {
        ASSERT_EQ(a, b) << name << " " << offset;
      }
    }
  }
  EXPECT_GT(wide, 5);
  EXPECT_GT(labelled, 100);
}

}  // namespace
}  // namespace x86dasm
