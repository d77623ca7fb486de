// PE32+ images, .NET assemblies and tables whose names are read item by item from the image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pe/exports.h"
#include "pe/goto.h"
#include "pe/image_props.h"
#include "pe/imports.h"
#include "pe/labels.h"
#include "pe/pe.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::Import;
using test::kCode;
using test::kData;
using test::PeBuilder;
using test::Poke32;
using test::Ref;

ImageView View(const std::vector<uint8_t>& bytes) { return {bytes.data(), uint32_t(bytes.size())}; }

std::vector<std::string> Functions(ImageView v, const ImportDirectory& dir, uint32_t module) {
  std::vector<std::string> names;
  const ImportFunctionTable t = ReadImportFunctionTable(v, dir, module);
  for (uint32_t i = 0; i < t.count; ++i) names.push_back(ListNameText(v, ImportFunctionName(v, t, i)));
  return names;
}

// A PE32+ image with imports by name and ordinal, exports and a code section.
struct WideImage {
  PeBuilder b;
  std::vector<uint8_t> image;
  int text = 0;
  explicit WideImage(uint64_t imageBase = 0x140000000ull) {
    b.SetPe32Plus(imageBase);
    text = b.AddSection(".text", kCode, std::vector<uint8_t>(0x40, 0x90));
    b.AddSection(".data", kData, {1, 2, 3});
    b.SetEntryPoint(Ref{text, 0x10});
    b.AddImport("KERNEL32.dll", {Import::Name("ExitProcess"), Import::Ordinal(0x1A),
                                 Import::Name("GetVersion")});
    b.AddImport("msvcrt.dll", {Import::Name("printf")}, /*withLookupTable=*/false);
    b.AddExport("first", Ref{text, 0x20});
    b.AddExport("second", Ref{text, 0x30});
    image = b.Build();
  }
};

TEST(WideImage, HeaderAndSections) {
  WideImage w;
  const ImageView v = View(w.image);
  EXPECT_TRUE(IsPe32Plus(v));
  EXPECT_EQ(ClassifyImage(v), ImageKind::PeImage);
  EXPECT_EQ(PeImageBase(v), 0x140000000ull);
  const PeHeaderFields f = ReadPeHeaderFields(v);
  EXPECT_TRUE(f.pe32Plus);
  EXPECT_EQ(f.numberOfRvaAndSizes, 16u);
  EXPECT_EQ(f.importDirectoryRva, w.b.ImportDirectoryRva());
  EXPECT_EQ(f.exportDirectoryRva, w.b.ExportDirectoryRva());
  EXPECT_EQ(SectionTableOffset(v), int64_t(w.b.SectionTableOffset()));

  const ImageProps p = ReadImageProps(v);
  ASSERT_TRUE(p.valid);
  EXPECT_TRUE(p.pe32Plus);
  EXPECT_FALSE(p.dotNet);
  EXPECT_EQ(p.imageBase, "140000000");
  EXPECT_EQ(p.entryPoint, "1010");
  EXPECT_EQ(p.numberOfRvaAndSizes, "10");
  ASSERT_EQ(p.sections.size(), 4u);
  EXPECT_EQ(p.sections[0].name, ".text");
  EXPECT_EQ(p.sections[2].name, ".idata");
  const SectionDetails d = ReadSectionDetails(v, p.sections[0].headerOffset);
  EXPECT_EQ(d.fileOffset, "400");
  EXPECT_EQ(RvaToFileOffset(w.b.SectionRva(w.text) + 0x10, v), w.b.SectionFileOffset(w.text) + 0x10);
}

TEST(WideImage, ImageBaseTexts) {
  // The image base shows all its digits; one below 2^32 shows as a PE32 image's does.
  const struct {
    uint64_t base;
    const char* text;
  } cases[] = {{0x140000000ull, "140000000"},
               {0x400000ull, "400000"},
               {0xFFFFFFFFFFFF0000ull, "FFFFFFFFFFFF0000"},
               {0x100000001ull, "100000001"}};
  for (const auto& c : cases) {
    WideImage w(c.base);
    EXPECT_EQ(ReadImageProps(View(w.image)).imageBase, c.text);
  }
}

