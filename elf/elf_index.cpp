/*
 * Indexes an ELF file's symbols for naming the places that disassembly lines, branches and
 * operands refer to. The constructor runs its readers in order: ReadTables finds .symtab and
 * .dynsym, ReadSymbols keeps one preferred symbol for each key, ReadRelocations collects the GOT
 * slots of GLOB_DAT and JUMP_SLOT relocations, and ReadStubs matches PLT jumps against those
 * sorted slots. A key is a virtual address, or a file offset in a relocatable object. Symbols are
 * held as references and re-read from the image on each lookup, with every kSampleStep-th key
 * sampled for a two-step search. Demangled names are cached under a mutex.
 */
#include "elf/elf_index.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "pe/labels.h"

namespace x86dasm {
namespace {

// The symbol type lies in the low nibble of st_info and the binding in the high nibble.
constexpr uint8_t kSttNotype = 0, kSttObject = 1, kSttFunc = 2, kSttGnuIfunc = 10;
constexpr uint8_t kStbLocal = 0, kStbGlobal = 1;
// The relocation types of GOT slots, the same numbers for i386 and x86-64.
constexpr uint32_t kRelocGlobDat = 6, kRelocJumpSlot = 7;

// Written first by WriteFound. NameAt and SlotName skip its 4 characters.
constexpr char kArrow[] = " -> ";

// The symbols named on label lines: functions and objects.
bool LineType(uint8_t info) {
  const uint8_t type = info & 0xF;
  return type == kSttObject || type == kSttFunc || type == kSttGnuIfunc;
}

// The symbols indexed: those named on label lines, plus untyped ones that are not local. An
// untyped symbol can name a branch or operand, but never a label line.
bool WantedType(uint8_t info) {
  const uint8_t type = info & 0xF, bind = info >> 4;
  return type == kSttObject || type == kSttFunc || type == kSttGnuIfunc ||
         (type == kSttNotype && bind != kStbLocal);
}

}  // namespace

// Only names of at least 3 bytes starting with "_Z" are demangled. __cxa_demangle returns a
// malloc'd buffer, freed by the unique_ptr; on any failure the name is returned as stored.
std::string DemangledName(std::string_view name) {
  if (name.size() < 3 || name.substr(0, 2) != "_Z") return std::string(name);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(
      abi::__cxa_demangle(std::string(name).c_str(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || !text) return std::string(name);
  return text.get();
}

ElfIndex::ElfIndex(ImageView image) : file_(ElfFile::Read(image)) {
  // An invalid or big-endian file leaves the tables and lists empty, so every lookup finds
  // nothing.
  if (!file_.Valid() || file_.BigEndian()) return;
  ReadTables();
  ReadSymbols();
  ReadRelocations();
  ReadStubs();
}

void ElfIndex::ReadTables() {
  const auto& sections = file_.Sections();
  // Elf32_Sym is 16 bytes and Elf64_Sym 24. A table is taken only with exactly this entsize, so
  // ReadSymbol's fixed layouts apply.
  const uint32_t entry = file_.Is64() ? 24 : 16;
  for (size_t i = 1; i < sections.size(); ++i) {
    const ElfSection& s = sections[i];
    Table* t = s.type == kShtSymtab ? &symtab_ : s.type == kShtDynsym ? &dynsym_ : nullptr;
    // The first table of each type wins; its string table must be an in-range SHT_STRTAB.
    if (!t || t->section != 0 || !s.inFile || s.entsize != entry) continue;
    if (s.link >= sections.size() || sections[s.link].type != kShtStrtab) continue;
    t->section = uint32_t(i);
    t->strings = s.link;
    t->offset = s.offset;
    // The count is capped so that every index fits in 31 bits.
    t->count = uint32_t(std::min<uint64_t>(s.size / entry, 0x7FFFFFFF));
  }
}

// The index is not checked here: callers keep it below the table's count, as SymbolName,
// ReadSymbols and ReadRelocations do.
ElfIndex::Symbol ElfIndex::ReadSymbol(SymbolRef ref) const {
  const Table& t = TableOf(ref);
  const ImageView image = file_.Image();
  Symbol s;
  if (file_.Is64()) {
    const uint64_t at = t.offset + uint64_t(ref & ~kDynamic) * 24;
    s.name = image.U32(at);
    s.info = image.U8(at + 4);
    s.shndx = image.U16(at + 6);
    s.value = image.U64(at + 8);
    s.size = image.U64(at + 16);
  } else {
    const uint64_t at = t.offset + uint64_t(ref & ~kDynamic) * 16;
    s.name = image.U32(at);
    s.value = image.U32(at + 4);
    s.size = image.U32(at + 8);
    s.info = image.U8(at + 12);
    s.shndx = image.U16(at + 14);
  }
  return s;
}

std::string_view ElfIndex::SymbolName(SymbolRef ref) const {
  const Table& t = TableOf(ref);
  if (t.section == 0 || (ref & ~kDynamic) >= t.count) return {};
  return file_.StringAt(t.strings, ReadSymbol(ref).name);
}

// In an object, a value of 0x10 in a section whose data starts at file offset 0x40 gives key 0x50.
// The key fails for a special section index, or for a value at or past the section's size.
bool ElfIndex::SymbolKey(const Symbol& s, uint64_t* key) const {
  if (file_.Type() != kElfRel) {
    *key = s.value;
    return true;
  }
  // In an object a symbol's value is an offset into its section's data.
  if (s.shndx >= file_.Sections().size()) return false;
  const ElfSection& section = file_.Sections()[s.shndx];
  if (!section.inFile || s.value >= section.size) return false;
  *key = section.offset + s.value;
  return true;
}

bool ElfIndex::KeyOfFileOffset(uint64_t fileOffset, uint64_t* key) const {
  if (file_.Type() == kElfRel) {
    *key = fileOffset;
    return fileOffset < file_.Image().size;
  }
  return file_.AddressOf(fileOffset, key);
}

// In an object, keys are file offsets, so an address has no key.
bool ElfIndex::KeyOfAddress(uint64_t address, uint64_t* key) const {
  if (file_.Type() == kElfRel) return false;
  *key = address;
  return true;
}

void ElfIndex::ReadSymbols() {
  struct Entry {
    uint64_t key;
    uint32_t rank;  // the preferred symbol of a place first
    SymbolRef ref;
  };
  std::vector<Entry> entries;
  entries.reserve(size_t(symtab_.count) + dynsym_.count);
  // Tag 0 reads .symtab and kDynamic reads .dynsym, skipping each table's null entry 0.
  for (const SymbolRef tag : {SymbolRef(0), kDynamic}) {
    const Table& t = TableOf(tag);
    for (uint32_t i = 1; t.section != 0 && i < t.count; ++i) {
      const Symbol s = ReadSymbol(tag | i);
      if (s.shndx == kShnUndef || s.shndx >= kShnLoreserve || s.name == 0 || !WantedType(s.info))
        continue;
      uint64_t key = 0;
      if (!SymbolKey(s, &key)) continue;
      // Typed before untyped, global before weak before local, .symtab before .dynsym.
      const uint8_t bind = s.info >> 4;
      // Lower ranks win. A global FUNC in .symtab has rank 0, a weak FUNC in .dynsym 2 + 1 = 3,
      // and a local NOTYPE in .symtab 8 + 4 = 12. Any binding that is neither local nor global
      // counts as weak.
      const uint32_t rank = ((s.info & 0xF) == kSttNotype ? 8 : 0) +
                            (bind == kStbLocal ? 4 : bind == kStbGlobal ? 0 : 2) + (tag ? 1 : 0);
      entries.push_back({key, rank, tag | i});
    }
  }
  // Ties in key and rank fall back to the reference, so the order does not depend on the sort.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.rank != b.rank ? a.rank < b.rank : a.ref < b.ref;
  });
  // Counts the distinct keys so that both vectors are reserved once.
  size_t kept = 0;
  for (size_t i = 0; i < entries.size(); ++i)
    if (i == 0 || entries[i].key != entries[i - 1].key) ++kept;
  symbols_.reserve(kept);
  samples_.reserve(kept / kSampleStep + 1);
  // Only the first, best-ranked entry of each key is kept, so keys in symbols_ strictly increase,
  // and samples_[j] is the key of symbols_[j * kSampleStep].
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i != 0 && entries[i].key == entries[i - 1].key) continue;
    if (symbols_.size() % kSampleStep == 0) samples_.push_back(entries[i].key);
    symbols_.push_back(entries[i].ref);
  }
}

