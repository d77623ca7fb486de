// Labels of 64-bit addresses in PE32+ images (those that work as in PE32 images are in
// labels_test.cpp): lookup entries that name no function, stubs across sections, PE32 images in
// 64-bit code, the memory addresses of positions and the label sources of each mode; the label
// index agrees with the walk.
#include <gtest/gtest.h>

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
#include "tests/pe/label_images.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::BranchLabel;
using test::Import;
using test::kCode;
using test::kData;
using test::Label;
using test::PeBuilder;
using test::Poke32;
using test::Ref;
using test::WideLabelImage;

constexpr uint64_t kBase = 0x140000000ull;

ImageView View(const std::vector<uint8_t>& bytes) { return {bytes.data(), uint32_t(bytes.size())}; }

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
