// Test helper that builds small PE images in memory.
#include "tests/support/pe_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace x86dasm::test {
namespace {

// Placement and copying skip any section whose file end would pass 64 MiB, and an e_lfanew at or
// past it moves the headers to 0x80.
constexpr uint32_t kMaxFile = 64u << 20;  // sections placed beyond this are not written

// Alignment 0 leaves the value as it is; otherwise it rounds up, e.g. AlignUp(0x1B8, 0x200) is
// 0x200.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  if (alignment == 0) return value;
  return (value + alignment - 1) / alignment * alignment;
}

void Put16(std::vector<uint8_t>& bytes, uint32_t at, uint16_t value) {
  Poke16(bytes, at, value);
}

// Misuse aborts the whole test process after printing the reason to stderr.
void Fail(const char* what) {
  std::fprintf(stderr, "PeBuilder: %s\n", what);
  std::abort();
}

}  // namespace

// Writing past the end grows the vector with zeros, so every Poke and PokeBytes call below can
// write at any offset.
void Poke8(std::vector<uint8_t>& image, uint32_t offset, uint8_t value) {
  if (image.size() <= offset) image.resize(size_t(offset) + 1);
  image[offset] = value;
}
void Poke16(std::vector<uint8_t>& image, uint32_t offset, uint16_t value) {
  Poke8(image, offset, uint8_t(value));
  Poke8(image, offset + 1, uint8_t(value >> 8));
}
void Poke32(std::vector<uint8_t>& image, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) Poke8(image, offset + i, uint8_t(value >> (8 * i)));
}
void PokeBytes(std::vector<uint8_t>& image, uint32_t offset, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) Poke8(image, uint32_t(offset + i), bytes[i]);
}
// Reads little-endian from the high byte down, so bytes 78 56 34 12 give 0x12345678; bytes past
// the end read as zero.
uint32_t Peek32(const std::vector<uint8_t>& image, uint32_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    size_t at = size_t(offset) + i;
    v = v << 8 | (at < image.size() ? image[at] : 0);
  }
  return v;
}

const char* KindName(PeKind kind) { return kind == PeKind::Pe32Plus ? "PE32+" : "PE32"; }

// The data directory list starts with 16 entries.
PeBuilder::PeBuilder() : dirs_(16) {}
PeBuilder::PeBuilder(PeKind kind) : PeBuilder() {
  if (kind == PeKind::Pe32Plus) SetPe32Plus();
}

PeBuilder& PeBuilder::SetLfanew(int32_t lfanew) {
  lfanew_ = lfanew;
  return *this;
}
PeBuilder& PeBuilder::SetDosFields(uint16_t cparhdr, uint16_t cs, uint16_t ip) {
  cparhdr_ = cparhdr;
  cs_ = cs;
  ip_ = ip;
  return *this;
}
// The low 32 bits are kept as well because 32-bit address fixups use imageBase_.
PeBuilder& PeBuilder::SetPe32Plus(uint64_t imageBase) {
  pe32Plus_ = true;
  imageBase64_ = imageBase;
  imageBase_ = uint32_t(imageBase);
  return *this;
}

// The PE32+ header is written from imageBase64_, which this leaves unchanged.
PeBuilder& PeBuilder::SetImageBase(uint32_t imageBase) {
  imageBase_ = imageBase;
  return *this;
}
PeBuilder& PeBuilder::SetEntryPoint(Ref ref) {
  entry_ = ref;
  return *this;
}
PeBuilder& PeBuilder::SetSectionAlignment(uint32_t alignment) {
  sectionAlignment_ = alignment;
  return *this;
}
PeBuilder& PeBuilder::SetFileAlignment(uint32_t alignment) {
  fileAlignment_ = alignment;
  return *this;
}
// The count is written to the header as given, but directory entries and their header room are
// capped at 4096.
PeBuilder& PeBuilder::SetNumberOfRvaAndSizes(uint32_t count) {
  rvaAndSizes_ = count;
  if (dirs_.size() < std::min<uint32_t>(count, 4096)) dirs_.resize(std::min<uint32_t>(count, 4096));
  return *this;
}
PeBuilder& PeBuilder::SetNumberOfSections(uint16_t count) {
  numberOfSections_ = count;
  return *this;
}
PeBuilder& PeBuilder::SetSizeOfOptionalHeader(uint16_t size) {
  sizeOfOptionalHeader_ = size;
  return *this;
}
// Indices outside 0 to 4095 abort. A directory set here takes the place of the export or import
// directory that Build would fill in.
PeBuilder& PeBuilder::SetDataDirectory(int index, Ref ref, uint32_t size) {
  if (index < 0 || index >= 4096) Fail("data directory index out of range");
  if (dirs_.size() <= size_t(index)) dirs_.resize(index + 1);
  dirs_[index] = Dir{true, ref, size};
  return *this;
}