void ElfIndex::ReadRelocations() {
  // Slots are keyed by r_offset, an address, and an object's keys are file offsets.
  if (file_.Type() == kElfRel) return;
  const bool is64 = file_.Is64();
  for (const ElfSection& s : file_.Sections()) {
    if ((s.type != kShtRela && s.type != kShtRel) || !s.inFile) continue;
    SymbolRef tag = 0;
    // A relocation section must link to the indexed .dynsym or .symtab; its symbol numbers are
    // read in that table.
    if (s.link == dynsym_.section && s.link != 0)
      tag = kDynamic;
    else if (s.link != symtab_.section || s.link == 0)
      continue;
    // Elf32_Rel is 8 bytes and Elf32_Rela 12; Elf64_Rel is 16 and Elf64_Rela 24. The addend is not
    // read.
    const uint32_t entry = (is64 ? 16 : 8) + (s.type == kShtRela ? (is64 ? 8 : 4) : 0);
    for (uint64_t at = s.offset; at + entry <= s.offset + s.size; at += entry) {
      const uint64_t offset = file_.Word(at), info = file_.Word(at + (is64 ? 8 : 4));
      // ELF64 splits r_info into a 32-bit type and symbol, ELF32 into an 8-bit type and a 24-bit
      // symbol. For example, 0x307 gives symbol 3 and type 7.
      const uint32_t type = is64 ? uint32_t(info) : uint32_t(info & 0xFF);
      const uint64_t symbol = is64 ? info >> 32 : (info >> 8) & 0xFFFFFF;
      // The check against the count keeps later ReadSymbol calls inside the table.
      if ((type != kRelocGlobDat && type != kRelocJumpSlot) || symbol == 0 ||
          symbol >= TableOf(tag).count)
        continue;
      slots_.push_back({offset, tag | uint32_t(symbol)});
    }
  }
  // Sorted for lower_bound. Duplicate addresses keep table order, so the first relocation read is
  // the one found.
  std::stable_sort(slots_.begin(), slots_.end(),
                   [](const Named& a, const Named& b) { return a.key < b.key; });
}

