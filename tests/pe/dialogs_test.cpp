// The data behind the image properties, imports, exports and goto dialogs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pe/exports.h"
#include "pe/goto.h"
#include "pe/image_props.h"
#include "pe/imports.h"
#include "pe/pe.h"
#include "tests/support/pe_builder.h"

namespace x86dasm {
namespace {

using test::Import;
using test::kCode;
using test::kData;
using test::PeBuilder;
using test::Poke16;
using test::Poke32;
using test::Ref;
using Strings = std::vector<std::string>;

ImageView View(const std::vector<uint8_t>& bytes) { return {bytes.data(), uint32_t(bytes.size())}; }

// --- Image properties ---

TEST(ImageProps, HeaderValuesAndSections) {
  PeBuilder b;
  b.AddSection("ABCDEFGH", kCode, {0xC3});  // all eight name bytes used
  b.AddSection(".data", kData, {1});
  b.AddSection(".data", 0x60000020, {2});
  b.SetEntryPoint(Ref{0, 0});
  auto image = b.Build();
  Poke16(image, b.Lfanew() + 6, 16);  // only the three headers inside the table are real
  const ImageProps p = ReadImageProps(View(image));
  ASSERT_TRUE(p.valid);
  EXPECT_EQ(p.caption, "");
  EXPECT_EQ(p.numberOfSections, "16");
  EXPECT_EQ(p.entryPoint, "1000");
  EXPECT_EQ(p.imageBase, "400000");
  EXPECT_EQ(p.sectionAlignment, "1000");
  EXPECT_EQ(p.fileAlignment, "200");
  EXPECT_EQ(p.numberOfRvaAndSizes, "10");
  // Sixteen headers start inside the file (zeros after the three real ones).
  ASSERT_EQ(p.sections.size(), 16u);
  EXPECT_EQ(p.sections[0].name, "ABCDEFGH");
  EXPECT_EQ(p.sections[1].name, ".data");
  EXPECT_EQ(p.sections[2].name, ".data");
  EXPECT_EQ(p.sections[3].name, "");
  EXPECT_EQ(p.sections[1].headerOffset, b.SectionHeaderOffset(1));

  const SectionDetails d = ReadSectionDetails(View(image), p.sections[2].headerOffset);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.virtualSize, "1");
  EXPECT_EQ(d.virtualAddress, "3000");
  EXPECT_EQ(d.sizeOfRawData, "200");
  EXPECT_EQ(d.fileOffset, "600");  // headers of 0x1F0 bytes: data from 0x200
  EXPECT_TRUE(d.code && d.executable && d.readable);
  EXPECT_FALSE(d.initData || d.uninitData || d.writeable);
  const SectionDetails data = ReadSectionDetails(View(image), p.sections[1].headerOffset);
  EXPECT_TRUE(data.initData && data.readable && data.writeable);
  EXPECT_FALSE(data.code || data.executable || data.uninitData);
}

TEST(ImageProps, HeaderCheck) {
  PeBuilder b;
  b.AddSection(".text", kCode, {0xC3});
  auto image = b.Build();
  // A PE signature less than 120 bytes before the end of the file passes the load check only.
  const uint32_t nt = uint32_t(image.size()) - 120;
  Poke32(image, 0x3C, nt);
  image[nt] = 'P';
  image[nt + 1] = 'E';
  const ImageProps p = ReadImageProps(View(image));
  EXPECT_EQ(ClassifyImage(View(image)), ImageKind::PeImage);
  EXPECT_FALSE(p.valid);
  EXPECT_EQ(p.caption, kCaptionNotPe);
  EXPECT_TRUE(p.sections.empty());
  EXPECT_EQ(p.numberOfSections, "");
}

// The list ends at the first header that starts at or past the end of the file; a header with
// fewer than 28 bytes in the file shows the invalid texts; no selection shows them too.
TEST(ImageProps, TableCutByTheEndOfTheFile) {
  PeBuilder b;
  for (int i = 0; i < 4; ++i) b.AddSection("s" + std::to_string(i), kData, {uint8_t(i)});
  const auto full = b.Build();
  const uint32_t h1 = b.SectionHeaderOffset(1), h2 = b.SectionHeaderOffset(2);
  struct Case {
    uint32_t size;
    size_t listed;
    bool secondValid;
  };
  const Case cases[] = {
      {h2 + 1, 3, true},
      {h2, 2, true},
      {h1 + 28, 2, true},   // 28 bytes: the fields up to PointerToRawData are in the file
      {h1 + 27, 2, false},  // h + 27 >= size
      {h1 + 1, 2, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image(full.begin(), full.begin() + c.size);
    const ImageProps p = ReadImageProps(View(image));
    ASSERT_TRUE(p.valid) << c.size - h1;
    EXPECT_EQ(p.sections.size(), c.listed) << c.size - h1;
    const SectionDetails d = ReadSectionDetails(View(image), h1);
    EXPECT_EQ(d.valid, c.secondValid) << c.size - h1;
    if (!d.valid) {
      EXPECT_EQ(d.virtualSize, "Invalid");
      EXPECT_EQ(d.virtualAddress, "section");
      EXPECT_EQ(d.sizeOfRawData, "data !");
      EXPECT_EQ(d.fileOffset, "");
    } else if (c.size == h1 + 28) {
      EXPECT_EQ(d.fileOffset, "600");
      EXPECT_FALSE(d.initData || d.readable || d.writeable);  // Characteristics beyond: zero
    }
  }
  // NumberOfSections 0: an empty list, and the handler with no selection shows invalid texts.
  auto none = full;
  Poke16(none, b.Lfanew() + 6, 0);
  EXPECT_TRUE(ReadImageProps(View(none)).sections.empty());
  EXPECT_FALSE(ReadSectionDetails(View(none), kNoSection).valid);
  EXPECT_EQ(ReadSectionDetails(View(none), kNoSection).virtualSize, "Invalid");
  // A table beyond the file, or wrapped to before it, lists nothing.
  auto far = full;
  Poke32(far, b.Lfanew() + 0x74, 0x10000000);
  EXPECT_TRUE(ReadImageProps(View(far)).sections.empty());
}

// --- Imports ---

struct ImportImage {
  PeBuilder b;
  std::vector<uint8_t> image;
  ImportImage() {
    b.AddSection(".text", kCode, {0xC3});
    b.AddImport("KERNEL32.dll", {Import::Name("GetVersion"), Import::Ordinal(5),
                                 Import::Raw(0x7FFF0000), Import::Raw(0xC0000005),
                                 Import::Raw(0x8000FFFF), Import::Name("ExitProcess")});
    b.AddImport("USER32.dll", {Import::Name("MessageBoxA")}, false);
    b.AddImport("KERNEL32.dll", {Import::Name("Sleep")});
    image = b.Build();
  }
};

TEST(ImportsDialog, ModulesAndFunctions) {
  ImportImage f;
  const ImportModules m = ReadImportModules(View(f.image));
  ASSERT_EQ(m.status, DirectoryStatus::Ok);
  EXPECT_EQ(m.directory, f.b.ImportDescriptorOffset(0));
  EXPECT_EQ(m.modules, (Strings{"KERNEL32.dll", "USER32.dll", "KERNEL32.dll"}));
  EXPECT_EQ(ReadImportFunctions(View(f.image), m.directory, 0),
            (Strings{"GetVersion", "OZ: 0005", "<Address error!>", "<Address error!>", "OZ: FFFF",
                     "ExitProcess"}));
  EXPECT_EQ(ReadImportFunctions(View(f.image), m.directory, 1), Strings{"MessageBoxA"});
  EXPECT_EQ(ReadImportFunctions(View(f.image), m.directory, 2), Strings{"Sleep"});
  EXPECT_EQ(ReadImportFunctions(View(f.image), m.directory, -1), Strings{});
  EXPECT_EQ(ReadImportFunctions(View(f.image), 0, 0), Strings{});
}

TEST(ImportsDialog, NoImportDirectoryOrNoPe) {
  ImportImage f;
  auto noDir = f.image;
  Poke32(noDir, f.b.Lfanew() + 0x80, 0);
  EXPECT_EQ(ReadImportModules(View(noDir)).status, DirectoryStatus::NoDirectory);
  Poke32(noDir, f.b.Lfanew() + 0x80, 0x7FFF0000);
  EXPECT_EQ(ReadImportModules(View(noDir)).status, DirectoryStatus::NoDirectory);
  auto notPe = f.image;
  Poke32(notPe, 0x3C, uint32_t(notPe.size()));
  EXPECT_EQ(ReadImportModules(View(notPe)).status, DirectoryStatus::NotPe);
  EXPECT_STREQ(kNoImportsMessage, "This programm doesn't import any functions!?!");
  EXPECT_STREQ(kNoImportsTitle, "Unable to show imported functions!");
}

TEST(ImportsDialog, BadRvasAndTheEndOfTheFile) {
  ImportImage f;
  auto image = f.image;
  Poke32(image, f.b.ImportDescriptorOffset(1) + 12, 0x7FFF0000);  // module Name in no section
  Poke32(image, f.b.ImportDescriptorOffset(2) + 0, 0x7FFF0000);   // lookup table in no section
  const ImportModules m = ReadImportModules(View(image));
  EXPECT_EQ(m.modules, (Strings{"KERNEL32.dll", "<Address error!>", "KERNEL32.dll"}));
  EXPECT_EQ(ReadImportFunctions(View(image), m.directory, 2), Strings{});
  // The last module name without its terminator at the end of the file.
  std::vector<uint8_t> cut(f.image.begin(), f.image.begin() + f.b.ImportModuleNameOffset(2) + 6);
  EXPECT_EQ(ReadImportModules(View(cut)).modules, (Strings{"KERNEL32.dll", "USER32.dll", "KERNEL"}));
  // The file ends inside a lookup table and inside the descriptor list.
  std::vector<uint8_t> inTable(f.image.begin(), f.image.begin() + f.b.ImportLookupTableOffset(0) + 6);
  EXPECT_EQ(ReadImportModules(View(inTable)).modules, (Strings{"", "", ""}));
  // Entry 0 names a place past the end (an empty name); entry 1 (ordinal 5) has its upper half
  // past the end and reads as the RVA 5; entry 2 reads as zero and ends the list.
  EXPECT_EQ(ReadImportFunctions(View(inTable), f.b.ImportDescriptorOffset(0), 0),
            (Strings{"", "<Address error!>"}));
  std::vector<uint8_t> inDescriptors(f.image.begin(), f.image.begin() + f.b.ImportDescriptorOffset(1) + 12);
  EXPECT_EQ(ReadImportModules(View(inDescriptors)).modules, (Strings{""}));
  // A long name is cut for the list.
  PeBuilder b;
  b.AddSection(".text", kCode, {0xC3});
  b.AddImport(std::string(3000, 'M'), {Import::Name(std::string(5000, 'F'))});
  const auto big = b.Build();
  const ImportModules bm = ReadImportModules(View(big));
  ASSERT_EQ(bm.modules.size(), 1u);
  EXPECT_EQ(bm.modules[0], std::string(kMaxListNameLength, 'M'));
  EXPECT_EQ(ReadImportFunctions(View(big), bm.directory, 0),
            Strings{std::string(kMaxListNameLength, 'F')});
}

// --- Exports ---

TEST(ExportsDialog, NamesAndOffsets) {
  PeBuilder b;
  const int text = b.AddSection(".text", kCode, std::vector<uint8_t>(0x40, 0xC3));
  b.AddExport("zeta", Ref{text, 0x10});
  b.AddExport("alpha", Ref{text, 0x20});
  b.AddExportRva("nowhere", 0x7FFF0000);
  const auto image = b.Build();
  const ExportList e = ReadExports(View(image));
  ASSERT_EQ(e.status, DirectoryStatus::Ok);
  EXPECT_EQ(e.directory, b.ExportDirectoryOffset());
  ASSERT_EQ(e.items.size(), 3u);
  EXPECT_EQ(e.items[0].name, "zeta");  // name pointer table order, not sorted
  EXPECT_EQ(e.items[0].fileOffset, b.FileOffset(Ref{text, 0x10}));
  EXPECT_EQ(e.items[1].name, "alpha");
  EXPECT_EQ(e.items[2].name, "nowhere");
  EXPECT_EQ(e.items[2].fileOffset, 0u);
  EXPECT_EQ(FormatOffset(e.items[2].fileOffset), "00000000");
  EXPECT_EQ(FormatOffset(0x105), "00000105");
  EXPECT_EQ(FormatOffset(0xFFFFFFFF), "FFFFFFFF");
}

TEST(ExportsDialog, DamagedDirectories) {
  PeBuilder b;
  const int text = b.AddSection(".text", kCode, std::vector<uint8_t>(0x40, 0xC3));
  b.AddExport("first", Ref{text, 1});
  b.AddExport("second", Ref{text, 2});
  const auto image = b.Build();
  const uint32_t dir = b.ExportDirectoryOffset();
  auto noDir = image;
  Poke32(noDir, b.Lfanew() + 0x78, 0);
  EXPECT_EQ(ReadExports(View(noDir)).status, DirectoryStatus::NoDirectory);
  auto noNames = image;
  Poke32(noNames, dir + 24, 0);
  EXPECT_TRUE(ReadExports(View(noNames)).items.empty());
  // NumberOfNames far larger than the file: only entries inside the file are read.
  auto huge = image;
  Poke32(huge, dir + 24, 0xFFFFFFFF);
  const ExportList h = ReadExports(View(huge));
  ASSERT_GE(h.items.size(), 2u);
  EXPECT_LE(h.items.size(), huge.size() / 4);
  EXPECT_EQ(h.items[1].name, "second");
  // A name RVA in no section; a name pointer table in no section; an address table in no section.
  auto badName = image;
  Poke32(badName, b.ExportNameOffset(0) - 0, 0);  // keep the name bytes; damage the pointer below
  const uint32_t names = b.ExportDirectoryOffset() + 40 + 8;  // two EAT entries, then names
  Poke32(badName, names, 0x7FFF0000);
  EXPECT_EQ(ReadExports(View(badName)).items[0].name, "<Address error!>");
  auto noNameTable = image;
  Poke32(noNameTable, dir + 32, 0x7FFF0000);
  EXPECT_TRUE(ReadExports(View(noNameTable)).items.empty());
  auto noAddressTable = image;
  Poke32(noAddressTable, dir + 28, 0x7FFF0000);
  const ExportList a = ReadExports(View(noAddressTable));
  ASSERT_EQ(a.items.size(), 2u);
  EXPECT_EQ(a.items[0].fileOffset, 0u);
  EXPECT_EQ(a.items[1].name, "second");
  // Names and address table entries paired through the name ordinals; without an ordinal table,
  // index by index.
  const uint32_t ordinalTable = dir + 40 + 8 + 8;
  auto swapped = image;
  swapped[ordinalTable] = 1;
  swapped[ordinalTable + 2] = 0;
  const ExportList s = ReadExports(View(swapped));
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0].name, "first");
  EXPECT_EQ(s.items[0].fileOffset, b.FileOffset(Ref{text, 2}));
  EXPECT_EQ(s.items[1].fileOffset, b.FileOffset(Ref{text, 1}));
  Poke32(swapped, dir + 36, 0x7FFF0000);
  EXPECT_EQ(ReadExports(View(swapped)).items[0].fileOffset, b.FileOffset(Ref{text, 1}));
  // The last name runs to the end of the file.
  std::vector<uint8_t> cut(image.begin(), image.begin() + b.ExportNameOffset(1) + 3);
  EXPECT_EQ(ReadExports(View(cut)).items[1].name, "sec");
}