// The returned index stays valid in the built image because Build copies these sections first and
// appends generated ones after them.
int PeBuilder::AddSection(SectionSpec spec) {
  sections_.push_back(std::move(spec));
  return int(sections_.size()) - 1;
}
int PeBuilder::AddSection(const std::string& name, uint32_t characteristics,
                          std::vector<uint8_t> contents) {
  SectionSpec spec;
  spec.name = name;
  spec.characteristics = characteristics;
  spec.contents = std::move(contents);
  return AddSection(std::move(spec));
}
uint32_t PeBuilder::Append(int section, const std::vector<uint8_t>& bytes) {
  auto& c = sections_.at(section).contents;
  uint32_t at = uint32_t(c.size());
  c.insert(c.end(), bytes.begin(), bytes.end());
  return at;
}
uint32_t PeBuilder::AppendString(int section, const std::string& text, bool terminate) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (terminate) bytes.push_back(0);
  return Append(section, bytes);
}
uint32_t PeBuilder::Append32(int section, uint32_t value) {
  return Append(section, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                          uint8_t(value >> 24)});
}
// A zero placeholder is written now; Build replaces it with imageBase_ plus the target's RVA once
// sections are placed.
uint32_t PeBuilder::AppendAddressOf(int section, Ref target) {
  uint32_t at = Append32(section, 0);
  fixups_.push_back({section, at, target, Fixup::Kind::Address});
  return at;
}
uint32_t PeBuilder::AppendRvaOf(int section, Ref target) {
  uint32_t at = Append32(section, 0);
  fixups_.push_back({section, at, target, Fixup::Kind::Rva});
  return at;
}
// Low word first, little-endian; the returned offset is that of the low word.
uint32_t PeBuilder::Append64(int section, uint64_t value) {
  const uint32_t at = Append32(section, uint32_t(value));
  Append32(section, uint32_t(value >> 32));
  return at;
}
uint32_t PeBuilder::AppendAddress64Of(int section, Ref target) {
  uint32_t at = Append64(section, 0);
  fixups_.push_back({section, at, target, Fixup::Kind::Address64});
  return at;
}
// The pointer width follows pe32Plus_ at call time, so SetPe32Plus must come before this.
uint32_t PeBuilder::AppendPointerOf(int section, Ref target) {
  return pe32Plus_ ? AppendAddress64Of(section, target) : AppendAddressOf(section, target);
}
// Build writes the target RVA minus the RVA just past the displacement and bytesAfter, the further
// instruction bytes such as an immediate.
uint32_t PeBuilder::AppendRipDisplacement(int section, Ref target, uint32_t bytesAfter) {
  uint32_t at = Append32(section, 0);
  fixups_.push_back({section, at, target, Fixup::Kind::RipRelative, bytesAfter});
  return at;
}
// FF 25 is an indirect jump whose operand is RIP-relative in PE32+ and an absolute address in
// PE32.
uint32_t PeBuilder::AppendJumpStub(int section, Ref slot) {
  const uint32_t at = Append(section, {0xFF, 0x25});
  if (pe32Plus_) {
    AppendRipDisplacement(section, slot);
  } else {
    AppendAddressOf(section, slot);
  }
  return at;
}
// Only grows the section; a larger section is left as it is.
void PeBuilder::PadTo(int section, uint32_t size) {
  auto& c = sections_.at(section).contents;
  if (c.size() < size) c.resize(size);
}