void ElfIndex::ReadStubs() {
  if (slots_.empty()) return;
  const ImageView image = file_.Image();
  const bool mode64 = file_.CodeMode() == 64;
  // i386 code of a position-independent file jumps through [ebx + disp], ebx holding the address
  // of the GOT's PLT part.
  uint64_t gotBase = 0;
  for (const ElfSection& s : file_.Sections()) {
    const std::string_view name = file_.SectionName(s);
    // .got.plt wins over .got in either order; .got is used only when no .got.plt is found.
    if (name == ".got.plt" || (gotBase == 0 && name == ".got")) gotBase = s.addr;
  }
  for (const ElfSection& s : file_.Sections()) {
    const std::string_view name = file_.SectionName(s);
    if (!s.inFile || (name != ".plt" && name != ".plt.sec" && name != ".plt.got")) continue;
    // Entries of 8 or 16 bytes, each starting with its jump, after an endbr or with a bnd prefix.
    for (uint64_t entry = 0; entry + 8 <= s.size; entry += 8) {
      const uint64_t at = s.offset + entry;
      // The jump starts at 0, after a bnd prefix at 1, after endbr32 or endbr64 at 4, or after
      // both at 5.
      for (uint32_t skip : {0u, 1u, 4u, 5u}) {
        const uint64_t jmp = at + skip;
        if (skip == 1 || skip == 5) {
          if (image.U8(jmp - 1) != 0xF2) continue;
        }
        // F3 0F 1E FA or FB: the mask 0xFE accepts either last byte.
        if (skip >= 4 && !(image.U8(at) == 0xF3 && image.U8(at + 1) == 0x0F &&
                           image.U8(at + 2) == 0x1E && (image.U8(at + 3) & 0xFE) == 0xFA))
          continue;
        // FF with a 4-byte displacement: the 6 bytes must lie inside the section.
        if (jmp + 6 > s.offset + s.size || image.U8(jmp) != 0xFF) continue;
        const uint8_t modrm = image.U8(jmp + 1);
        // Sign-extended, so a negative displacement wraps to the slot below.
        const uint64_t disp = uint64_t(int64_t(image.I32(jmp + 2)));
        uint64_t slot = 0;
        // ModRM 0x25 is jmp with disp32: relative to the next instruction in 64-bit mode, absolute
        // in 32-bit mode. For example, a jump at 0x1024 with disp 0x2FE6 reads the slot at 0x102A
        // + 0x2FE6 = 0x4010. ModRM 0xA3 is jmp [ebx + disp32].
        if (modrm == 0x25 && mode64)
          slot = s.addr + (jmp - s.offset) + 6 + disp;
        else if (modrm == 0x25)
          slot = uint32_t(disp);
        else if (modrm == 0xA3 && !mode64 && gotBase != 0)
          slot = uint32_t(gotBase + disp);
        else
          continue;
        auto it = std::lower_bound(slots_.begin(), slots_.end(), slot,
                                   [](const Named& n, uint64_t v) { return n.key < v; });
        if (it != slots_.end() && it->key == slot) stubs_.push_back({s.addr + entry, it->symbol});
        // The first matching jump form ends the entry's trials, whether or not its slot is known.
        break;
      }
    }
  }
  std::stable_sort(stubs_.begin(), stubs_.end(),
                   [](const Named& a, const Named& b) { return a.key < b.key; });
}