TEST(WideImage, ImportsOfSixtyFourBits) {
  WideImage w;
  const ImageView v = View(w.image);
  const ImportDirectory dir = ReadImportDirectory(v);
  ASSERT_EQ(dir.status, DirectoryStatus::Ok);
  EXPECT_TRUE(dir.pe32Plus);
  ASSERT_EQ(dir.moduleCount, 2u);
  EXPECT_EQ(ListNameText(v, ImportModuleName(v, dir, 0)), "KERNEL32.dll");
  EXPECT_EQ(ListNameText(v, ImportModuleName(v, dir, 1)), "msvcrt.dll");
  EXPECT_EQ(Functions(v, dir, 0), (std::vector<std::string>{"ExitProcess", "OZ: 001A", "GetVersion"}));
  EXPECT_EQ(Functions(v, dir, 1), (std::vector<std::string>{"printf"}));
  // The copying readers give the same.
  EXPECT_EQ(ReadImportFunctions(v, dir.directory, 0), Functions(v, dir, 0));

  // An entry whose high half holds more than the ordinal flag names no RVA; a low half of
  // 0x80xxxxxx is a name RVA in a 64-bit entry, not an ordinal.
  auto image = w.image;
  const uint32_t lookup = w.b.ImportLookupTableOffset(0);
  Poke32(image, lookup + 4, 0x00000001);
  Poke32(image, lookup + 16, 0x80000005);
  EXPECT_EQ(Functions(View(image), dir, 0),
            (std::vector<std::string>{"<Address error!>", "OZ: 001A", "<Address error!>"}));
}

TEST(WideImage, ExportsAndGoto) {
  WideImage w;
  const ImageView v = View(w.image);
  const ExportList e = ReadExports(v);
  ASSERT_EQ(e.items.size(), 2u);
  EXPECT_EQ(e.items[1].name, "second");
  EXPECT_EQ(e.items[1].fileOffset, w.b.SectionFileOffset(w.text) + 0x30);

  // Goto's reading of the image (its translations are in dialogs_test.cpp) and of the texts.
  const GotoSetup g = ReadGotoSetup(v);
  ASSERT_TRUE(g.isPe && g.pe32Plus);
  EXPECT_EQ(g.imageBase, 0x140000000ull);
  EXPECT_EQ(ParseGotoNumber64("0x140001010"), 0x140001010ull);
  EXPECT_EQ(ParseGotoNumber64("FFFFFFFFFFFFFFFFF"), UINT64_MAX);
  EXPECT_EQ(ParseGotoNumber64("-1"), UINT64_MAX);
  EXPECT_EQ(ParseGotoNumber("140001010"), 0xFFFFFFFFu);
  EXPECT_EQ(ParseGotoNumber("-1"), 0xFFFFFFFFu);
  // The dialog's text: 64 bits only for a PE32+ image's memory address.
  EXPECT_EQ(ParseGotoValue("140001010", g, GotoKind::MemoryAddress), 0x140001010ull);
  EXPECT_EQ(ParseGotoValue("140001010", g, GotoKind::Rva), 0xFFFFFFFFull);
  EXPECT_EQ(ParseGotoValue("140001010", ReadGotoSetup(View(PeBuilder().Build())),
                           GotoKind::MemoryAddress),
            0xFFFFFFFFull);
  EXPECT_STREQ(ImageCodeNote(true, false), "PE32+ image: x86-64 code");
  EXPECT_STREQ(ImageCodeNote(true, true), ".NET assembly: its code is CIL, not x86");
  EXPECT_EQ(ImageCodeNote(false, false), nullptr);
}

TEST(WideImage, DirectoriesBeyondTheirCountAndTheOptionalHeaderSize) {
  // Without data directories there are no imports or exports, and the section table follows
  // the optional header of SizeOfOptionalHeader bytes.
  PeBuilder b;
  b.SetPe32Plus(0x400000).SetNumberOfRvaAndSizes(0);
  b.AddSection(".text", kCode, {0xC3});
  b.SetEntryPoint(Ref{0, 0});
  auto image = b.Build();
  const ImageView v = View(image);
  EXPECT_EQ(SectionTableOffset(v), int64_t(b.Lfanew()) + 0x88);
  EXPECT_EQ(ReadImportDirectory(v).status, DirectoryStatus::NoDirectory);
  EXPECT_EQ(ReadExportTable(v).status, DirectoryStatus::NoDirectory);
  EXPECT_EQ(ReadImageProps(v).sections.at(0).name, ".text");
  EXPECT_EQ(RvaToFileOffset(b.SectionRva(0), v), b.SectionFileOffset(0));
}