// The returned index selects the module in import Refs and the import queries. Without a lookup
// table the descriptor's lookup RVA is written as 0 and the lookup position is the IAT.
int PeBuilder::AddImport(const std::string& module, const std::vector<Import>& functions,
                         bool withLookupTable) {
  Module m;
  m.name = module;
  m.functions = functions;
  m.withLookupTable = withLookupTable;
  modules_.push_back(std::move(m));
  return int(modules_.size()) - 1;
}
// An index that is not a valid section at Build time is ignored and a new .idata section is added
// instead.
PeBuilder& PeBuilder::SetImportSection(int section) {
  userImportSection_ = section;
  return *this;
}
PeBuilder& PeBuilder::SetImportDescriptorsLast(bool last) {
  descriptorsLast_ = last;
  return *this;
}
PeBuilder& PeBuilder::SetImportSectionCharacteristics(uint32_t characteristics) {
  importCharacteristics_ = characteristics;
  return *this;
}
PeBuilder& PeBuilder::AddExport(const std::string& name, Ref target) {
  exports_.push_back({name, target, 0});
  return *this;
}
PeBuilder& PeBuilder::SetExportModuleName(const std::string& name) {
  exportModule_ = name;
  return *this;
}

// Reserves room for the import structures and records their offsets in the section:
// descriptors (with a zero terminator), lookup tables, IATs, hint/name entries, module names.
void PeBuilder::LayOutImports() {
  // Resetting lets each Build lay out afresh from the copied sections.
  importSection_ = -1;
  if (modules_.empty()) return;
  if (userImportSection_ >= 0 && userImportSection_ < int(laidOut_.size())) {
    importSection_ = userImportSection_;
  } else {
    SectionSpec s;
    s.name = ".idata";
    s.characteristics = importCharacteristics_;
    laidOut_.push_back(s);
    importSection_ = int(laidOut_.size()) - 1;
  }
  auto& c = laidOut_[importSection_].contents;
  // The structures go after the section's existing contents, starting on a 4-byte boundary.
  uint32_t at = AlignUp(uint32_t(c.size()), 4);
  // Each descriptor takes 20 bytes, plus a 20-byte zero terminator; two modules take 60 bytes, and
  // importBase_ marks where they start.
  auto descriptors = [&] {
    importBase_ = at;
    for (auto& m : modules_) {
      m.descriptor = at;
      at += 20;
    }
    at += 20;
  };
  if (!descriptorsLast_) descriptors();
  for (auto& m : modules_) {
    m.lookup = at;
    // Each table has one Thunk()-sized entry per function plus a zero terminator.
    if (m.withLookupTable) at += Thunk() * uint32_t(m.functions.size() + 1);
  }
  for (auto& m : modules_) {
    m.iat = at;
    at += Thunk() * uint32_t(m.functions.size() + 1);
    if (!m.withLookupTable) m.lookup = m.iat;
  }
  for (auto& m : modules_) {
    m.hintName.assign(m.functions.size(), 0);
    for (size_t f = 0; f < m.functions.size(); ++f) {
      if (m.functions[f].kind != Import::Kind::Name) continue;
      m.hintName[f] = at;
      // A hint/name entry is a 2-byte hint, the name and a NUL, padded to even, e.g. "MessageBoxW"
      // at 0x40 ends at 0x4E. Ordinal imports get none.
      at = AlignUp(at + 2 + uint32_t(m.functions[f].name.size()) + 1, 2);
    }
  }
  for (auto& m : modules_) {
    m.nameAt = at;
    at += uint32_t(m.name.size()) + 1;
  }
  if (descriptorsLast_) {
    at = AlignUp(at, 4);
    descriptors();
  }
  // Only room is reserved here; the values are written in Build once the section's RVA is known.
  c.resize(at);
}

// Export directory (40 bytes), address table, name pointers, ordinals, module name, names.
void PeBuilder::LayOutExports() {
  exportSection_ = -1;
  if (exports_.empty()) return;
  SectionSpec s;
  s.name = ".edata";
  s.characteristics = kRData;
  laidOut_.push_back(s);
  exportSection_ = int(laidOut_.size()) - 1;
  uint32_t n = uint32_t(exports_.size());
  // 40-byte directory, 4n address table, 4n name pointers, ordinals padded to 4, module name and
  // NUL; n = 3 with "a.dll" puts the first name at 78.
  uint32_t at = 40 + 4 * n + 4 * n + AlignUp(2 * n, 4) + uint32_t(exportModule_.size()) + 1;
  exportBase_ = 0;
  for (auto& e : exports_) {
    e.nameAt = at;
    at += uint32_t(e.name.size()) + 1;
  }
  laidOut_[exportSection_].contents.resize(at);
}

