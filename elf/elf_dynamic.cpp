/*
 * Reads the dynamic section's DT_NEEDED and DT_SONAME entries, the GNU version requirements and
 * definitions, and each .dynsym symbol with its .gnu.version entry, then sorts every named dynamic
 * symbol into the imports of a library, the unbound imports or the exports. ReadVersions gathers
 * index, name and file triples sorted by index, and ReadElfDynamicInfo looks up each symbol's
 * version index among them to find the library of an undefined symbol. ReadElfNameLists runs
 * ReadElfDynamicInfo and copies its views into strings. Every read starts in a section whose data
 * lies in the file, and each version chain is bounded by a step count.
 */
#include "elf/elf_dynamic.h"

#include <algorithm>

namespace x86dasm {
namespace {

// The hidden bit of a version index; it is masked off so that only the index is compared.
constexpr uint16_t kVersionHidden = 0x8000;

// The section of a type linked to .dynsym (.gnu.version, .gnu.version_r, .gnu.version_d), or
// nullptr.
const ElfSection* SectionOfType(const ElfFile& f, uint32_t type, uint32_t* index = nullptr) {
  // Section 0 is the null entry. The first matching section whose data lies in the file wins.
  for (size_t i = 1; i < f.Sections().size(); ++i) {
    const ElfSection& s = f.Sections()[i];
    if (s.type != type || !s.inFile) continue;
    if (index) *index = uint32_t(i);
    return &s;
  }
  return nullptr;
}

struct VersionName {
  uint16_t index;
  std::string_view name;
  std::string_view file;  // the library of a requirement; empty for a definition
};

// The version requirements (Elf_Verneed and their Elf_Vernaux) and definitions (Elf_Verdef and
// their first Elf_Verdaux): the same layout in both classes. Chains are followed inside their
// section, at most as many steps as the section has 8-byte units.
void ReadVersions(const ElfFile& f, std::vector<VersionName>& out) {
  const ImageView image = f.Image();
  if (const ElfSection* s = SectionOfType(f, kShtGnuVerneed)) {
    const uint64_t end = s->offset + s->size;
    // Each Verneed, Vernaux and Verdef visited costs one step, so a chain whose next offsets loop
    // back still ends.
    uint64_t steps = s->size / 8 + 1;
    // Elf_Verneed is 16 bytes: vn_cnt at +2, vn_file at +4, vn_aux at +8, vn_next at +12.
    for (uint64_t at = s->offset; at + 16 <= end && steps-- > 0;) {
      const std::string_view file = f.StringAt(s->link, image.U32(at + 4));
      uint64_t aux = at + image.U32(at + 8);
      // Elf_Vernaux is 16 bytes: vna_other, the version index, at +6, vna_name at +8, vna_next at
      // +12. The aux offset is checked against both ends of the section.
      for (uint32_t k = image.U16(at + 2); k > 0 && aux + 16 <= end && aux >= s->offset && steps-- > 0;
           --k) {
        out.push_back({uint16_t(image.U16(aux + 6) & ~kVersionHidden),
                       f.StringAt(s->link, image.U32(aux + 8)), file});
        const uint32_t next = image.U32(aux + 12);
        if (next == 0) break;
        aux += next;
      }
      const uint32_t next = image.U32(at + 12);
      if (next == 0) break;
      at += next;
    }
  }
  if (const ElfSection* s = SectionOfType(f, kShtGnuVerdef)) {
    const uint64_t end = s->offset + s->size;
    uint64_t steps = s->size / 8 + 1;
    // Elf_Verdef is 20 bytes: vd_ndx at +4, vd_aux at +12, vd_next at +16. Only the first Verdaux
    // is read: its name is the version's own.
    for (uint64_t at = s->offset; at + 20 <= end && steps-- > 0;) {
      const uint64_t aux = at + image.U32(at + 12);
      if (aux + 8 <= end && aux >= s->offset)
        out.push_back({uint16_t(image.U16(at + 4) & ~kVersionHidden),
                       f.StringAt(s->link, image.U32(aux)), {}});
      const uint32_t next = image.U32(at + 16);
      if (next == 0) break;
      at += next;
    }
  }
  // Sorted by index for the lower_bound in ReadElfDynamicInfo. The sort is stable, so for an index
  // that is both required and defined, the requirement read first is the one found.
  std::stable_sort(out.begin(), out.end(),
                   [](const VersionName& a, const VersionName& b) { return a.index < b.index; });
}

}  // namespace

ElfDynamicInfo ReadElfDynamicInfo(const ElfIndex& index) {
  ElfDynamicInfo info;
  const ElfFile& f = index.File();
  const ImageView image = f.Image();

  // DT_NEEDED and DT_SONAME of the dynamic section, up to DT_NULL or its end.
  uint32_t dynamicIndex = 0;
  if (const ElfSection* d = SectionOfType(f, kShtDynamic, &dynamicIndex)) {
    // Elf32_Dyn is two 4-byte words and Elf64_Dyn two 8-byte words, so d_val is at half the entry
    // size.
    const uint32_t entry = f.Is64() ? 16 : 8;
    // Set until a DT_NULL is met; a file with no dynamic section keeps it false.
    info.noDynamicEnd = true;
    for (uint64_t at = d->offset; at + entry <= d->offset + d->size; at += entry) {
      const uint64_t tag = f.Word(at), value = f.Word(at + entry / 2);
      if (tag == uint64_t(kDtNull)) {
        info.noDynamicEnd = false;
        break;
      }
      if (tag == uint64_t(kDtNeeded)) info.libraries.push_back({f.StringAt(d->link, value), {}});
      if (tag == uint64_t(kDtSoname)) info.soname = f.StringAt(d->link, value);
    }
  }

  std::vector<VersionName> versions;
  ReadVersions(f, versions);
  // The first version read with index v, or nullptr.
  auto version = [&](uint16_t v) -> const VersionName* {
    auto it = std::lower_bound(versions.begin(), versions.end(), v,
                               [](const VersionName& n, uint16_t x) { return n.index < x; });
    return it != versions.end() && it->index == v ? &*it : nullptr;
  };
  // Finds a library by name or appends it, so files named only by version requirements follow the
  // DT_NEEDED entries.
  auto library = [&](std::string_view name) -> ElfLibrary& {
    for (ElfLibrary& l : info.libraries)
      if (l.name == name) return l;
    info.libraries.push_back({name, {}});
    return info.libraries.back();
  };
  // Requirement files are registered before any import, so they appear in requirement order even
  // when no symbol uses them.
  for (const VersionName& v : versions)
    if (!v.file.empty()) library(v.file);

  // .gnu.version: one half-word a .dynsym entry.
  const ElfSection* versym = SectionOfType(f, kShtGnuVersym);
  const uint32_t count = index.DynamicSymbolCount();
  std::vector<ElfImport> unbound;
  // Entry 0 of .dynsym is the null symbol.
  for (uint32_t i = 1; i < count; ++i) {
    const ElfIndex::SymbolRef ref = ElfIndex::kDynamic | i;
    const ElfIndex::Symbol s = index.ReadSymbol(ref);
    const std::string_view name = index.SymbolName(ref);
    if (name.empty()) continue;
    // The half-word of symbol i lies at 2 * i. For example, 0x8003 there gives version 3 once the
    // hidden bit is masked. A symbol past the table's end gets 0.
    const uint16_t v = versym && uint64_t(i) * 2 + 2 <= versym->size
                           ? uint16_t(image.U16(versym->offset + uint64_t(i) * 2) & ~kVersionHidden)
                           : 0;
    // Indices 0 and 1 are the local and global versions and carry no name.
    const VersionName* n = v > 1 ? version(v) : nullptr;
    const std::string_view versionName = n ? n->name : std::string_view();
    if (s.shndx == kShnUndef) {
      // Only a requirement has a file. An undefined symbol with a definition's version, or with no
      // version, goes to the unbound list.
      if (n && !n->file.empty())
        library(n->file).imports.push_back({name, versionName});
      else
        unbound.push_back({name, versionName});
      continue;
    }
    if (s.shndx >= kShnLoreserve) continue;  // version names and other absolute symbols
    ElfExport e{name, versionName, s.value, 0, false};
    // fileOffset stays 0 and inFile false when no segment or section maps the value.
    e.inFile = f.FileOffsetOf(s.value, &e.fileOffset);
    info.exports.push_back(e);
  }
  // Added last, so the unbound imports always follow every library.
  if (!unbound.empty()) info.libraries.push_back({kElfUnboundImports, std::move(unbound)});
  return info;
}

ElfNameLists ReadElfNameLists(const ElfIndex& index) {
  const ElfDynamicInfo info = ReadElfDynamicInfo(index);
  // "name@version", or the bare name when there is no version.
  auto versioned = [](std::string_view name, std::string_view version) {
    std::string text(name);
    if (!version.empty()) text.append("@").append(version);
    return text;
  };
  ElfNameLists lists;
  for (const ElfLibrary& l : info.libraries) {
    lists.libraries.emplace_back(l.name);
    // imports[i] holds the names of libraries[i].
    std::vector<std::string>& names = lists.imports.emplace_back();
    for (const ElfImport& i : l.imports) names.push_back(versioned(i.name, i.version));
  }
  for (const ElfExport& e : info.exports) {
    lists.exports.push_back(versioned(e.name, e.version));
    lists.exportOffsets.push_back(e.inFile ? e.fileOffset : ElfNameLists::kNotInFile);
  }
  return lists;
}

}  // namespace x86dasm
