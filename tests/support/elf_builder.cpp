/*
 * Builds a little-endian ELF64 file in memory from recorded sections, symbols and extra segments.
 * AddSection, AddSymbol and AddSegment only record; Build then appends .strtab and .symtab (when
 * there are symbols) and .shstrtab to the builder's own section list, lays out the headers' room
 * and the 16-byte aligned section data, patches symbol values, and writes the section headers, ELF
 * header and program headers. Build adds those generated sections to the list each time it runs.
 */
#include "tests/support/elf_builder.h"

namespace x86dasm::test {

int ElfBuilder::AddSection(std::string name, uint32_t sectionType, uint64_t flags,
                           std::vector<uint8_t> data, uint32_t link, uint32_t info,
                           uint64_t entsize) {
  Section s;
  s.name = std::move(name);
  s.type = sectionType;
  s.flags = flags;
  s.data = std::move(data);
  s.link = link;
  s.info = info;
  s.entsize = entsize;
  sections_.push_back(std::move(s));
  return int(sections_.size() - 1);
}

void ElfBuilder::AddSymbol(std::string name, int section, uint64_t value, uint64_t size,
                           uint8_t symbolType, uint8_t bind) {
  // st_info packs the bind into the high nibble and the type into the low one, e.g. bind 1 with
  // type 2 gives 0x12.
  symbols_.push_back({std::move(name), section, value, size, uint8_t(bind << 4 | symbolType)});
}

// These writes do not grow the vector, so at plus the width must already lie inside f.
void ElfBuilder::Poke16(std::vector<uint8_t>& f, uint64_t at, uint16_t v) {
  for (int i = 0; i < 2; ++i) f[at + i] = uint8_t(v >> (8 * i));
}
void ElfBuilder::Poke32(std::vector<uint8_t>& f, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}
void ElfBuilder::Poke64(std::vector<uint8_t>& f, uint64_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) f[at + i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> ElfBuilder::Build() {
  // The symbol table and its strings come after the sections they refer to.
  if (!symbols_.empty()) {
    // Offset 0 of the string table is a NUL byte, and the table starts with a 24-byte zero entry
    // that serves as symbol 0, the null symbol.
    std::vector<uint8_t> strings{0}, table(24, 0);
    for (const Symbol& s : symbols_) {
      std::vector<uint8_t> e(24, 0);
      // The name offset is the string table's size before the name is appended, so the first
      // symbol's name is at offset 1.
      Poke32(e, 0, uint32_t(strings.size()));
      strings.insert(strings.end(), s.name.begin(), s.name.end());
      strings.push_back(0);
      e[4] = s.info;
      // The builder's section index is written as st_shndx; it matches the header index because
      // headers are written in list order.
      Poke16(e, 6, uint16_t(s.section));
      Poke64(e, 8, s.value);  // made an address or offset below
      Poke64(e, 16, s.size);
      table.insert(table.end(), e.begin(), e.end());
    }
    // Type 3 is a string table and type 2 a symbol table; link ties .symtab to .strtab, info 1
    // marks only the null symbol as local, and entries are 24 bytes.
    const int strtab = AddSection(".strtab", 3, 0, std::move(strings));
    symtab_ = AddSection(".symtab", 2, 0, std::move(table), uint32_t(strtab), 1, 24);
  }
  std::vector<uint8_t> names{0};
  // Section 0 keeps name offset 0; the extra last slot receives .shstrtab's own name, whose
  // section does not exist yet.
  std::vector<uint32_t> nameOffsets(sections_.size() + 1, 0);
  for (size_t i = 1; i < sections_.size(); ++i) {
    nameOffsets[i] = uint32_t(names.size());
    names.insert(names.end(), sections_[i].name.begin(), sections_[i].name.end());
    names.push_back(0);
  }
  nameOffsets.back() = uint32_t(names.size());
  const std::string shstrtab = ".shstrtab";
  names.insert(names.end(), shstrtab.begin(), shstrtab.end());
  names.push_back(0);
  // After this call shstrndx equals nameOffsets.size() - 1, which the header loop relies on.
  const int shstrndx = AddSection(shstrtab, 3, 0, names);

  const uint64_t phnum = (loadAll ? 1 : 0) + segments_.size();
  // Room for the 64-byte ELF header and a 56-byte entry per program header comes before any
  // section data.
  std::vector<uint8_t> f(64 + 56 * phnum, 0);
  for (size_t i = 1; i < sections_.size(); ++i) {
    Section& s = sections_[i];
    f.resize((f.size() + 15) / 16 * 16, 0);
    s.offset = f.size();
    // Flag 2 (allocated) gets base plus the file offset, matching the single load segment that
    // maps the whole file at base; other sections get address 0.
    s.addr = (s.flags & 2) ? base + s.offset : 0;
    f.insert(f.end(), s.data.begin(), s.data.end());
  }
  // Symbol values: addresses in a program, offsets in an object's section.
  if (symtab_ != 0) {
    for (size_t k = 0; k < symbols_.size(); ++k) {
      const Symbol& s = symbols_[k];
      // Entry k + 1 skips the null symbol, and +8 is the st_value field.
      const uint64_t at = sections_[size_t(symtab_)].offset + 24 * (k + 1) + 8;
      const Section& in = sections_[size_t(s.section)];
      // Undefined symbols and those in a relocatable file (type 1) keep the given value; otherwise
      // the section's address is added, e.g. base 0x400000, section at offset 0x80, value 0 gives
      // 0x400080.
      Poke64(f, at, s.section != 0 && type != 1 ? in.addr + s.value : s.value);
    }
  }
  f.resize((f.size() + 7) / 8 * 8, 0);
  shoff_ = f.size();
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    std::vector<uint8_t> h(64, 0);
    if (i != 0) {
      // .shstrtab's name offset comes from the last slot filled above.
      Poke32(h, 0, nameOffsets[i == size_t(shstrndx) ? nameOffsets.size() - 1 : i]);
      Poke32(h, 4, s.type);
      Poke64(h, 8, s.flags);
      Poke64(h, 16, s.addr);
      Poke64(h, 24, s.offset);
      Poke64(h, 32, s.data.size());
      Poke32(h, 40, s.link);
      Poke32(h, 44, s.info);
      Poke64(h, 56, s.entsize);
    }
    f.insert(f.end(), h.begin(), h.end());
  }
  // Magic, class 2 (64-bit), data 1 (little-endian), version 1; the rest of e_ident stays zero.
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  for (size_t i = 0; i < sizeof ident; ++i) f[i] = ident[i];
  Poke16(f, 16, type);
  Poke16(f, 18, machine);
  Poke32(f, 20, 1);
  Poke64(f, 24, entry);
  Poke64(f, 32, 64);
  Poke64(f, 40, shoff_);
  Poke16(f, 52, 64);
  Poke16(f, 54, 56);
  Poke16(f, 56, uint16_t(phnum));
  Poke16(f, 58, 64);
  Poke16(f, 60, uint16_t(sections_.size()));
  Poke16(f, 62, uint16_t(shstrndx));
  uint64_t ph = 64;
  auto segment = [&](const Segment& s) {
    Poke32(f, ph, s.type);
    Poke32(f, ph + 4, s.flags);
    Poke64(f, ph + 8, s.offset);
    Poke64(f, ph + 16, s.vaddr);
    Poke64(f, ph + 24, s.vaddr);
    Poke64(f, ph + 32, s.filesz);
    Poke64(f, ph + 40, s.memsz);
    ph += 56;
  };
  // Type 1 is a load segment and flags 5 are read and execute; the sizes cover the whole file,
  // which is already final because the program headers fill preallocated room.
  if (loadAll) segment({1, 5, 0, base, f.size(), f.size()});
  for (const Segment& s : segments_) segment(s);
  return f;
}

}  // namespace x86dasm::test