// Counts vector capacities, including the file's section and segment tables.
size_t ElfIndex::IndexBytes() const {
  return symbols_.capacity() * sizeof(SymbolRef) + samples_.capacity() * sizeof(uint64_t) + (slots_.capacity() + stubs_.capacity()) * sizeof(Named) +
         file_.Sections().capacity() * sizeof(ElfSection) +
         file_.Segments().capacity() * sizeof(ElfSegment);
}

// SymbolKey succeeded for every kept symbol when the index was built.
uint64_t ElfIndex::KeyAt(size_t i) const {
  uint64_t key = 0;
  SymbolKey(ReadSymbol(symbols_[i]), &key);
  return key;
}

// The first index whose key is not below key. The sample search picks the block of kSampleStep
// symbols that key falls in; the loop keeps the comment's bounds, since the block's first key is
// below key and the next sample is not.
size_t ElfIndex::LowerBound(uint64_t key) const {
  // The block by the samples, then in the block.
  auto sample = std::lower_bound(samples_.begin(), samples_.end(), key);
  if (sample == samples_.begin()) return 0;
  size_t low = size_t(sample - samples_.begin() - 1) * kSampleStep;
  size_t high = std::min(low + kSampleStep, symbols_.size());
  while (high - low > 1) {  // KeyAt(low) < key <= KeyAt(high) (or high the end)
    const size_t mid = low + (high - low) / 2;
    if (KeyAt(mid) < key) low = mid;
    else high = mid;
  }
  return high;
}

