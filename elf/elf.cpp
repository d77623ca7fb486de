/*
 * Parses an ELF image and maps between file offsets, addresses and sections. Read checks the magic
 * and reads the header; for little-endian files it then reads the section headers, the program
 * headers and the PIE flag, and builds span indexes, in that order. Section headers come before
 * program headers because section 0 can hold the extended program header count, and BuildMaps runs
 * last because it needs both tables. Problems such as cut-off tables are kept as notes rather than
 * failing the read. Description names the class, machine and file type; AddressOf, FileOffsetOf
 * and SectionAt answer lookups through the span indexes.
 */
#include "elf/elf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace x86dasm {
namespace {

// Record sizes of the ELF header, program header and section header for each class; entry sizes
// below these are refused when the tables are read.
constexpr uint32_t kEhdr32Size = 52;
constexpr uint32_t kEhdr64Size = 64;
constexpr uint32_t kPhdr32Size = 32;
constexpr uint32_t kPhdr64Size = 56;
constexpr uint32_t kShdr32Size = 40;
constexpr uint32_t kShdr64Size = 64;

struct MachineName {
  uint16_t machine;
  const char* name;
};
// Machine numbers that Description names; any other number prints as "machine N".
constexpr MachineName kMachines[] = {
    {2, "SPARC"},       {3, "i386"},        {4, "m68k"},      {8, "MIPS"},     {20, "PowerPC"},
    {21, "PowerPC64"},  {22, "S/390"},      {40, "ARM"},      {42, "SuperH"},  {43, "SPARC V9"},
    {50, "IA-64"},      {62, "x86-64"},     {183, "AArch64"}, {243, "RISC-V"}, {247, "BPF"},
    {258, "LoongArch"},
};

// Returns nullptr for types outside these four, so Description falls back to the hex number;
// ET_DYN splits on the PIE flag.
const char* TypeName(uint16_t type, bool pie) {
  switch (type) {
    case kElfRel:
      return "relocatable object";
    case kElfExec:
      return "executable";
    case kElfDyn:
      return pie ? "position-independent executable" : "shared object";
    case kElfCore:
      return "core file";
    default:
      return nullptr;
  }
}

struct TypeNameEntry {
  uint32_t type;
  const char* name;
};
constexpr TypeNameEntry kSegmentTypes[] = {
    {0, "NULL"},     {1, "LOAD"},       {2, "DYNAMIC"}, {3, "INTERP"},
    {4, "NOTE"},     {5, "SHLIB"},      {6, "PHDR"},    {7, "TLS"},
    {0x6474E550, "GNU_EH_FRAME"},       {0x6474E551, "GNU_STACK"},
    {0x6474E552, "GNU_RELRO"},          {0x6474E553, "GNU_PROPERTY"},
};
constexpr TypeNameEntry kSectionTypes[] = {
    {0, "NULL"},           {1, "PROGBITS"},       {2, "SYMTAB"},        {3, "STRTAB"},
    {4, "RELA"},           {5, "HASH"},           {6, "DYNAMIC"},       {7, "NOTE"},
    {8, "NOBITS"},         {9, "REL"},            {11, "DYNSYM"},       {14, "INIT_ARRAY"},
    {15, "FINI_ARRAY"},    {16, "PREINIT_ARRAY"}, {17, "GROUP"},        {18, "SYMTAB_SHNDX"},
    {0x6FFFFFF6, "GNU_HASH"}, {kShtGnuVerdef, "VERDEF"}, {kShtGnuVerneed, "VERNEED"},
    {kShtGnuVersym, "VERSYM"},
};

// Linear search of a name table; a type not listed prints as hex, so 0x70000001 gives
// "0x70000001".
template <size_t n>
std::string TypeName(const TypeNameEntry (&table)[n], uint32_t type) {
  for (const TypeNameEntry& e : table)
    if (e.type == type) return e.name;
  char number[16];
  std::snprintf(number, sizeof number, "0x%X", type);
  return number;
}

}  // namespace

std::string ElfSegmentTypeName(uint32_t type) { return TypeName(kSegmentTypes, type); }
std::string ElfSectionTypeName(uint32_t type) { return TypeName(kSectionTypes, type); }

