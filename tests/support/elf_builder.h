// Test helper that builds small ELF64 x86-64 files in memory, hostile ones included.
//
//   ElfBuilder b;                                      // ET_DYN, x86-64, loaded at 0x400000
//   int text = b.AddSection(".text", kShtProgbits, kShfAlloc | kShfExecInstr, {0xC3});
//   b.AddSymbol("main", text, 0, 1, kSttFunc);           // value: offset inside the section
//   std::vector<uint8_t> file = b.Build();
//
// Build() lays out the ELF header, the program headers, the sections' data (16-byte aligned),
// .symtab/.strtab when symbols were added, .shstrtab and the section headers. Allocated sections
// get address base + file offset, and one PT_LOAD maps the whole file at base (loadAll). Hostile
// variants are made afterwards with Poke and by resizing the vector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace x86dasm::test {

inline constexpr uint32_t kShtProgbits = 1;
inline constexpr uint8_t kSttObject = 1, kSttFunc = 2;
inline constexpr uint8_t kStbGlobal = 1;

class ElfBuilder {
 public:
  struct Section {
    std::string name;
    uint32_t type = 0;
    uint64_t flags = 0;
    std::vector<uint8_t> data;
    uint32_t link = 0, info = 0;
    uint64_t entsize = 0;
    // Set by Build().
    uint64_t offset = 0, addr = 0;
  };
  struct Segment {
    uint32_t type, flags;
    uint64_t offset, vaddr, filesz, memsz;
  };

  uint16_t type = 3;      // ET_DYN
  uint16_t machine = 62;  // x86-64
  uint64_t base = 0x400000;
  bool loadAll = true;
  uint64_t entry = 0;  // an address; 0: none

  // Returns the section's index (the null section is 0).
  int AddSection(std::string name, uint32_t type, uint64_t flags, std::vector<uint8_t> data,
                 uint32_t link = 0, uint32_t info = 0, uint64_t entsize = 0);
  // A symbol defined at an offset of a section's data (section 0: undefined).
  void AddSymbol(std::string name, int section, uint64_t value, uint64_t size, uint8_t type,
                 uint8_t bind = kStbGlobal);
  // Extra program headers, after the PT_LOAD of loadAll.
  void AddSegment(const Segment& s) { segments_.push_back(s); }

  std::vector<uint8_t> Build();

  // After Build(): the sections (with their offsets and addresses), the section header table's
  // offset and the symbol table's section index (0: none).
  const std::vector<Section>& Sections() const { return sections_; }
  uint64_t SectionHeaderOffset() const { return shoff_; }
  int SymtabIndex() const { return symtab_; }

  static void Poke16(std::vector<uint8_t>& f, uint64_t at, uint16_t v);
  static void Poke32(std::vector<uint8_t>& f, uint64_t at, uint32_t v);
  static void Poke64(std::vector<uint8_t>& f, uint64_t at, uint64_t v);

 private:
  struct Symbol {
    std::string name;
    int section;
    uint64_t value, size;
    uint8_t info;
  };
  std::vector<Section> sections_{Section{}};
  std::vector<Symbol> symbols_;
  std::vector<Segment> segments_;
  uint64_t shoff_ = 0;
  int symtab_ = 0;
};

}  // namespace x86dasm::test