std::string ElfIndex::ShownName(SymbolRef ref, bool stub, bool asStored) const {
  // One buffer per thread, so calls need no allocation and threads do not share it.
  thread_local std::vector<char> text(2 * ElfFile::kMaxNameLength + 64);
  LabelText label(text.data(), int32_t(text.size()));
  AppendName(label, ref, asStored);
  if (stub) label.Append("@plt");
  return std::string(text.data(), size_t(label.Length()));
}

// Appends the names of the symbols and stubs whose keys lie in [key, key + length), at line
// offsets counted from offset. The walk remembers the next symbol and stub, so a run after the
// last one resumes without a search.
void ElfIndex::NamesInRun(LineNameWalk& w, uint32_t offset, uint64_t key, uint32_t length,
                          bool asStored, std::vector<LineName>& out) const {
  const uint64_t end = key + length;
  // The symbols before w.symbol lie below w.key: a run at or after it needs no search unless
  // names were passed over.
  // The next symbol's key and whether it is named on label lines, from one read of it.
  auto place = [&](size_t i) {
    w.symbol = i;
    w.symbolKey = UINT64_MAX;
    if (i >= symbols_.size()) return;
    const Symbol s = ReadSymbol(symbols_[i]);
    SymbolKey(s, &w.symbolKey);
    w.symbolShown = LineType(s.info);
  };
  // A run before the walk's last end, or past the next remembered key, searches again.
  if (w.symbol == SIZE_MAX || key < w.key || w.symbolKey < key) place(LowerBound(key));
  if (w.stub == SIZE_MAX || key < w.key || w.stubKey < key) {
    w.stub = size_t(std::lower_bound(stubs_.begin(), stubs_.end(), key,
                                     [](const Named& n, uint64_t v) { return n.key < v; }) -
                    stubs_.begin());
    w.stubKey = w.stub < stubs_.size() ? stubs_[w.stub].key : UINT64_MAX;
  }
  // The next call continues from this run's end.
  w.key = end;
  // A symbol at key 0x401004 in a run that starts at key 0x401000 and line offset 0x1000 is named
  // at 0x1004.
  while (w.symbolKey < end) {
    if (w.symbolShown) {
      std::string name = ShownName(symbols_[w.symbol], false, asStored);
      if (!name.empty()) out.push_back({offset + uint32_t(w.symbolKey - key), std::move(name)});
    }
    place(w.symbol + 1);
  }
  // A stub whose symbol has no name is passed over.
  for (; w.stubKey < end; ++w.stub) {
    const SymbolRef ref = stubs_[w.stub].symbol;
    if (!SymbolName(ref).empty())
      out.push_back({offset + uint32_t(w.stubKey - key), ShownName(ref, true, asStored)});
    w.stubKey = w.stub + 1 < stubs_.size() ? stubs_[w.stub + 1].key : UINT64_MAX;
  }
}

// In an object the whole file is one run, since key and offset are equal. Past its end the offset
// is unmapped, and the run never ends.
bool ElfIndex::KeyRun(uint64_t fileOffset, uint64_t* key, uint64_t* runEnd) const {
  if (file_.Type() != kElfRel) return file_.AddressOf(fileOffset, key, runEnd);
  const uint32_t size = file_.Image().size;
  *key = fileOffset;
  *runEnd = fileOffset < size ? size : UINT64_MAX;
  return fileOffset < size;
}