// Checks the size first so the four byte reads stay inside the image.
bool HasElfMagic(ImageView image) {
  return image.size >= 4 && image.U8(0) == 0x7F && image.U8(1) == 'E' && image.U8(2) == 'L' &&
         image.U8(3) == 'F';
}

ElfFile ElfFile::Read(ImageView image) {
  ElfFile f;
  f.image_ = image;
  // Without the magic, valid_ stays false; a big-endian file stops after the header, so only its
  // class, type and machine are known.
  if (!HasElfMagic(image)) return f;
  f.ReadHeader();
  if (!f.valid_ || f.bigEndian_) return f;
  f.ReadSections();
  f.ReadSegments();
  f.ReadDynamicFlags();
  f.BuildMaps();
  return f;
}

void ElfFile::ReadHeader() {
  const uint8_t elfClass = image_.U8(4), data = image_.U8(5);
  // Class byte 1 or 2 means 32- or 64-bit, data byte 1 or 2 means little- or big-endian; any other
  // value leaves the file invalid.
  if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2)) return;
  valid_ = true;
  is64_ = elfClass == 2;
  bigEndian_ = data == 2;
  // Swaps the two bytes when the file is big-endian, so type and machine read correctly in either
  // byte order.
  auto half = [&](uint64_t at) {
    const uint16_t v = image_.U16(at);
    return bigEndian_ ? uint16_t(v >> 8 | v << 8) : v;
  };
  type_ = half(16);
  machine_ = half(18);
  if (bigEndian_) return;  // named, not read further
  const uint32_t headerSize = is64_ ? kEhdr64Size : kEhdr32Size;
  // A short header is only noted; the remaining fields are still read.
  if (image_.size < headerSize) notes_.push_back("the ELF header is cut off by the end of the file");
  // e_entry sits at 24 in both classes; the next two fields are words of 4 or 8 bytes, so e_flags
  // falls at 36 in ELF32 and 48 in ELF64.
  constexpr uint32_t at = 24;  // e_entry
  entry_ = Word(at);
  const uint32_t w = is64_ ? 8 : 4;
  phoff_ = Word(at + w);
  shoff_ = Word(at + 2 * w);
  const uint32_t rest = at + 3 * w;  // e_flags
  flags_ = image_.U32(rest);
  phentsize_ = image_.U16(rest + 6);
  phnum_ = image_.U16(rest + 8);
  shentsize_ = image_.U16(rest + 10);
  shnum_ = image_.U16(rest + 12);
  shstrndx_ = image_.U16(rest + 14);
}