void PeBuilder::PlaceSections(uint32_t sizeOfHeaders) {
  placed_.assign(laidOut_.size(), Placed{});
  uint32_t nextVa = AlignUp(sizeOfHeaders, sectionAlignment_);
  uint32_t nextRaw = AlignUp(sizeOfHeaders, fileAlignment_);
  for (size_t i = 0; i < laidOut_.size(); ++i) {
    const SectionSpec& s = laidOut_[i];
    Placed& p = placed_[i];
    uint32_t size = uint32_t(s.contents.size());
    // An empty section still gets virtual size 1, and the raw size defaults to the contents
    // rounded up to the file alignment.
    p.vsize = s.virtualSize.value_or(std::max<uint32_t>(size, 1));
    p.va = s.virtualAddress.value_or(nextVa);
    p.raw = s.sizeOfRawData.value_or(AlignUp(size, fileAlignment_));
    p.ptr = s.pointerToRawData.value_or(nextRaw);
    uint64_t vend = uint64_t(p.va) + std::max(p.vsize, p.raw);
    // Sections without an explicit address or file offset follow the furthest end so far; ends at
    // or past 4 GiB or past kMaxFile do not move these cursors.
    if (vend < 0xFFFFFFFFull) nextVa = std::max(nextVa, AlignUp(uint32_t(vend), sectionAlignment_));
    uint64_t rend = uint64_t(p.ptr) + std::max<uint32_t>(p.raw, size);
    if (rend <= kMaxFile) nextRaw = std::max(nextRaw, AlignUp(uint32_t(rend), fileAlignment_));
  }
}

