// ELF files: the header, the program headers and the section headers with their names, read
// through ImageView with every table cut to what lies inside the file, and the mapping between
// file offsets and virtual addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pe/image_view.h"

namespace x86dasm {

// e_type values.
inline constexpr uint16_t kElfRel = 1;
inline constexpr uint16_t kElfExec = 2;
inline constexpr uint16_t kElfDyn = 3;
inline constexpr uint16_t kElfCore = 4;
// e_machine values read as x86 code.
inline constexpr uint16_t kElfMachine386 = 3;
inline constexpr uint16_t kElfMachineX86_64 = 62;

// Section header types and special indices.
inline constexpr uint32_t kShtSymtab = 2;
inline constexpr uint32_t kShtStrtab = 3;
inline constexpr uint32_t kShtRela = 4;
inline constexpr uint32_t kShtDynamic = 6;
inline constexpr uint32_t kShtNobits = 8;
inline constexpr uint32_t kShtRel = 9;
inline constexpr uint32_t kShtDynsym = 11;
inline constexpr uint32_t kShtGnuVerdef = 0x6FFFFFFD;
inline constexpr uint32_t kShtGnuVerneed = 0x6FFFFFFE;
inline constexpr uint32_t kShtGnuVersym = 0x6FFFFFFF;
inline constexpr uint32_t kShnUndef = 0;
inline constexpr uint32_t kShnLoreserve = 0xFF00;
inline constexpr uint32_t kShnAbs = 0xFFF1;
inline constexpr uint32_t kShnXindex = 0xFFFF;
inline constexpr uint64_t kShfAlloc = 2;
inline constexpr uint64_t kShfExecInstr = 4;

// Program header types and flags.
inline constexpr uint32_t kPtLoad = 1;
inline constexpr uint32_t kPtDynamic = 2;
inline constexpr uint32_t kPtInterp = 3;
inline constexpr uint16_t kPnXnum = 0xFFFF;

// Dynamic tags.
inline constexpr int64_t kDtNull = 0;
inline constexpr int64_t kDtNeeded = 1;
inline constexpr int64_t kDtSoname = 14;
inline constexpr int64_t kDtFlags1 = 0x6FFFFFFB;
inline constexpr uint64_t kDf1Pie = 0x08000000;

// Where a file offset of an ELF file lies: its virtual address (when a segment, or an object's
// section, maps it) and the section whose data holds it (its name, control characters as '.').
struct ElfLocation {
  bool mapped = false;
  uint64_t address = 0;
  std::string section;  // empty: in no section's data
};

// The names readelf gives the types ("LOAD", "PROGBITS"), or the number in hexadecimal.
std::string ElfSegmentTypeName(uint32_t type);
std::string ElfSectionTypeName(uint32_t type);

// The "\x7F" "ELF" signature.
bool HasElfMagic(ImageView image);

struct ElfSegment {
  uint32_t type = 0, flags = 0;
  uint64_t offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, align = 0;
};

struct ElfSection {
  uint32_t nameOffset = 0;  // in the section name string table
  uint32_t type = 0;
  uint64_t flags = 0, addr = 0, offset = 0, size = 0;
  uint32_t link = 0, info = 0;
  uint64_t addralign = 0, entsize = 0;
  // The section's bytes lie in the file: not SHT_NOBITS, and [offset, offset + size) inside it.
  bool inFile = false;
};

// Ranges [start, start + size), each with a value: the first range added that holds a number.
class SpanIndex {
 public:
  void Add(uint64_t start, uint64_t size, uint64_t value);
  void Build();  // once every range is added
  // The first range in the order added that holds x: its start and value. With runEnd, also the
  // end of the values after x that Find answers the same way (the same range, or none).
  bool Find(uint64_t x, uint64_t* start, uint64_t* value, uint64_t* runEnd = nullptr) const;

 private:
  struct Span {
    uint64_t start, end, value;
    uint32_t order;
  };
  std::vector<Span> spans_;      // sorted by start once built
  std::vector<uint64_t> maxEnd_;  // the largest end among spans_[0..i]
};

// A read ELF file. Tables are cut to the entries that lie wholly inside the file, so that their
// size is bounded by the file's; what was cut is counted in the notes.
class ElfFile {
 public:
  static ElfFile Read(ImageView image);