void ElfFile::ReadSections() {
  const uint32_t entry = is64_ ? kShdr64Size : kShdr32Size;
  // No section header table means zero sections, whatever e_shnum says.
  if (shoff_ == 0) {
    shnum_ = 0;
    return;
  }
  // Smaller entries would run into the next record; larger entries are accepted and stepped over
  // by shentsize_.
  if (shentsize_ < entry) {
    notes_.push_back("section headers of " + std::to_string(shentsize_) +
                     " bytes are too small: none read");
    shnum_ = 0;
    return;
  }
  auto read = [&](uint64_t at) {
    ElfSection s;
    s.nameOffset = image_.U32(at);
    s.type = image_.U32(at + 4);
    if (is64_) {
      s.flags = image_.U64(at + 8);
      s.addr = image_.U64(at + 16);
      s.offset = image_.U64(at + 24);
      s.size = image_.U64(at + 32);
      s.link = image_.U32(at + 40);
      s.info = image_.U32(at + 44);
      s.addralign = image_.U64(at + 48);
      s.entsize = image_.U64(at + 56);
    } else {
      s.flags = image_.U32(at + 8);
      s.addr = image_.U32(at + 12);
      s.offset = image_.U32(at + 16);
      s.size = image_.U32(at + 20);
      s.link = image_.U32(at + 24);
      s.info = image_.U32(at + 28);
      s.addralign = image_.U32(at + 32);
      s.entsize = image_.U32(at + 36);
    }
    // NOBITS sections have no file bytes; any other section counts as in the file only when its
    // whole range lies in the image.
    s.inFile = s.type != kShtNobits && image_.Contains(s.offset, s.size);
    return s;
  };
  // At least section 0 must lie in the file, since it may hold the real counts.
  if (!image_.Contains(shoff_, entry)) {
    notes_.push_back("the section headers lie outside the file");
    shnum_ = 0;
    return;
  }
  // Section 0 holds the extended count, string table index and program header count.
  const ElfSection zero = read(shoff_);
  if (shnum_ == 0) shnum_ = zero.size;
  if (shstrndx_ == kShnXindex) shstrndx_ = zero.link;
  if (phnum_ == kPnXnum) phnum_ = zero.info;
  // Counts whole entries between the table and the end of the file: a 1000-byte file with the
  // table at 360 and 64-byte entries fits 10.
  const uint64_t fit = (image_.size - shoff_) / shentsize_;
  uint64_t count = shnum_;
  if (count > fit) {
    notes_.push_back("the file holds " + std::to_string(fit) + " of " + std::to_string(shnum_) +
                     " section headers");
    count = fit;
  }
  sections_.reserve(count);
  for (uint64_t i = 0; i < count; ++i) sections_.push_back(read(shoff_ + i * shentsize_));
  // Starts at 1 because section 0 is the null entry, and stops once more than 64 notes have piled
  // up.
  for (size_t i = 1; i < sections_.size(); ++i) {
    const ElfSection& s = sections_[i];
    if (s.type != kShtNobits && s.size != 0 && !s.inFile)
      notes_.push_back("section " + std::to_string(i) + " lies past the end of the file");
    if (notes_.size() > 64) break;
  }
}

void ElfFile::ReadSegments() {
  const uint32_t entry = is64_ ? kPhdr64Size : kPhdr32Size;
  // A zero table offset means no program headers even if e_phnum is nonzero.
  if (phoff_ == 0) phnum_ = 0;
  if (phnum_ == 0) return;
  if (phentsize_ < entry) {
    notes_.push_back("program headers of " + std::to_string(phentsize_) +
                     " bytes are too small: none read");
    return;
  }
  // Only the start is checked here; the fit count below keeps every entry inside the file.
  if (!image_.Contains(phoff_, 0)) {
    notes_.push_back("the program headers lie outside the file");
    return;
  }
  const uint64_t fit = (image_.size - phoff_) / phentsize_;
  uint64_t count = phnum_;
  if (count > fit) {
    notes_.push_back("the file holds " + std::to_string(fit) + " of " + std::to_string(phnum_) +
                     " program headers");
    count = fit;
  }
  segments_.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = phoff_ + i * phentsize_;
    ElfSegment p;
    p.type = image_.U32(at);
    // The two classes order fields differently: ELF64 puts p_flags right after p_type, ELF32 after
    // p_memsz.
    if (is64_) {
      p.flags = image_.U32(at + 4);
      p.offset = image_.U64(at + 8);
      p.vaddr = image_.U64(at + 16);
      p.paddr = image_.U64(at + 24);
      p.filesz = image_.U64(at + 32);
      p.memsz = image_.U64(at + 40);
      p.align = image_.U64(at + 48);
    } else {
      p.offset = image_.U32(at + 4);
      p.vaddr = image_.U32(at + 8);
      p.paddr = image_.U32(at + 12);
      p.filesz = image_.U32(at + 16);
      p.memsz = image_.U32(at + 20);
      p.flags = image_.U32(at + 24);
      p.align = image_.U32(at + 28);
    }
    segments_.push_back(p);
  }
}