std::vector<uint8_t> PeBuilder::Build() {
  // Build starts from a copy of the user's sections so generated .idata and .edata are not added
  // again by a later Build.
  laidOut_ = sections_;
  LayOutImports();
  LayOutExports();

  // An overridden count is written as given, while the table still holds every laid-out section.
  const uint16_t nsec = numberOfSections_.value_or(uint16_t(laidOut_.size()));
  const bool headersAtLfanew = lfanew_ > 0 && uint32_t(lfanew_) < kMaxFile;
  const uint32_t nt = headersAtLfanew ? uint32_t(lfanew_) : 0x80;
  // The section table follows the data directories, whose header room is capped at 4096 entries.
  const uint32_t table = nt + DirectoriesAt() + 8 * std::min<uint32_t>(rvaAndSizes_, 4096);
  const uint32_t headersEnd = table + 40 * uint32_t(laidOut_.size());
  const uint32_t sizeOfHeaders = AlignUp(headersEnd, fileAlignment_);
  PlaceSections(sizeOfHeaders);
  // Set before the writes below because Rva() aborts until built_ is true.
  built_ = true;

  // Import structures.
  if (importSection_ >= 0) {
    auto& c = laidOut_[importSection_].contents;
    const uint32_t base = placed_[importSection_].va;
    for (const auto& m : modules_) {
      // Descriptor fields: lookup RVA at +0, name RVA at +12 and IAT RVA at +16; +4 and +8 stay
      // zero.
      Poke32(c, m.descriptor + 0, m.withLookupTable ? base + m.lookup : 0);
      Poke32(c, m.descriptor + 12, base + m.nameAt);
      Poke32(c, m.descriptor + 16, base + m.iat);
      for (size_t f = 0; f < m.functions.size(); ++f) {
        const Import& imp = m.functions[f];
        const bool ordinal = imp.kind == Import::Kind::Ordinal;
        // Names give the hint/name entry's RVA; ordinals keep 16 bits with bit 31 set in PE32,
        // e.g. 0x1A gives 0x8000001A; any other kind writes its raw value.
        uint32_t entry = imp.kind == Import::Kind::Name ? base + m.hintName[f]
                         : ordinal                      ? (pe32Plus_ ? 0 : 0x80000000u) | (imp.value & 0xFFFF)
                                                        : imp.value;
        const uint32_t at = Thunk() * uint32_t(f);
        if (m.withLookupTable) Poke32(c, m.lookup + at, entry);
        Poke32(c, m.iat + at, entry);
        // In PE32+ the ordinal flag is bit 63, set through the entry's high dword.
        if (pe32Plus_ && ordinal) {
          if (m.withLookupTable) Poke32(c, m.lookup + at + 4, 0x80000000u);
          Poke32(c, m.iat + at + 4, 0x80000000u);
        }
        if (imp.kind == Import::Kind::Name) {
          Put16(c, m.hintName[f], imp.hint);
          PokeBytes(c, m.hintName[f] + 2, std::vector<uint8_t>(imp.name.begin(), imp.name.end()));
        }
      }
      PokeBytes(c, m.nameAt, std::vector<uint8_t>(m.name.begin(), m.name.end()));
    }
  }
  // Export structures.
  if (exportSection_ >= 0) {
    auto& c = laidOut_[exportSection_].contents;
    const uint32_t base = placed_[exportSection_].va;
    const uint32_t n = uint32_t(exports_.size());
    const uint32_t eat = 40, names = eat + 4 * n, ords = names + 4 * n;
    const uint32_t modName = ords + AlignUp(2 * n, 4);
    Poke32(c, 12, base + modName);
    Poke32(c, 16, 1);
    Poke32(c, 20, n);
    Poke32(c, 24, n);
    Poke32(c, 28, base + eat);
    Poke32(c, 32, base + names);
    Poke32(c, 36, base + ords);
    PokeBytes(c, modName, std::vector<uint8_t>(exportModule_.begin(), exportModule_.end()));
    for (uint32_t i = 0; i < n; ++i) {
      Poke32(c, eat + 4 * i, Rva(exports_[i].target));
      Poke32(c, names + 4 * i, base + exports_[i].nameAt);
      Put16(c, ords + 2 * i, uint16_t(i));
      const std::string& name = exports_[i].name;
      PokeBytes(c, exports_[i].nameAt, std::vector<uint8_t>(name.begin(), name.end()));
    }
  }
  // Fixups run after placement so every target has an RVA; an import Ref resolves to its IAT slot.
  for (const Fixup& f : fixups_) {
    const uint32_t rva = Rva(f.target);
    std::vector<uint8_t>& c = laidOut_.at(f.section).contents;
    switch (f.kind) {
      case Fixup::Kind::Rva: Poke32(c, f.offset, rva); break;
      case Fixup::Kind::Address: Poke32(c, f.offset, imageBase_ + rva); break;
      case Fixup::Kind::Address64: {
        const uint64_t address = ImageBase64() + rva;
        Poke32(c, f.offset, uint32_t(address));
        Poke32(c, f.offset + 4, uint32_t(address >> 32));
        break;
      }
      case Fixup::Kind::RipRelative:
        // E.g. section RVA 0x1000, displacement at offset 2, bytesAfter 0 and target 0x3000 give
        // 0x3000 - 0x1006 = 0x1FFA.
        Poke32(c, f.offset, rva - (placed_.at(size_t(f.section)).va + f.offset + 4 + f.bytesAfter));
        break;
    }
  }

  // File: MZ header, PE headers, section table, section data.
  std::vector<uint8_t> file(sizeOfHeaders, 0);
  Poke8(file, 0, 'M');
  Poke8(file, 1, 'Z');
  // DOS header fields: last-page bytes, page count, header paragraphs, maximum allocation, SP, IP,
  // CS and relocation table offset; 0x3C holds e_lfanew as given.
  Put16(file, 0x02, 0x90);
  Put16(file, 0x04, 3);
  Put16(file, 0x08, cparhdr_);
  Put16(file, 0x0C, 0xFFFF);
  Put16(file, 0x10, 0xB8);
  Put16(file, 0x14, ip_);
  Put16(file, 0x16, cs_);
  Put16(file, 0x18, 0x40);
  Poke32(file, 0x3C, uint32_t(lfanew_));

  Poke8(file, nt + 0, 'P');
  Poke8(file, nt + 1, 'E');
  Put16(file, nt + 0x04, pe32Plus_ ? 0x8664 : 0x014C);  // x86-64, i386
  Put16(file, nt + 0x06, nsec);
  // Unless overridden, the optional header runs from nt + 0x18 to the end of the directories.
  Put16(file, nt + 0x14, sizeOfOptionalHeader_.value_or(
                             uint16_t(DirectoriesAt() - 0x18 + 8 * rvaAndSizes_)));
  // 0x0002 executable and 0x0100 32-bit machine, plus 0x2000 DLL when there are exports and 0x0020
  // in PE32+.
  Put16(file, nt + 0x16, (exports_.empty() ? 0x0102 : 0x2102) | (pe32Plus_ ? 0x20 : 0));
  Put16(file, nt + 0x18, pe32Plus_ ? 0x020B : 0x010B);  // PE32+, PE32
  Poke32(file, nt + 0x28, Rva(entry_));
  // The PE32+ image base is 64-bit at 0x30; PE32 has a 32-bit base at 0x34.
  if (pe32Plus_) {
    Poke32(file, nt + 0x30, uint32_t(imageBase64_));
    Poke32(file, nt + 0x34, uint32_t(imageBase64_ >> 32));
  } else {
    Poke32(file, nt + 0x34, imageBase_);
  }
  Poke32(file, nt + 0x38, sectionAlignment_);
  Poke32(file, nt + 0x3C, fileAlignment_);
  Put16(file, nt + 0x40, 4);  // operating system version
  Put16(file, nt + 0x48, 4);  // subsystem version
  // SizeOfImage covers the headers and every section's virtual end below 4 GiB, aligned to the
  // section alignment.
  uint32_t sizeOfImage = AlignUp(sizeOfHeaders, sectionAlignment_);
  for (const Placed& p : placed_) {
    uint64_t end = uint64_t(p.va) + p.vsize;
    if (end < 0xFFFFFFFFull) sizeOfImage = std::max(sizeOfImage, AlignUp(uint32_t(end), sectionAlignment_));
  }
  Poke32(file, nt + 0x50, sizeOfImage);
  Poke32(file, nt + 0x54, sizeOfHeaders);
  Put16(file, nt + 0x5C, 3);  // console
  // Stack and heap reserve and commit: four fields of 32 bits, or of 64 bits in a PE32+ image.
  for (uint32_t i = 0; i < 4; ++i)
    Poke32(file, nt + 0x60 + (pe32Plus_ ? 8 : 4) * i, i % 2 == 0 ? 0x100000 : 0x1000);
  Poke32(file, nt + DirectoriesAt() - 4, rvaAndSizes_);
  // Only directories below NumberOfRvaAndSizes are written; unset export and import entries fall
  // back to the generated structures.
  for (size_t d = 0; d < dirs_.size() && d < rvaAndSizes_; ++d) {
    Dir dir = dirs_[d];
    if (!dir.set && d == 0 && exportSection_ >= 0) {
      dir = Dir{true, Ref{exportSection_, exportBase_},
                uint32_t(laidOut_[exportSection_].contents.size())};
    }
    if (!dir.set && d == 1 && importSection_ >= 0) {
      // The import directory's size covers every descriptor and the terminator.
      dir = Dir{true, Ref{importSection_, importBase_}, 20 * uint32_t(modules_.size() + 1)};
    }
    if (!dir.set) continue;
    Poke32(file, nt + DirectoriesAt() + 8 * uint32_t(d), Rva(dir.ref));
    Poke32(file, nt + DirectoriesAt() + 4 + 8 * uint32_t(d), dir.size);
  }
  for (size_t i = 0; i < laidOut_.size(); ++i) {
    const uint32_t h = table + 40 * uint32_t(i);
    const SectionSpec& s = laidOut_[i];
    const Placed& p = placed_[i];
    // Names longer than 8 bytes are cut, and an 8-byte name has no NUL.
    for (size_t k = 0; k < 8 && k < s.name.size(); ++k) Poke8(file, h + uint32_t(k), uint8_t(s.name[k]));
    Poke32(file, h + 0x08, p.vsize);
    Poke32(file, h + 0x0C, p.va);
    Poke32(file, h + 0x10, p.raw);
    Poke32(file, h + 0x14, p.ptr);
    Poke32(file, h + 0x24, s.characteristics);
  }
  for (size_t i = 0; i < laidOut_.size(); ++i) {
    const Placed& p = placed_[i];
    const auto& c = laidOut_[i].contents;
    // The file grows to each section's file offset plus the larger of raw size and contents; a
    // later section overwrites any earlier one it overlaps.
    uint64_t end = uint64_t(p.ptr) + std::max<uint64_t>(p.raw, c.size());
    if (end > kMaxFile) continue;
    if (file.size() < end) file.resize(end);
    std::copy(c.begin(), c.end(), file.begin() + p.ptr);
  }
  return file;
}