void ElfIndex::LineNames(LineNameWalk& w, uint32_t offset, uint32_t next, bool asStored,
                         std::vector<LineName>& out) const {
  if (next <= offset || (symbols_.empty() && stubs_.empty())) return;
  const size_t first = out.size();
  // The line's runs of bytes with consecutive keys; most lines lie in the run of the line before.
  for (uint64_t p = offset; p < next;) {
    if (p < w.runBegin || p >= w.runEnd) {
      w.runBegin = p;
      w.runMapped = KeyRun(p, &w.runKey, &w.runEnd);
    }
    const uint64_t end = std::min<uint64_t>(next, w.runEnd);
    if (w.runMapped)
      NamesInRun(w, uint32_t(p), w.runKey + (p - w.runBegin), uint32_t(end - p), asStored, out);
    p = end;
  }
  // Each run adds its symbols and then its stubs, so the line's names are put in offset order; the
  // stable sort keeps a symbol before a stub at the same offset.
  if (out.size() - first > 1)
    std::stable_sort(out.begin() + std::ptrdiff_t(first), out.end(),
                     [](const LineName& a, const LineName& b) { return a.offset < b.offset; });
}

// A stub at exactly the key comes first. Otherwise the result is the last symbol at or below the
// key.
ElfIndex::Found ElfIndex::Find(uint64_t key, bool inside) const {
  Found f;
  auto stub = std::lower_bound(stubs_.begin(), stubs_.end(), key,
                               [](const Named& n, uint64_t v) { return n.key < v; });
  if (stub != stubs_.end() && stub->key == key) {
    f.symbol = stub->symbol;
    f.stub = f.found = true;
    return f;
  }
  // The last symbol at or before the place: its block by the samples, then in the block.
  auto sample = std::upper_bound(samples_.begin(), samples_.end(), key);
  // The key lies below the first symbol.
  if (sample == samples_.begin()) return f;
  size_t low = size_t(sample - samples_.begin() - 1) * kSampleStep;
  size_t high = std::min(low + kSampleStep, symbols_.size());
  while (high - low > 1) {  // KeyAt(low) <= key < KeyAt(high) (or high the end)
    const size_t mid = low + (high - low) / 2;
    if (KeyAt(mid) <= key) low = mid;
    else high = mid;
  }
  const Symbol s = ReadSymbol(symbols_[low]);
  uint64_t start = 0;
  SymbolKey(s, &start);
  // With inside, a symbol at 0x1000 of size 0x20 names 0x1010 as +0x10, but not 0x1020. A symbol
  // of size 0 names only its own key.
  if (start != key && (!inside || key - start >= s.size)) return f;
  f.symbol = symbols_[low];
  f.delta = key - start;
  f.found = true;
  return f;
}

void ElfIndex::AppendName(LabelText& label, SymbolRef ref, bool asStored) const {
  const std::string_view stored = SymbolName(ref);
  auto append = [&label](std::string_view name) {
    for (char c : name) {
      // Control bytes and DEL are shown as '.'.
      const char shown = uint8_t(c) < 0x20 || c == 0x7F ? '.' : c;
      label.Append(&shown, 1);
    }
  };
  if (asStored || stored.size() < 3 || stored.substr(0, 2) != "_Z") {
    append(stored);
    return;
  }
  // Demangled names are kept for the next time they are asked for.
  std::lock_guard<std::mutex> lock(demangledMutex_);
  auto it = demangled_.find(ref);
  if (it == demangled_.end()) {
    // The cache is cleared at 65536 entries.
    if (demangled_.size() >= (1u << 16)) demangled_.clear();  // bounded whatever the file
    it = demangled_.emplace(ref, DemangledName(stored)).first;
  }
  append(it->second);
}

// The text is " -> name", then "@plt" for a stub, then "+0x10" for a delta of 0x10. Nothing is
// written for an unnamed symbol.
void ElfIndex::WriteFound(const Found& f, char* out, int32_t outSize, bool asStored) const {
  LabelText label(out, outSize);
  if (!f.found || SymbolName(f.symbol).empty()) return;
  label.Append(kArrow);
  AppendName(label, f.symbol, asStored);
  if (f.stub) label.Append("@plt");
  if (f.delta != 0) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "+0x%llx", static_cast<unsigned long long>(f.delta));
    label.Append(offset);
  }
}