void ElfFile::ReadDynamicFlags() {
  // Only ET_DYN files can be PIE; having an interpreter segment is enough on its own.
  if (type_ != kElfDyn) return;
  bool interp = false;
  for (const ElfSegment& p : segments_) interp = interp || p.type == kPtInterp;
  pie_ = interp;
  // DF_1_PIE in the dynamic section (a static PIE has no interpreter): the entries up to DT_NULL
  // or the end of the segment's data in the file.
  const uint32_t size = is64_ ? 16 : 8;
  for (const ElfSegment& p : segments_) {
    if (p.type != kPtDynamic || pie_) continue;
    // Clamps the scan to the segment bytes present in the file; a segment starting outside the
    // file gives end equal to offset, so no entries are read.
    const uint64_t end = image_.Contains(p.offset, 0)
                             ? p.offset + std::min<uint64_t>(p.filesz, image_.size - p.offset)
                             : p.offset;
    for (uint64_t at = p.offset; at + size <= end; at += size) {
      const uint64_t tag = Word(at);
      if (tag == uint64_t(kDtNull)) break;
      if (tag == uint64_t(kDtFlags1) && (Word(at + size / 2) & kDf1Pie)) pie_ = true;
    }
  }
}

bool ElfFile::IsX86() const { return CodeMode() != 0; }

// Returns 64 for x86-64 in either class, 32 only for i386 in ELF32, and 0 for anything else or a
// header that was not fully read.
int ElfFile::CodeMode() const {
  if (!valid_ || bigEndian_) return 0;
  if (machine_ == kElfMachineX86_64) return 64;
  if (machine_ == kElfMachine386 && !is64_) return 32;
  return 0;
}

std::string ElfFile::Description() const {
  std::string d = is64_ ? "ELF64" : "ELF32";
  // An invalid header returns a fixed text before any other field is used.
  if (!valid_) return "ELF file of unknown class or data encoding";
  const char* machine = nullptr;
  for (const MachineName& m : kMachines)
    if (m.machine == machine_) machine = m.name;
  if (bigEndian_) d += " big-endian";
  d += ' ';
  if (machine) {
    d += machine;
  } else {
    char number[32];
    std::snprintf(number, sizeof number, "machine %u", unsigned(machine_));
    d += number;
  }
  if (!IsX86()) return d + ": not x86 code";
  // x86-64 code in an ELF32 container is marked as x32.
  if (!is64_ && machine_ == kElfMachineX86_64) d += " (x32)";
  if (const char* type = TypeName(type_, pie_)) {
    d += ' ';
    d += type;
  } else {
    char number[32];
    std::snprintf(number, sizeof number, " file of type 0x%X", unsigned(type_));
    d += number;
  }
  return d;
}

// Returns an empty view for a bad table index, a table not in the file, or an offset past its end;
// otherwise the text runs to the NUL, kMaxNameLength or the table's end, whichever comes first, so
// it never reads past the section.
std::string_view ElfFile::StringAt(uint32_t tableSection, uint64_t offset) const {
  if (tableSection >= sections_.size()) return {};
  const ElfSection& t = sections_[tableSection];
  if (!t.inFile || offset >= t.size) return {};
  const char* begin = reinterpret_cast<const char*>(image_.data + t.offset + offset);
  const uint64_t room = std::min<uint64_t>(t.size - offset, kMaxNameLength);
  const void* nul = std::memchr(begin, 0, size_t(room));
  return {begin, nul ? size_t(static_cast<const char*>(nul) - begin) : size_t(room)};
}

std::string_view ElfFile::SectionName(const ElfSection& s) const {
  return StringAt(shstrndx_, s.nameOffset);
}

// Zero-size spans are skipped, an end that would overflow saturates at UINT64_MAX, and order
// records insertion position so that Find prefers the earliest added span among overlaps.
void SpanIndex::Add(uint64_t start, uint64_t size, uint64_t value) {
  if (size == 0) return;
  const uint64_t end = start + size < start ? UINT64_MAX : start + size;
  spans_.push_back({start, end, value, uint32_t(spans_.size())});
}