// Every layout query aborts if called before Build.
void PeBuilder::Require() const {
  if (!built_) Fail("layout queried before Build()");
}
uint32_t PeBuilder::SectionTableOffset() const {
  Require();
  // Must match the header position Build chose, including the fallback to 0x80.
  uint32_t nt = lfanew_ > 0 && uint32_t(lfanew_) < kMaxFile ? uint32_t(lfanew_) : 0x80;
  return nt + DirectoriesAt() + 8 * std::min<uint32_t>(rvaAndSizes_, 4096);
}
uint32_t PeBuilder::SectionHeaderOffset(int section) const {
  return SectionTableOffset() + 40 * uint32_t(section);
}
uint32_t PeBuilder::SectionRva(int section) const {
  Require();
  return placed_.at(section).va;
}
uint32_t PeBuilder::SectionFileOffset(int section) const {
  Require();
  return placed_.at(section).ptr;
}
uint32_t PeBuilder::SectionRawSize(int section) const {
  Require();
  return placed_.at(section).raw;
}
// Import Refs give the IAT slot, a negative section means the offset is already an RVA, and
// otherwise it is the section's RVA plus the offset.
uint32_t PeBuilder::Rva(Ref ref) const {
  Require();
  if (ref.importModule >= 0) return ImportSlotRva(ref.importModule, ref.importFunction);
  if (ref.section < 0) return ref.offset;
  return placed_.at(ref.section).va + ref.offset;
}
uint32_t PeBuilder::FileOffset(Ref ref) const {
  Require();
  if (ref.importModule >= 0) {
    const Module& m = modules_.at(ref.importModule);
    return placed_.at(importSection_).ptr + m.iat + Thunk() * uint32_t(ref.importFunction);
  }
  // A bare RVA has no file offset, so this aborts.
  if (ref.section < 0) Fail("FileOffset needs a section");
  return placed_.at(ref.section).ptr + ref.offset;
}

