// ELF files: hostile ones from the builder, and real programs, libraries and objects built by gcc,
// checked against readelf, nm and objdump.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf/elf_dynamic.h"
#include "elf/elf_index.h"
#include "listing/entry_point.h"
#include "listing/file_image.h"
#include "listing/lines.h"
#include "listing/print_text.h"
#include "listing/search.h"
#include "tests/support/elf_builder.h"

namespace x86dasm {
namespace {

using test::ElfBuilder;

// Wraps a file's bytes as the image that the ELF readers take; the vector must outlive every index
// or file read through the view.
ImageView View(const std::vector<uint8_t>& f) { return {f.data(), uint32_t(f.size())}; }

// Starts at 1 to skip the null section 0, so the result lines up with readelf's rows once its row
// 0 is dropped.
std::vector<std::string> Names(const ElfFile& f) {
  std::vector<std::string> names;
  for (size_t i = 1; i < f.Sections().size(); ++i)
    names.emplace_back(f.SectionName(f.Sections()[i]));
  return names;
}

// A program of one code section with two functions and a text.
ElfBuilder SmallProgram() {
  // The code bytes are E8 00000000 (a call to the next instruction at offset 5), C3 at 5, 90 at 6
  // and C3 at 7. With start spanning 0..5 and helper at 7, offset 6 belongs to no symbol, which
  // the test below relies on.
  ElfBuilder b;
  const int text = b.AddSection(".text", test::kShtProgbits, kShfAlloc | kShfExecInstr,
                                {0xE8, 0x00, 0x00, 0x00, 0x00, 0xC3, 0x90, 0xC3});
  const int rodata = b.AddSection(".rodata", test::kShtProgbits, kShfAlloc,
                                  {'h', 'e', 'l', 'l', 'o', 0});
  b.AddSymbol("start", text, 0, 6, test::kSttFunc);
  b.AddSymbol("helper", text, 7, 1, test::kSttFunc);
  b.AddSymbol("message", rodata, 0, 6, test::kSttObject);
  return b;
}

TEST(ElfHostile, SmallProgramReadsAsBuilt) {
  ElfBuilder b = SmallProgram();
  const std::vector<uint8_t> f = b.Build();
  const ElfIndex index(View(f));
  const ElfFile& e = index.File();
  // The builder appends .strtab, .symtab and .shstrtab after the added sections, in that order,
  // which fixes the names expected below.
  EXPECT_EQ(e.Description(), "ELF64 x86-64 shared object");
  EXPECT_EQ(Names(e), (std::vector<std::string>{".text", ".rodata", ".strtab", ".symtab", ".shstrtab"}));
  EXPECT_EQ(index.SymbolCount(), 3u);
  const uint64_t text = b.Sections()[1].addr;
  EXPECT_EQ(index.NameAt(text, false), "start");
  // An address inside a symbol's size is named as symbol plus hex offset; start is 6 bytes long,
  // so text+5 is still inside it and text+6 is not.
  EXPECT_EQ(index.NameAt(text + 5, false), "start+0x5");
  EXPECT_EQ(index.NameAt(text + 6, false), "");
  EXPECT_EQ(index.NameAt(text + 7, false), "helper");
  char label[kLabelCapacity];
  index.AddressLabel(b.Sections()[2].addr, label, kLabelCapacity, false);
  EXPECT_STREQ(label, " -> message");
  index.AddressLabel(b.Sections()[2].addr + 1, label, kLabelCapacity, false);
  EXPECT_STREQ(label, " -> message+0x1");
  uint64_t offset = 0, address = 0;
  ASSERT_TRUE(e.FileOffsetOf(text + 7, &offset));
  EXPECT_EQ(offset, b.Sections()[1].offset + 7);
  ASSERT_TRUE(e.AddressOf(offset, &address));
  EXPECT_EQ(address, text + 7);
  EXPECT_EQ(e.SectionAt(offset), 1);
  // BranchLabel takes a file offset rather than an address, so the round trip through FileOffsetOf
  // above supplies the offset of helper.
  index.BranchLabel(uint32_t(offset), label, kLabelCapacity, false);
  EXPECT_STREQ(label, " -> helper");
}

TEST(ElfHostile, ExtendedSectionCountAndNameIndex) {
  ElfBuilder b = SmallProgram();
  std::vector<uint8_t> f = b.Build();
  const uint64_t sh = b.SectionHeaderOffset();
  const size_t count = b.Sections().size();
  // Extended numbering: e_shnum of zero sends the reader to section 0's sh_size (entry offset 32),
  // and e_shstrndx of 0xFFFF sends it to section 0's sh_link (entry offset 40).
  ElfBuilder::Poke16(f, 60, 0);       // e_shnum: in section 0's sh_size
  ElfBuilder::Poke16(f, 62, 0xFFFF);  // e_shstrndx: in section 0's sh_link
  ElfBuilder::Poke64(f, sh + 32, count);
  // The name table is the last section, index count - 1.
  ElfBuilder::Poke32(f, sh + 40, uint32_t(count - 1));
  const ElfFile e = ElfFile::Read(View(f));
  EXPECT_EQ(e.SectionCount(), count);
  EXPECT_EQ(e.SectionNameIndex(), count - 1);
  EXPECT_EQ(Names(e).front(), ".text");
}

TEST(ElfHostile, TablesCutToTheFile) {
  struct Case {
    const char* what;
    uint64_t at;      // field to set: 0 for section 0's sh_size
    uint64_t value;
    size_t sections;  // sections read afterwards
    size_t segments;
  };
  ElfBuilder b = SmallProgram();
  const std::vector<uint8_t> built = b.Build();
  const uint64_t sh = b.SectionHeaderOffset();
  const size_t all = b.Sections().size();
  // Header offsets are ELF64 ones: 32 e_phoff, 40 e_shoff, 56 e_phnum, 58 e_shentsize. The code
  // below reads at == 1 as the extended-count case, with the count poked into section 0's sh_size.
  const Case cases[] = {
      {"extended count of 2^63 sections", 1, 1ull << 63, all, 1},
      {"section headers past the end", 40, 0xFFFFFFFFFFFF0000ull, 0, 1},
      {"header entries too small", 58, 12, 0, 1},
      {"65534 program headers", 56, 0xFFFE, all, 0},
      {"program headers past the end", 32, 1ull << 40, all, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = built;
    // A zero e_shnum makes the reader take the huge count from section 0, so the table must be cut
    // to what the file holds.
    if (c.at == 1) {
      ElfBuilder::Poke16(f, 60, 0);
      ElfBuilder::Poke64(f, sh + 32, c.value);
    } else if (c.at == 58 || c.at == 56) {
      ElfBuilder::Poke16(f, c.at, uint16_t(c.value));
    } else {
      ElfBuilder::Poke64(f, c.at, c.value);
    }
    const ElfIndex index(View(f));
    const ElfFile& e = index.File();
    // A section header is 64 bytes and a program header 56, so no more entries than these
    // quotients can lie in the file, whatever the header claims.
    EXPECT_LE(e.Sections().size(), f.size() / 64);
    EXPECT_EQ(e.Sections().size(), c.sections);
    EXPECT_LE(e.Segments().size(), f.size() / 56);
    // With e_phnum at 65534 the exact number kept depends on where the table runs out, so only the
    // built segment is required to survive.
    if (c.at == 56) {
      EXPECT_GE(e.Segments().size(), 1u);
    } else {
      EXPECT_EQ(e.Segments().size(), c.segments);
    }
    // Each corruption must leave at least one note on the file.
    EXPECT_FALSE(e.Notes().empty());
  }
}

TEST(ElfHostile, SectionPastTheEndAndOverlappingSegments) {
  ElfBuilder b = SmallProgram();
  // Segment fields run type, flags, file offset, address, file size, memory size; this PT_LOAD
  // maps file offsets 0x10..0x30 to 0x900000, so address 0x900008 is file offset 0x18.
  b.AddSegment({1, 4, 0x10, 0x900000, 0x20, 0x20});      // overlaps the first PT_LOAD's data
  b.AddSegment({1, 4, 0x7FFFFFFF, 0xA00000, 0x1000, 0x1000});  // past the end
  std::vector<uint8_t> f = b.Build();
  // Section header 2 is .rodata, and sh_offset lies 24 bytes into its entry; 2^40 puts it far
  // beyond the file.
  ElfBuilder::Poke64(f, b.SectionHeaderOffset() + 64 * 2 + 24, 1ull << 40);  // .rodata's offset
  const ElfIndex index(View(f));
  const ElfFile& e = index.File();
  EXPECT_FALSE(e.Sections()[2].inFile);
  EXPECT_EQ(e.SectionAt(b.Sections()[2].offset), -1);
  uint64_t address = 0, offset = 0;
  // Offset 0x18 lies in both the first PT_LOAD and the overlapping one; the first in table order
  // wins, giving base + 0x18 and not 0x900008.
  ASSERT_TRUE(e.AddressOf(0x18, &address));
  EXPECT_EQ(address, b.base + 0x18);  // the first segment in table order
  ASSERT_TRUE(e.FileOffsetOf(0x900008, &offset));
  EXPECT_EQ(offset, 0x18u);
  // The second added segment's file offset lies past the end, so its addresses have no file
  // offset.
  EXPECT_FALSE(e.FileOffsetOf(0xA00000, &offset));
  // The rodata object is still named; its text is not read from outside the file.
  char label[kLabelCapacity];
  index.AddressLabel(b.Sections()[2].addr, label, kLabelCapacity, false);
  EXPECT_STREQ(label, " -> message");
}

TEST(ElfHostile, StringTableWithoutNulAndWrongLinks) {
  ElfBuilder b;
  const int text = b.AddSection(".text", test::kShtProgbits, kShfAlloc | kShfExecInstr, {0xC3});
  b.AddSymbol("last_name_cut", text, 0, 1, test::kSttFunc);
  std::vector<uint8_t> f = b.Build();
  // The builder places .strtab directly before .symtab, so the string table is found one index
  // below the symbol table.
  const ElfBuilder::Section& strtab = b.Sections()[size_t(b.SymtabIndex()) - 1];
  // The table's last byte (the name's NUL) becomes text: the name ends at the table's end.
  f[strtab.offset + strtab.data.size() - 1] = 'X';
  {
    const ElfIndex index(View(f));
    // The name is the table's last string, so reading stops at the table's end rather than running
    // into the next section's bytes.
    EXPECT_EQ(index.NameAt(b.Sections()[1].addr, false), "last_name_cutX");
  }
  // .symtab linked to the code section, not a string table: no symbols.
  ElfBuilder::Poke32(f, b.SectionHeaderOffset() + 64 * uint64_t(b.SymtabIndex()) + 40, 1);
  const ElfIndex index(View(f));
  EXPECT_EQ(index.SymbolCount(), 0u);
  EXPECT_EQ(index.NameAt(b.Sections()[1].addr, false), "");
}

TEST(ElfHostile, DynamicWithoutNullAndRelocationsAnywhere) {
  ElfBuilder b;
  // Type 3 is a string table; offset 1 holds "libx.so" after the leading NUL.
  const int dynstr = b.AddSection(".dynstr", 3, kShfAlloc, {0, 'l', 'i', 'b', 'x', '.', 's', 'o', 0});
  std::vector<uint8_t> dynamic;
  for (int i = 0; i < 3; ++i) {  // DT_NEEDED "libx.so" three times, no DT_NULL
    std::vector<uint8_t> e(16, 0);
    // Each 16-byte entry is d_tag 1 (DT_NEEDED) and d_val 1, the offset of "libx.so" in .dynstr.
    e[0] = 1;
    e[8] = 1;
    dynamic.insert(dynamic.end(), e.begin(), e.end());
  }
  b.AddSection(".dynamic", kShtDynamic, kShfAlloc, dynamic, uint32_t(dynstr));
  std::vector<uint8_t> relocations;
  for (uint64_t r : {0xFFFFFFFFFFFFFFF0ull, 0x12345678ull}) {  // offsets anywhere, symbols too
    std::vector<uint8_t> e(24, 0);
    ElfBuilder::Poke64(e, 0, r);
    // r_info holds symbol index 0xFFFFFF, far past any symbol table, and relocation type 7
    // (R_X86_64_JUMP_SLOT).
    ElfBuilder::Poke64(e, 8, (0xFFFFFFull << 32) | 7);
    relocations.insert(relocations.end(), e.begin(), e.end());
  }
  const int text = b.AddSection(".text", test::kShtProgbits, kShfAlloc | kShfExecInstr, {0xC3});
  b.AddSymbol("f", text, 0, 1, test::kSttFunc);
  b.AddSection(".rela.plt", kShtRela, kShfAlloc, relocations, 0, 0, 24);
  std::vector<uint8_t> f = b.Build();
  // Link the relocations to the symbol table once it exists.
  const size_t rela = b.Sections().size() - 4;
  ASSERT_EQ(b.Sections()[rela].name, ".rela.plt");
  ElfBuilder::Poke32(f, b.SectionHeaderOffset() + 64 * rela + 40, uint32_t(b.SymtabIndex()));
  const ElfIndex index(View(f));
  // Neither relocation yields a slot: one offset lies outside the image and both symbols lie
  // outside the table.
  EXPECT_EQ(index.SlotCount(), 0u);
  const ElfDynamicInfo info = ReadElfDynamicInfo(index);
  // The three DT_NEEDED entries are still read even though no DT_NULL ends the table, and the
  // missing end is flagged.
  EXPECT_TRUE(info.noDynamicEnd);
  ASSERT_EQ(info.libraries.size(), 3u);
  EXPECT_EQ(info.libraries[0].name, "libx.so");
}

TEST(ElfHostile, MillionSymbolsCompactIndex) {
  ElfBuilder b;
  const int text = b.AddSection(".text", test::kShtProgbits, kShfAlloc | kShfExecInstr,
                                std::vector<uint8_t>(1 << 20, 0xC3));
  constexpr uint32_t kCount = 1000000;
  for (uint32_t i = 0; i < kCount; ++i)
    b.AddSymbol("f" + std::to_string(i), text, (uint64_t(i) * 7919) % (1 << 20), 1, test::kSttFunc);
  const std::vector<uint8_t> f = b.Build();
  const ElfIndex index(View(f));
  // << binds tighter than <, so this compares 2^20 with kCount; 2^20 is larger, so the expected
  // count is kCount itself.
  EXPECT_EQ(index.SymbolCount(), size_t(1) << 20 < kCount ? 1u << 20 : kCount);
  // The index may spend at most about five bytes per symbol, plus a fixed allowance of 4096.
  EXPECT_LE(index.IndexBytes(), size_t(kCount) * 5 + 4096);
  // Symbol f5 sits at 5 * 7919 = 39595, below 2^20, so no wraparound applies.
  EXPECT_EQ(index.NameAt(b.Sections()[1].addr + 7919 * 5, false), "f5");
}

// Other machines, core files and the ELF32 classes (i386, x32: x86-64 code in ELF32), named from
// their headers, with the decoding mode of their code.
TEST(ElfHostile, MachinesClassesAndCoreFilesAreNamed) {
  struct Case {
    bool elf64;
    uint16_t type, machine;
    const char* description;
    int mode;
  };
  // e_machine 62 is x86-64, 3 i386, 183 AArch64 and 40 ARM; e_type 1 is relocatable, 2 executable,
  // 3 shared, 4 core. Mode 0 marks code that is not x86.
  const Case cases[] = {
      {true, 2, 183, "ELF64 AArch64: not x86 code", 0},
      {true, 3, 0x1234, "ELF64 machine 4660: not x86 code", 0},
      {true, 4, 62, "ELF64 x86-64 core file", 64},
      {true, 1, 62, "ELF64 x86-64 relocatable object", 64},
      {true, 2, 62, "ELF64 x86-64 executable", 64},
      {false, 3, 3, "ELF32 i386 shared object", 32},
      {false, 2, 62, "ELF32 x86-64 (x32) executable", 64},
      {false, 2, 40, "ELF32 ARM: not x86 code", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<uint8_t> f;
    if (c.elf64) {
      ElfBuilder b = SmallProgram();
      f = b.Build();
    } else {  // a header alone
      // 52 bytes is the ELF32 header size; the ident sets class 1 (32-bit), little-endian data and
      // version 1, with the rest left zero.
      f.assign(52, 0);
      const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
      std::copy(std::begin(ident), std::end(ident), f.begin());
    }
    // e_type and e_machine sit at offsets 16 and 18 in both classes, so the same pokes serve ELF32
    // and ELF64.
    ElfBuilder::Poke16(f, 16, c.type);
    ElfBuilder::Poke16(f, 18, c.machine);
    const ElfFile e = ElfFile::Read(View(f));
    EXPECT_EQ(e.Description(), c.description);
    EXPECT_EQ(e.CodeMode(), c.mode);
  }
}

// ---- Real files built by gcc, against readelf, nm and objdump ----

std::string Shell(const std::string& command) {
  // Runs the command through the shell and returns all of its standard output; stderr is not
  // captured, and a failed popen gives an empty string.
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // A file that cannot be opened yields an empty vector, which the tests assert against before
  // reading it.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Fixture {
  const char* name;
  const char* description;
};
const Fixture kFixtures[] = {
    {"elf64-pie", "ELF64 x86-64 position-independent executable"},
    {"elf64-nopie", "ELF64 x86-64 executable"},
    {"elf64-static", "ELF64 x86-64 executable"},
    {"elf64-stripped", "ELF64 x86-64 position-independent executable"},
    {"elf32-pie", "ELF32 i386 position-independent executable"},
    {"elf32-nopie", "ELF32 i386 executable"},
    {"elf64-cpp", "ELF64 x86-64 position-independent executable"},
    {"libelftest.so", "ELF64 x86-64 shared object"},
    {"elfobj.o", "ELF64 x86-64 relocatable object"},
};

// FIXTURE_DIR is supplied by the build and names the directory of the gcc-built files.
std::string Path(const char* name) { return std::string(FIXTURE_DIR) + "/" + name; }

TEST(ElfReal, HeadersSectionsSegmentsAndEntryAsReadelf) {
  for (const Fixture& fx : kFixtures) {
    SCOPED_TRACE(fx.name);
    const std::vector<uint8_t> f = ReadFile(Path(fx.name));
    ASSERT_FALSE(f.empty());
    const ElfIndex index(View(f));
    const ElfFile& e = index.File();
    EXPECT_EQ(e.Description(), fx.description);
    EXPECT_TRUE(e.Notes().empty());
    // Section names in table order.
    const std::string sections = Shell("readelf -SW " + Path(fx.name));
    // Matches rows such as "[ 1] .interp PROGBITS"; group 1 is the index and group 2 the name,
    // which is empty for row 0.
    std::regex row(R"(\[\s*(\d+)\]\s+(\S*)\s+[A-Z_0-9]+\s+)");
    std::vector<std::string> expected;
    for (std::sregex_iterator it(sections.begin(), sections.end(), row), end; it != end; ++it)
      if ((*it)[1] != "0") expected.push_back((*it)[2]);
    EXPECT_EQ(Names(e), expected);
    // Segments and the entry point.
    const std::string header = Shell("readelf -hW " + Path(fx.name));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(header, m, std::regex(R"(Number of program headers:\s+(\d+))")));
    EXPECT_EQ(e.Segments().size(), std::stoul(m[1]));
    ASSERT_TRUE(std::regex_search(header, m, std::regex(R"(Entry point address:\s+0x([0-9a-f]+))")));
    const uint64_t entry = std::stoull(m[1], nullptr, 16);
    EXPECT_EQ(e.Entry(), entry);
    // A zero entry, as in a relocatable object, must yield no entry point; otherwise the entry
    // must map back to the same address and fall in .text.
    const EntryPoint ep = FindElfEntryPoint(e);
    if (entry == 0) {
      EXPECT_EQ(ep.status, EntryPoint::Status::Nothing);
    } else {
      ASSERT_EQ(ep.status, EntryPoint::Status::Found);
      uint64_t address = 0;
      ASSERT_TRUE(e.AddressOf(ep.offset, &address));
      EXPECT_EQ(address, entry);
      EXPECT_EQ(e.SectionName(e.Sections()[size_t(e.SectionAt(ep.offset))]), ".text");
    }
  }
}

// The names nm lists for each address of a file's defined symbols (versions cut off).
std::map<uint64_t, std::set<std::string>> NmNames(const char* name) {
  // Collects both the regular and the dynamic symbol tables, so stripped files still yield
  // exported names. Several names can share an address, so each address maps to a set.
  std::map<uint64_t, std::set<std::string>> byAddress;
  std::istringstream nm(Shell("nm --defined-only " + Path(name) + " 2>/dev/null; nm -D --defined-only " +
                              Path(name) + " 2>/dev/null"));
  std::string line;
  while (std::getline(nm, line)) {
    std::istringstream fields(line);
    std::string address, type, symbol;
    // Keeps only code, data, bss, read-only, weak and indirect-function symbols; a line with fewer
    // than three fields is skipped.
    if (!(fields >> address >> type >> symbol) || std::string("TtDdBbRrWViu").find(type) == std::string::npos)
      continue;
    byAddress[std::stoull(address, nullptr, 16)].insert(symbol.substr(0, symbol.find('@')));
  }
  return byAddress;
}

TEST(ElfReal, DefinedSymbolsNamedAtTheirPlacesAsNm) {
  for (const Fixture& fx : kFixtures) {
    // An object file's symbol values are section offsets, not addresses, so nm's addresses cannot
    // be looked up here.
    if (std::string(fx.name) == "elfobj.o") continue;  // section offsets, checked below
    SCOPED_TRACE(fx.name);
    const std::vector<uint8_t> f = ReadFile(Path(fx.name));
    const ElfIndex index(View(f));
    size_t checked = 0;
    for (const auto& [address, names] : NmNames(fx.name)) {
      const std::string name = index.NameAt(address, true, false);
      // Only the names we do give are checked; nm also lists labels we do not index, so an empty
      // name is no failure.
      if (name.empty()) continue;  // a section or local label nm lists but we do not index
      EXPECT_TRUE(names.count(name)) << std::hex << address << " " << name;
      ++checked;
    }
    if (std::string(fx.name) != "elf64-stripped") {
      EXPECT_GT(checked, 3u);
    }
  }
}

TEST(ElfReal, CallsNamedAsObjdumpNamesThem) {
  for (const Fixture& fx : kFixtures) {
    if (std::string(fx.name) == "elfobj.o") continue;
    SCOPED_TRACE(fx.name);
    const std::vector<uint8_t> f = ReadFile(Path(fx.name));
    const ElfIndex index(View(f));
    const ListingSettings settings = MakeListingSettings(
        View(f), index.File().CodeMode(), index.Labels(true), false, false, false, InstructionSet::Full);
    // objdump's "call 1030 <puts@plt>" lines: the same name at the same file offset.
    std::istringstream dump(Shell("objdump -d --no-show-raw-insn -j .text " + Path(fx.name)));
    // Groups are the call's address, its target and the target's name with any "+offset" cut off
    // by the [^>+] class.
    std::regex call(R"(^\s*([0-9a-f]+):\s+call\s+([0-9a-f]+) <([^>+]+)>)");
    auto aliases = NmNames(fx.name);
    std::string line;
    size_t calls = 0, plt = 0;
    while (std::getline(dump, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, call)) continue;
      uint64_t offset = 0, target = 0;
      ASSERT_TRUE(index.File().FileOffsetOf(std::stoull(m[1], nullptr, 16), &offset));
      // Calls whose target has no file bytes are skipped, since the listing can only label offsets
      // inside the file.
      if (!index.File().FileOffsetOf(std::stoull(m[2], nullptr, 16), &target)) continue;
      ListingLine l;
      BuildAsmLine(settings, uint32_t(offset), l);
      const std::string text(l.text.View());
      // A stub's name as objdump gives it; a function by one of its aliases.
      const size_t arrow = text.find(" -> ");
      ASSERT_NE(arrow, std::string::npos) << text;
      const std::string ours = text.substr(arrow + 4);
      // PLT stubs must carry objdump's exact name; ordinary functions may carry any alias that nm
      // lists at the target.
      if (ours.find("@plt") != std::string::npos)
        EXPECT_EQ(ours, m[3].str()) << line;
      else
        EXPECT_TRUE(aliases[std::stoull(m[2], nullptr, 16)].count(ours)) << text << " / " << line;
      ++calls;
      // Adding the bool counts calls that go through a PLT stub; the static fixture makes none.
      plt += m[3].str().find("@plt") != std::string::npos;
    }
    EXPECT_GT(calls, 0u);
    if (std::string(fx.name) != "elf64-static") {
      EXPECT_GT(plt, 0u);
    }
  }
}

// The printed listing's label lines: each function and object that readelf lists and each PLT
// stub that objdump names, once, before the line that holds its first byte; nothing else.
TEST(ElfReal, LabelLinesAtTheSymbolsStartsAsReadelfAndObjdump) {
  for (const Fixture& fx : kFixtures) {
    SCOPED_TRACE(fx.name);
    const std::vector<uint8_t> f = ReadFile(Path(fx.name));
    const ElfIndex index(View(f));
    const ElfFile& e = index.File();
    // In a relocatable object, symbol values are offsets into their sections, not addresses.
    const bool object = e.Type() == kElfRel;
    // The names by file offset: readelf's defined functions and objects, objdump's stubs.
    std::map<uint64_t, std::set<std::string>> expected;
    std::istringstream symbols(Shell("readelf -sW " + Path(fx.name)));
    // Groups: value, type, section index and name. Requiring a numeric index drops UND and ABS
    // symbols.
    std::regex symbol(R"(^\s*\d+:\s+([0-9a-f]+)\s+\d+\s+(FUNC|OBJECT|IFUNC)\s+\S+\s+\S+\s+(\d+)\s+(\S+))");
    for (std::string line; std::getline(symbols, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, symbol)) continue;
      const uint64_t value = std::stoull(m[1], nullptr, 16);
      const size_t section = std::stoul(m[3]);
      uint64_t offset = 0;
      if (object) {
        if (section >= e.Sections().size() || !e.Sections()[section].inFile) continue;
        offset = e.Sections()[section].offset + value;
      } else if (!e.FileOffsetOf(value, &offset)) {
        continue;  // in no segment's file bytes (.bss)
      }
      if (offset >= f.size()) continue;
      expected[offset].insert(m[4].str().substr(0, m[4].str().find('@')));
    }
    std::istringstream dump(Shell("objdump -d " + Path(fx.name)));
    // Matches objdump's stub headers such as "0000000000001030 <puts@plt>:"; the first character
    // must be a letter or underscore.
    std::regex stub(R"(^([0-9a-f]+) <([A-Za-z_][^>*]*@plt)>:)");
    size_t stubs = 0;
    for (std::string line; std::getline(dump, line);) {
      std::smatch m;
      uint64_t offset = 0;
      if (!std::regex_search(line, m, stub) ||
          !e.FileOffsetOf(std::stoull(m[1], nullptr, 16), &offset))
        continue;
      expected[offset].insert(m[2]);
      ++stubs;
    }
    // Ours: the label lines and the line each stands before.
    ListingSettings settings = MakeListingSettings(View(f), e.CodeMode(), index.Labels(true),
                                                   false, false, false, InstructionSet::Full);
    // Reuses the index as the name source so that label lines are printed.
    settings.names = LineNameSource{&index, nullptr, true};
    std::string printed;
    WritePrintedLines(settings, false, 0, UINT64_MAX, UINT64_MAX, [&](std::string_view text) {
      printed.append(text);
      return true;
    });
    struct Label {
      std::string name;
      uint64_t begin = 0, end = 0;  // the line it stands before
    };
    std::vector<Label> labels;
    size_t waiting = 0;  // labels before the next listing line
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
      // Listing lines start with a space and an 8-digit hex offset; any other line must be a
      // "name:" label line.
      if (line.empty() || line[0] != ' ') {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), ':') << line;
        labels.push_back({line.substr(0, line.size() - 1)});
        ++waiting;
        continue;
      }
      const uint64_t offset = std::stoull(line.substr(1, 8), nullptr, 16);
      // Labels waiting since the last listing line take this line's offset as their begin.
      for (size_t i = labels.size() - waiting; i < labels.size(); ++i) labels[i].begin = offset;
      // Walking back from just before the new labels, every earlier label still without an end
      // takes this line's offset, so a label covers its own line: "main" before the line at
      // 0x1139, followed by a line at 0x113A, gives [0x1139, 0x113A).
      for (size_t i = labels.size() - waiting; i-- > 0 && labels[i].end == 0;) labels[i].end = offset;
      waiting = 0;
    }
    // A label before the last printed line has no next line; it, and any label whose range came
    // out empty, is stretched to the end of the file.
    for (Label& l : labels)
      if (l.end == 0 || l.end == l.begin) l.end = f.size();
    // One label a named offset, in the line that holds it, with one of its names.
    ASSERT_EQ(labels.size(), expected.size());
    for (const auto& named : expected) {
      const uint64_t offset = named.first;
      const std::set<std::string>& names = named.second;
      const auto it = std::find_if(labels.begin(), labels.end(), [&](const Label& l) {
        return l.begin <= offset && offset < l.end && names.count(l.name);
      });
      EXPECT_NE(it, labels.end()) << std::hex << offset << " " << *names.begin();
    }
    if (std::string(fx.name) == "elf64-pie") {
      EXPECT_GT(stubs, 2u);
      // A function starts a line: its label stands right before it.
      uint64_t main = 0;
      for (const auto& [offset, names] : expected)
        if (names.count("main")) main = offset;
      char line[24];
      // A function's label must stand right before the line that starts at its offset, printed as
      // 8 uppercase hex digits.
      std::snprintf(line, sizeof line, "\nmain:\n %08X", unsigned(main));
      EXPECT_NE(printed.find(line), std::string::npos);
      // Find takes a label line's text for its line's, forward and backward.
      for (const char* text : {"main:", "MAIN:"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FindListingTextForward(settings, false, text, 0).offset, main);
        EXPECT_EQ(FindListingTextBackward(settings, false, text, uint32_t(f.size())).offset, main);
      }
    }
  }
}