// Sorting stably by start keeps insertion order among equal starts; maxEnd_[k] is the largest end
// among the first k+1 spans, which lets Find stop scanning backwards once no earlier span reaches
// past x.
void SpanIndex::Build() {
  std::stable_sort(spans_.begin(), spans_.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  maxEnd_.clear();
  maxEnd_.reserve(spans_.size());
  uint64_t maxEnd = 0;
  for (const Span& s : spans_) {
    maxEnd = std::max(maxEnd, s.end);
    maxEnd_.push_back(maxEnd);
  }
}

// Walks back from the last span starting at or before x while some earlier span still ends past x,
// keeping the containing span with the lowest order. With [0,100) added before [50,60), x=55 finds
// [0,100), and runEnd becomes the smaller of the next span start and 100.
bool SpanIndex::Find(uint64_t x, uint64_t* start, uint64_t* value, uint64_t* runEnd) const {
  auto it = std::upper_bound(spans_.begin(), spans_.end(), x,
                             [](uint64_t v, const Span& s) { return v < s.start; });
  const Span* best = nullptr;
  for (size_t k = size_t(it - spans_.begin()); k-- > 0 && maxEnd_[k] > x;) {
    const Span& s = spans_[k];
    if (x < s.end && (!best || s.order < best->order)) best = &s;
  }
  // Up to the next start no range begins: the ranges that hold x only end, and the first of
  // them in order stays the first while it lasts.
  if (runEnd) {
    *runEnd = it == spans_.end() ? UINT64_MAX : it->start;
    if (best) *runEnd = std::min(*runEnd, best->end);
  }
  if (!best) return false;
  *start = best->start;
  *value = best->value;
  return true;
}

// Relocatable objects map their allocated sections; other types map PT_LOAD segments clipped to
// filesz and to the file, so memory-only tails get no file offset.
void ElfFile::BuildMaps() {
  if (type_ == kElfRel) {
    for (const ElfSection& s : sections_) {
      if (!s.inFile || !(s.flags & kShfAlloc)) continue;
      byOffset_.Add(s.offset, s.size, s.addr);
      byAddress_.Add(s.addr, s.size, s.offset);
    }
  } else {
    for (const ElfSegment& p : segments_) {
      if (p.type != kPtLoad || !image_.Contains(p.offset, 0)) continue;
      const uint64_t size = std::min<uint64_t>(p.filesz, image_.size - p.offset);
      byOffset_.Add(p.offset, size, p.vaddr);
      byAddress_.Add(p.vaddr, size, p.offset);
    }
  }
  // The section index stores the section number as its value, skipping the null section 0.
  for (size_t i = 1; i < sections_.size(); ++i)
    if (sections_[i].inFile) sectionsByOffset_.Add(sections_[i].offset, sections_[i].size, i);
  byOffset_.Build();
  byAddress_.Build();
  sectionsByOffset_.Build();
}

bool ElfFile::AddressOf(uint64_t fileOffset, uint64_t* address) const {
  return AddressOf(fileOffset, address, nullptr);
}

// Adds the distance into the span to its base: a segment at offset 0x1000 loaded at 0x401000 maps
// offset 0x1234 to 0x401234.
bool ElfFile::AddressOf(uint64_t fileOffset, uint64_t* address, uint64_t* runEnd) const {
  uint64_t start = 0, base = 0;
  if (!byOffset_.Find(fileOffset, &start, &base, runEnd)) return false;
  *address = base + (fileOffset - start);
  return true;
}

bool ElfFile::FileOffsetOf(uint64_t address, uint64_t* fileOffset) const {
  uint64_t start = 0, base = 0;
  if (!byAddress_.Find(address, &start, &base)) return false;
  *fileOffset = base + (address - start);
  return true;
}

ElfLocation LocateElfOffset(const ElfFile& elf, uint64_t fileOffset) {
  ElfLocation where;
  where.mapped = elf.AddressOf(fileOffset, &where.address);
  // SectionAt gives -1 when no section covers the offset and never 0, since the index skips
  // section 0.
  const int64_t section = elf.SectionAt(fileOffset);
  if (section > 0) {
    const std::string_view name = elf.SectionName(elf.Sections()[size_t(section)]);
    // Copies at most 64 characters, turning control bytes and 0x7F into dots so the name prints
    // safely.
    for (size_t i = 0; i < name.size() && i < 64; ++i)
      where.section += uint8_t(name[i]) < 0x20 || name[i] == 0x7F ? '.' : name[i];
  }
  return where;
}

int64_t ElfFile::SectionAt(uint64_t fileOffset) const {
  uint64_t start = 0, index = 0;
  return sectionsByOffset_.Find(fileOffset, &start, &index) ? int64_t(index) : -1;
}

}  // namespace x86dasm