uint32_t PeBuilder::ImportDirectoryRva() const {
  Require();
  // Gives 0 when Build added no imports.
  return importSection_ < 0 ? 0 : placed_.at(importSection_).va + importBase_;
}
uint32_t PeBuilder::ImportDescriptorOffset(int module) const {
  Require();
  // These import queries need imports: with none importSection_ is -1 and at() throws
  // std::out_of_range.
  return placed_.at(importSection_).ptr + modules_.at(module).descriptor;
}
uint32_t PeBuilder::ImportLookupTableOffset(int module) const {
  Require();
  return placed_.at(importSection_).ptr + modules_.at(module).lookup;
}
uint32_t PeBuilder::ImportSlotRva(int module, int function) const {
  Require();
  return placed_.at(importSection_).va + modules_.at(module).iat + Thunk() * uint32_t(function);
}
uint32_t PeBuilder::ImportHintNameOffset(int module, int function) const {
  Require();
  return placed_.at(importSection_).ptr + modules_.at(module).hintName.at(function);
}
uint32_t PeBuilder::ImportModuleNameOffset(int module) const {
  Require();
  return placed_.at(importSection_).ptr + modules_.at(module).nameAt;
}

uint32_t PeBuilder::ExportDirectoryRva() const {
  Require();
  return exportSection_ < 0 ? 0 : placed_.at(exportSection_).va + exportBase_;
}
uint32_t PeBuilder::ExportDirectoryOffset() const {
  Require();
  return placed_.at(exportSection_).ptr + exportBase_;
}
uint32_t PeBuilder::ExportNameOffset(int index) const {
  Require();
  return placed_.at(exportSection_).ptr + exports_.at(index).nameAt;
}

std::vector<uint8_t> MakeDosImage(const std::vector<uint8_t>& loadModule, uint16_t cparhdr,
                                  uint16_t cs, uint16_t ip) {
  // The header is cparhdr paragraphs and the file is at least 64 bytes; cparhdr 4 with a 100-byte
  // module gives 164 bytes, one page with 164 bytes in it.
  const uint32_t header = uint32_t(cparhdr) * 16;
  const uint32_t total = std::max<uint32_t>(64, header + uint32_t(loadModule.size()));
  std::vector<uint8_t> file(total, 0);
  file[0] = 'M';
  file[1] = 'Z';
  Put16(file, 0x02, uint16_t(total % 512));
  Put16(file, 0x04, uint16_t((total + 511) / 512));
  Put16(file, 0x08, cparhdr);
  Put16(file, 0x0C, 0xFFFF);
  Put16(file, 0x10, 0xFFFE);
  Put16(file, 0x14, ip);
  Put16(file, 0x16, cs);
  Put16(file, 0x18, 0x1C);
  PokeBytes(file, header, loadModule);
  return file;
}

}  // namespace x86dasm::test