// --- Goto ---

TEST(GotoDialog, NumberReading) {
  struct Case {
    std::string text;
    uint32_t value;
  };
  const Case cases[] = {
      {"0x1F0", 0x1F0},
      {"1f0", 0x1F0},
      {"1F0h", 0x1F0},
      {"1F0 2", 0x1F0},
      {"  \t1F0", 0x1F0},
      {"+ff", 0xFF},
      {"-1", 0xFFFFFFFF},
      {"-0x10", 0xFFFFFFF0},
      {"0X00401000", 0x401000},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"100000000", 0xFFFFFFFF},
      {"-100000000", 0xFFFFFFFF},
      {"", 0},
      {"zz", 0},
      {"0x", 0},
      {"0xg1", 0},
      {"- 5", 0},
      {std::string(27, ' ') + "5", 5},
      {std::string(28, ' ') + "5", 0},  // past the 28 characters read
      {"0000000000000000000000000001F", 0x1},  // the F is the 29th character
  };
  for (const Case& c : cases) EXPECT_EQ(ParseGotoNumber(c.text), c.value) << '"' << c.text << '"';
}

// Go-to values of each kind of image: memory addresses of 32 or 64 bits, RVAs and file offsets.
TEST(GotoDialog, AddressTranslation) {
  using test::PeKind;
  // .text (0x40 bytes) and .bss (no data in the file), at the same places in either kind.
  struct Image {
    PeBuilder b;
    std::vector<uint8_t> bytes;
    explicit Image(PeKind kind) : b(kind) {
      b.AddSection(".text", kCode, std::vector<uint8_t>(0x40, 0x90));
      test::SectionSpec bss;
      bss.name = ".bss";
      bss.virtualSize = 0x1000;
      b.AddSection(bss);
      bytes = b.Build();
    }
  };
  const Image n(PeKind::Pe32), w(PeKind::Pe32Plus);
  const uint32_t textRva = n.b.SectionRva(0), textOffset = n.b.SectionFileOffset(0);
  const uint32_t bssRva = n.b.SectionRva(1);
  ASSERT_EQ(w.b.SectionRva(0), textRva);
  ASSERT_EQ(w.b.SectionFileOffset(0), textOffset);
  for (const Image* i : {&n, &w}) {
    const GotoSetup setup = ReadGotoSetup(View(i->bytes));
    ASSERT_TRUE(setup.isPe);
    EXPECT_EQ(setup.pe32Plus, i == &w);
    EXPECT_EQ(setup.imageBase, i == &w ? 0x140000000ull : 0x400000u);
  }
  struct Case {
    PeKind kind;
    GotoKind goTo;
    uint64_t value;
    bool ok;
    uint32_t offset;
    const char* title;  // of the message when not ok
  };
  const Case cases[] = {
      {PeKind::Pe32, GotoKind::FileOffset, 0, true, 0, nullptr},
      {PeKind::Pe32, GotoKind::FileOffset, 0x12345678, true, 0x12345678, nullptr},  // the listing refuses it
      {PeKind::Pe32, GotoKind::Rva, textRva + 4, true, textOffset + 4, nullptr},
      {PeKind::Pe32, GotoKind::Rva, 0, false, 0, kInvalidRvaTitle},
      {PeKind::Pe32, GotoKind::Rva, bssRva, false, 0, kInvalidRvaTitle},
      {PeKind::Pe32, GotoKind::MemoryAddress, 0x400000 + textRva, true, textOffset, nullptr},
      {PeKind::Pe32, GotoKind::MemoryAddress, 0x1000, false, 0, kInvalidMemoryAddressTitle},
      {PeKind::Pe32Plus, GotoKind::MemoryAddress, 0x140000000ull + textRva + 8, true, textOffset + 8, nullptr},
      // The low half alone is no address; neither is one 2^32 above the image.
      {PeKind::Pe32Plus, GotoKind::MemoryAddress, textRva + 8, false, 0, kInvalidMemoryAddressTitle},
      {PeKind::Pe32Plus, GotoKind::MemoryAddress, 0x240000000ull + textRva, false, 0, kInvalidMemoryAddressTitle},
      {PeKind::Pe32Plus, GotoKind::Rva, textRva, true, textOffset, nullptr},
      {PeKind::Pe32Plus, GotoKind::Rva, 0x100000000ull + textRva, false, 0, kInvalidRvaTitle},
      {PeKind::Pe32Plus, GotoKind::FileOffset, 0x100000000ull, true, 0xFFFFFFFFu, nullptr},  // refused too
  };
  for (const Case& c : cases) {
    const ImageView v = View(c.kind == PeKind::Pe32 ? n.bytes : w.bytes);
    const GotoResult r = ResolveGotoAddress(v, ReadGotoSetup(v), c.goTo, c.value);
    EXPECT_EQ(r.ok, c.ok) << test::KindName(c.kind) << " " << std::hex << c.value;
    if (c.ok) {
      EXPECT_EQ(r.fileOffset, c.offset) << test::KindName(c.kind) << " " << std::hex << c.value;
    } else {
      EXPECT_STREQ(r.message, "Sorry, address is not in file!");
      EXPECT_STREQ(r.title, c.title);
    }
  }
  const ImageView v = View(n.bytes);
  EXPECT_TRUE(GotoOffsetInFile(v.size - 1, v));
  EXPECT_FALSE(GotoOffsetInFile(v.size, v));
  EXPECT_EQ(InvalidGotoAddressText(0x12345), "00012345");
  EXPECT_STREQ(kInvalidGotoTitle, "Invalid goto address:");
}