TEST(WideImage, NoOperandLabels) {
  // x86-64 code shown as 32-bit: neither an import slot nor data gets a label.
  WideImage w;
  PeBuilder& b = w.b;
  const uint32_t slot = b.ImportSlotAddress(0, 0);
  char out[120] = "x";
  MakeOperandLabelWalk(slot, out, sizeof out, w.image.data(), uint32_t(w.image.size()));
  EXPECT_STREQ(out, "");
  LabelIndex index(w.image.data(), uint32_t(w.image.size()));
  index.MakeOperandLabel(b.Address(Ref{w.text, 0}), out, sizeof out);
  EXPECT_STREQ(out, "");
}

TEST(DotNet, RuntimeHeaderDirectory) {
  // The runtime header: its size field, then the rest of its 0x48 bytes.
  const struct {
    bool wide;
    uint32_t cb, directorySize, numberOfRvaAndSizes;
    bool inSection;
    bool dotNet;
  } cases[] = {
      {false, 0x48, 0x48, 16, true, true},
      {true, 0x48, 0x48, 16, true, true},
      {false, 0x48, 0, 16, true, false},       // empty directory
      {false, 0x48, 0x48, 16, false, false},   // RVA in no section
      {false, 0x10, 0x48, 16, true, false},    // not a runtime header
      {true, 0x48, 0x48, 14, true, false},     // PE32+: beyond NumberOfRvaAndSizes
  };
  for (const auto& c : cases) {
    PeBuilder b;
    if (c.wide) b.SetPe32Plus();
    b.SetNumberOfRvaAndSizes(c.numberOfRvaAndSizes);
    b.AddSection(".text", kCode, {0xC3});
    std::vector<uint8_t> header(0x48, 0);
    header[0] = uint8_t(c.cb);
    const int cli = b.AddSection(".cli", kData, header);
    b.SetDataDirectory(14, c.inSection ? Ref{cli, 0} : Ref{-1, 0x80000}, c.directorySize);
    auto image = b.Build();
    const ImageView v = View(image);
    EXPECT_EQ(IsDotNetImage(v), c.dotNet) << c.wide << " " << c.cb << " " << c.directorySize;
    EXPECT_EQ(ReadImageProps(v).dotNet, c.dotNet);
  }
}

// Tables whose many entries share one long name: the views count and read them without copies.
TEST(SharedNames, ExportsAndImports) {
  const uint32_t kCount = 5000, kLength = 1024;
  const std::string name = test::SharedName(kLength);
  auto exports = test::MakeSharedNameExports(kCount, kLength);
  ImageView v = View(exports);
  const ExportTable t = ReadExportTable(v);
  ASSERT_EQ(t.status, DirectoryStatus::Ok);
  ASSERT_EQ(t.count, kCount);
  for (uint32_t i : {0u, kCount / 2, kCount - 1}) {
    const ExportEntry e = ReadExportEntry(v, t, i);
    ASSERT_EQ(e.name.kind, ListName::Kind::Text);
    EXPECT_EQ(e.name.length, kLength);
    EXPECT_EQ(ListNameBytes(v, e.name), name);
    EXPECT_EQ(e.fileOffset, RvaToFileOffset(0x1000, v));  // the one address table entry
  }
  EXPECT_EQ(ReadExports(v).items.size(), kCount);

  auto imports = test::MakeSharedModuleImports(kCount, kLength, 3);
  v = View(imports);
  const ImportDirectory dir = ReadImportDirectory(v);
  ASSERT_EQ(dir.moduleCount, kCount);
  EXPECT_EQ(ListNameText(v, ImportModuleName(v, dir, kCount - 1)), name);
  EXPECT_EQ(Functions(v, dir, kCount - 1), (std::vector<std::string>{"F0", "F1", "F2"}));
  EXPECT_EQ(ListNameText(v, ImportModuleName(v, dir, kCount)), "<Address error!>");  // past the end
}

TEST(SharedNames, NamesAreCutAtTheListLimitAndTheEndOfTheFile) {
  auto image = test::MakeSharedNameExports(3, 3000);
  ImageView v = View(image);
  const ExportTable t = ReadExportTable(v);
  EXPECT_EQ(ReadExportEntry(v, t, 0).name.length, kMaxListNameLength);
  // A text at the end of the file ends there.
  image.insert(image.end(), {'x', 'y', 'z', 'z', 'y'});
  v = View(image);
  EXPECT_EQ(ListNameText(v, FileTextAt(v, v.size - 5, 100)), "xyzzy");
  EXPECT_EQ(ListNameText(v, FileTextAt(v, v.size - 5, 3)), "xyz");
  EXPECT_EQ(FileTextAt(v, v.size + 3, 100).length, 0u);
}

}  // namespace
}  // namespace x86dasm