TEST(ElfReal, CppNamesDemangledOrAsStored) {
  const std::vector<uint8_t> f = ReadFile(Path("elf64-cpp"));
  const ElfIndex index(View(f));
  std::smatch m;
  const std::string nm = Shell("nm " + Path("elf64-cpp"));
  // Finds a mangled function in the code section whose name begins with the shapes namespace's
  // Scale.
  ASSERT_TRUE(std::regex_search(nm, m, std::regex(R"(([0-9a-f]+) T (_ZN6shapes5Scale\S+))")));
  const uint64_t address = std::stoull(m[1], nullptr, 16);
  EXPECT_EQ(index.NameAt(address, true), m[2].str());
  // c++filt's output ends in a newline, so only as many characters as our name holds are compared.
  EXPECT_EQ(index.NameAt(address, false), Shell("c++filt " + m[2].str()).substr(0, index.NameAt(address, false).size()));
  EXPECT_EQ(index.NameAt(address, false), "shapes::Scale(shapes::Circle const&, int)");
}

TEST(ElfReal, LibrariesImportsAndVersionedExportsAsReadelf) {
  {
    const std::vector<uint8_t> f = ReadFile(Path("libelftest.so"));
    const ElfIndex index(View(f));
    const ElfDynamicInfo info = ReadElfDynamicInfo(index);
    std::set<std::string> exports;
    for (const ElfExport& e : info.exports)
      exports.insert(std::string(e.name) + "@" + std::string(e.version));
    EXPECT_TRUE(exports.count("lib_old@LIBTEST_1.0"));
    EXPECT_TRUE(exports.count("lib_new@LIBTEST_2.0"));
    EXPECT_TRUE(exports.count("lib_counter@LIBTEST_1.0"));
  }
  const std::vector<uint8_t> f = ReadFile(Path("elf64-pie"));
  const ElfIndex index(View(f));
  const ElfDynamicInfo info = ReadElfDynamicInfo(index);
  const std::string dynamic = Shell("readelf -dW " + Path("elf64-pie"));
  std::vector<std::string> needed;
  std::regex row(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  for (std::sregex_iterator it(dynamic.begin(), dynamic.end(), row), end; it != end; ++it)
    needed.push_back((*it)[1]);
  // readelf's NEEDED libraries must form a prefix of ours, in the same order.
  ASSERT_GE(info.libraries.size(), needed.size());
  for (size_t i = 0; i < needed.size(); ++i) EXPECT_EQ(info.libraries[i].name, needed[i]);
  std::set<std::string> imports;
  for (const ElfLibrary& l : info.libraries)
    for (const ElfImport& i : l.imports)
      imports.insert(std::string(l.name) + ":" + std::string(i.name) + "@" + std::string(i.version));
  // Imports are keyed as library, name and version, so this checks that puts is tied to libc with
  // its version.
  EXPECT_TRUE(imports.count("libc.so.6:puts@GLIBC_2.2.5"));
}

TEST(ElfReal, LoadedFilesOpenInTheirView) {
  struct Case {
    const char* name;
    DefaultView view;
  };
  for (const Case& c : {Case{"elf64-pie", DefaultView::Asm64}, Case{"elf32-nopie", DefaultView::Asm32},
                        Case{"elfobj.o", DefaultView::Asm64}}) {
    FileImage image;
    const LoadResult r = LoadFile(image, Path(c.name).c_str());
    ASSERT_TRUE(r.Ok());
    EXPECT_TRUE(r.IsElf());
    // The default view follows the class and machine: i386 code opens in 32-bit mode, and x86-64
    // executables and objects open in 64-bit mode.
    const DefaultDecoding d = DefaultDecodingOf(r);
    EXPECT_EQ(d.view, c.view);
    EXPECT_TRUE(d.fullSet);
    ASSERT_NE(image.Elf(), nullptr);
    // The load result's code note must match the description of the ELF file that the image holds.
    EXPECT_STREQ(r.CodeNote(), image.Elf()->File().Description().c_str());
  }
}

}  // namespace
}  // namespace x86dasm