namespace x86dasm::test {

// Letters cycle a to z, so length 28 ends "zab".
std::string SharedName(uint32_t nameLength) {
  std::string name(nameLength, 'a');
  for (uint32_t i = 0; i < nameLength; ++i) name[i] = char('a' + i % 26);
  return name;
}

// Every name pointer targets the same string, all ordinals are 0, and the single address table
// entry at +40 holds .text's RVA; count 3 with length 5 puts ordinals at 56 and the name at 62.
std::vector<uint8_t> MakeSharedNameExports(uint32_t count, uint32_t nameLength) {
  PeBuilder b;
  b.AddSection(".text", kCode, {0xC3});
  // Directory, one address table entry, the name pointers, the ordinals (all 0), the name.
  const uint32_t names = 44, ordinals = names + 4 * count, name = ordinals + 2 * count;
  SectionSpec edata{".edata", kRData, {}, {}, {}, {}, {}};
  edata.contents.assign(name + nameLength + 1, 0);
  const int section = b.AddSection(std::move(edata));
  b.SetDataDirectory(0, Ref{section, 0}, 40);
  std::vector<uint8_t> image = b.Build();
  const uint32_t at = b.SectionFileOffset(section), rva = b.SectionRva(section);
  // NumberOfFunctions is 1 and NumberOfNames is count; the module name RVA at +12 stays zero.
  Poke32(image, at + 20, 1);
  Poke32(image, at + 24, count);
  Poke32(image, at + 28, rva + 40);
  Poke32(image, at + 32, rva + names);
  Poke32(image, at + 36, rva + ordinals);
  Poke32(image, at + 40, b.SectionRva(0));
  for (uint32_t i = 0; i < count; ++i) Poke32(image, at + names + 4 * i, rva + name);
  const std::string text = SharedName(nameLength);
  std::copy(text.begin(), text.end(), image.begin() + at + name);
  return image;
}

// All count descriptors share one lookup table, IAT and module name; hint/name entries are 16
// bytes apart with hint 0, e.g. count 2 and 3 functions put the IAT at 76, hints at 92 and the
// name at 140.
std::vector<uint8_t> MakeSharedModuleImports(uint32_t count, uint32_t nameLength,
                                             uint32_t functionsPerModule) {
  PeBuilder b;
  b.AddSection(".text", kCode, {0xC3});
  // Descriptors with their terminator, one lookup table, one IAT, the hint/name entries, the name.
  const uint32_t table = 20 * (count + 1), iat = table + 4 * (functionsPerModule + 1);
  const uint32_t hints = iat + 4 * (functionsPerModule + 1);
  const uint32_t name = hints + 16 * functionsPerModule;
  SectionSpec idata{".idata", kData, {}, {}, {}, {}, {}};
  idata.contents.assign(name + nameLength + 1, 0);
  const int section = b.AddSection(std::move(idata));
  b.SetDataDirectory(1, Ref{section, 0}, 20 * (count + 1));
  std::vector<uint8_t> image = b.Build();
  const uint32_t at = b.SectionFileOffset(section), rva = b.SectionRva(section);
  for (uint32_t i = 0; i < count; ++i) {
    Poke32(image, at + 20 * i, rva + table);
    Poke32(image, at + 20 * i + 12, rva + name);
    Poke32(image, at + 20 * i + 16, rva + iat);
  }
  for (uint32_t f = 0; f < functionsPerModule; ++f) {
    // Lookup and IAT entries are 4-byte RVAs of the same hint/name entry, named F0, F1 and so on.
    Poke32(image, at + table + 4 * f, rva + hints + 16 * f);
    Poke32(image, at + iat + 4 * f, rva + hints + 16 * f);
    const std::string function = "F" + std::to_string(f);
    std::copy(function.begin(), function.end(), image.begin() + at + hints + 16 * f + 2);
  }
  const std::string text = SharedName(nameLength);
  std::copy(text.begin(), text.end(), image.begin() + at + name);
  return image;
}

}  // namespace x86dasm::test