TEST(GotoDialog, OtherFilesTakeFileOffsetsOnly) {
  const auto dos = test::MakeDosImage(std::vector<uint8_t>(0x100, 0x90));
  const GotoSetup setup = ReadGotoSetup(View(dos));
  EXPECT_FALSE(setup.isPe);
  for (GotoKind kind : {GotoKind::FileOffset, GotoKind::Rva, GotoKind::MemoryAddress}) {
    const GotoResult r = ResolveGotoAddress(View(dos), setup, kind, 0x44);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.fileOffset, 0x44u);
  }
}

// Every corpus file drives every dialog's data without a crash, a sanitizer report or a stall,
// and the lists stay within what the file can hold.
TEST(DialogsData, CorpusFiles) {
  const std::filesystem::path dir = X86DASM_CORPUS_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "no corpus at " << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
    const ImageView v = View(image);
    const std::string name = entry.path().filename().string();
    ++files;
    const ImageProps p = ReadImageProps(v);
    EXPECT_LE(p.sections.size(), image.size() / 40 + 1) << name;
    for (size_t i = 0; i < p.sections.size() && i < 100; ++i) ReadSectionDetails(v, p.sections[i].headerOffset);
    ReadSectionDetails(v, kNoSection);
    const ImportModules m = ReadImportModules(v);
    EXPECT_LE(m.modules.size(), image.size() / 20 + 1) << name;
    for (size_t i = 0; i < m.modules.size() && i < 40; ++i) {
      EXPECT_LE(ReadImportFunctions(v, m.directory, int(i)).size(), image.size() / 4 + 1) << name;
    }
    const ExportList e = ReadExports(v);
    EXPECT_LE(e.items.size(), image.size() / 4 + 1) << name;
    const GotoSetup g = ReadGotoSetup(v);
    ResolveGotoAddress(v, g, GotoKind::MemoryAddress, g.imageBase + 0x1000);
  }
  EXPECT_GT(files, 200);
}

}  // namespace
}  // namespace x86dasm