  bool Valid() const { return valid_; }  // the signature and a known class and data encoding
  bool Is64() const { return is64_; }
  bool BigEndian() const { return bigEndian_; }
  uint16_t Type() const { return type_; }
  uint16_t Machine() const { return machine_; }
  uint64_t Entry() const { return entry_; }
  uint64_t PhOff() const { return phoff_; }
  uint64_t ShOff() const { return shoff_; }
  uint32_t Flags() const { return flags_; }
  // The section count and string table index, extended through section 0 when the header's
  // fields say so (e_shnum 0, e_shstrndx SHN_XINDEX, e_phnum PN_XNUM).
  uint64_t SectionCount() const { return shnum_; }
  uint64_t SegmentCount() const { return phnum_; }
  uint32_t SectionNameIndex() const { return shstrndx_; }

  // x86 code this program decodes: i386 (32-bit code) or x86-64 (64-bit code, ELF64 and x32).
  bool IsX86() const;
  // The decoding mode of its code: 64 for x86-64, 32 for i386, 0 for anything else.
  int CodeMode() const;
  // A position-independent executable: ET_DYN with a PT_INTERP segment or DF_1_PIE.
  bool IsPie() const { return pie_; }
  // "ELF64 x86-64 position-independent executable", "ELF64 AArch64: not x86 code", ...
  std::string Description() const;

  const std::vector<ElfSegment>& Segments() const { return segments_; }
  const std::vector<ElfSection>& Sections() const { return sections_; }
  // The name of a section, at most kMaxNameLength bytes, as stored (may hold any bytes).
  std::string_view SectionName(const ElfSection& s) const;
  // The text of a NUL-terminated string at offset into a section used as a string table: cut at
  // the section's end (a table without its NUL) and after kMaxNameLength bytes; empty when the
  // section does not lie in the file or the offset is outside it.
  std::string_view StringAt(uint32_t tableSection, uint64_t offset) const;
  static constexpr size_t kMaxNameLength = 4096;

  // The entries that were left out, each a note for --info ("" when none).
  const std::vector<std::string>& Notes() const { return notes_; }

  // File offset <-> virtual address: through the PT_LOAD segments' file data (executables,
  // shared objects, core files), through the sections that occupy memory in a relocatable object
  // (whose addresses overlap: the first section in table order wins).
  bool AddressOf(uint64_t fileOffset, uint64_t* address) const;
  // The same, with the end of the file offsets after fileOffset that map on from it alike (or
  // that no segment maps, when it has no address).
  bool AddressOf(uint64_t fileOffset, uint64_t* address, uint64_t* runEnd) const;
  bool FileOffsetOf(uint64_t address, uint64_t* fileOffset) const;
  // The index of the section whose file data holds the offset (the first in table order), or -1.
  int64_t SectionAt(uint64_t fileOffset) const;

  // Readers of the file's fields in its class.
  uint64_t Word(uint64_t offset) const {  // Elf32_Addr/Off/Word or Elf64_Addr/Off/Xword
    return is64_ ? image_.U64(offset) : image_.U32(offset);
  }
  ImageView Image() const { return image_; }

 private:
  void ReadHeader();
  void ReadSections();
  void ReadSegments();
  void ReadDynamicFlags();
  void BuildMaps();

  ImageView image_;
  bool valid_ = false, is64_ = false, bigEndian_ = false, pie_ = false;
  uint16_t type_ = 0, machine_ = 0;
  uint64_t entry_ = 0, phoff_ = 0, shoff_ = 0;
  uint32_t flags_ = 0;
  uint16_t phentsize_ = 0, shentsize_ = 0;
  uint64_t shnum_ = 0, phnum_ = 0;
  uint32_t shstrndx_ = 0;
  std::vector<ElfSegment> segments_;
  std::vector<ElfSection> sections_;
  std::vector<std::string> notes_;

  SpanIndex byOffset_, byAddress_, sectionsByOffset_;
};

ElfLocation LocateElfOffset(const ElfFile& elf, uint64_t fileOffset);

}  // namespace x86dasm