std::string ElfIndex::NameAt(uint64_t key, bool asStored, bool inside) const {
  // Room for the longest name of a string table and its suffixes.
  std::vector<char> text(2 * ElfFile::kMaxNameLength + 64);
  WriteFound(Find(key, inside), text.data(), int32_t(text.size()), asStored);
  // Skips the arrow; the zeroed buffer's first byte stays 0 when nothing was written.
  return text[0] ? std::string(text.data() + 4) : std::string();
}

// Names a GOT slot only at its exact address, with no delta and never as a stub.
std::string ElfIndex::SlotName(uint64_t address, bool asStored) const {
  auto it = std::lower_bound(slots_.begin(), slots_.end(), address,
                             [](const Named& n, uint64_t v) { return n.key < v; });
  if (it == slots_.end() || it->key != address) return {};
  Found f;
  f.symbol = it->symbol;
  f.found = true;
  std::vector<char> text(2 * ElfFile::kMaxNameLength + 64);
  WriteFound(f, text.data(), int32_t(text.size()), asStored);
  return text[0] ? std::string(text.data() + 4) : std::string();
}

// A branch target is a file offset; it is named by the symbol that holds it.
void ElfIndex::BranchLabel(uint32_t target, char* out, int32_t outSize, bool asStored) const {
  uint64_t key = 0;
  Found f;
  if (KeyOfFileOffset(target, &key)) f = Find(key, true);
  WriteFound(f, out, outSize, asStored);
}

void ElfIndex::AddressLabel(uint64_t address, char* out, int32_t outSize, bool asStored) const {
  LabelText label(out, outSize);
  uint64_t key = 0;
  // In an object an operand address names nothing.
  if (!KeyOfAddress(address, &key)) return;
  auto slot = std::lower_bound(slots_.begin(), slots_.end(), address,
                               [](const Named& n, uint64_t v) { return n.key < v; });
  Found f;
  // A GOT slot is named before any symbol at the same address.
  if (slot != slots_.end() && slot->key == address) {
    f.symbol = slot->symbol;
    f.found = true;
  } else {
    f = Find(key, true);
  }
  if (f.found) {
    WriteFound(f, out, outSize, asStored);
    if (out[0]) return;
  }
  // Text in a section of the program's memory.
  uint64_t offset = 0;
  if (!file_.FileOffsetOf(address, &offset)) return;
  const int64_t section = file_.SectionAt(offset);
  if (section <= 0 || !(file_.Sections()[size_t(section)].flags & kShfAlloc)) return;
  AppendQuotedText(label, file_.Image(), offset);
}

LabelSource ElfIndex::Labels(bool asStored) const {
  LabelSource source;
  // The context is a member, so the callbacks stay valid as long as the index does.
  source.context = &contexts_[asStored ? 1 : 0];
  // Operand values and addresses both go through AddressLabel; a 32-bit value is widened.
  source.operandLabel = [](const void* context, uint32_t value, char* out, int32_t outSize,
                           const uint8_t*, uint32_t) {
    const auto* c = static_cast<const Context*>(context);
    c->index->AddressLabel(value, out, outSize, c->asStored);
  };
  source.branchLabel = [](const void* context, uint32_t value, char* out, int32_t outSize,
                          const uint8_t*, uint32_t) {
    const auto* c = static_cast<const Context*>(context);
    c->index->BranchLabel(value, out, outSize, c->asStored);
  };
  source.addressLabel = [](const void* context, uint64_t address, char* out, int32_t outSize,
                           const uint8_t*, uint32_t) {
    const auto* c = static_cast<const Context*>(context);
    c->index->AddressLabel(address, out, outSize, c->asStored);
  };
  // Maps a position in the file to its virtual address.
  source.memoryAddress = [](const void* context, uint32_t position, uint64_t* address) {
    return static_cast<const Context*>(context)->index->File().AddressOf(position, address);
  };
  return source;
}

}  // namespace x86dasm
