// The names of an ELF file's addresses: the defined functions and objects of .symtab and .dynsym,
// the PLT stubs named by the relocation of the GOT slot they jump through (puts@plt), and the GOT
// slots named by the symbol of their relocation. Built once for a file image whose bytes do not
// change while it is used; the names are read from the file when they are asked for.
//
// The index is compact: four bytes a defined symbol (its number in its table, sorted by address;
// the address itself is read from the file on a search, after a search over the addresses of
// every 8th symbol: one byte a symbol), sixteen a PLT stub or GOT slot.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "decoder/decoder.h"
#include "elf/elf.h"
#include "pe/labels.h"

namespace x86dasm {

// A name that starts at a file offset: the text of a label line before the line there.
struct LineName {
  uint32_t offset = 0;
  std::string text;
};

// Where a walk over lines in file order stands among the names of an index; the caller keeps it
// from one line to the next.
struct LineNameWalk {
  size_t symbol = SIZE_MAX;  // the next symbol at or after key (SIZE_MAX: not placed yet)
  uint64_t symbolKey = 0;    // its key (UINT64_MAX: none)
  bool symbolShown = false;  // it is a function or an object
  size_t stub = SIZE_MAX;    // the same for the PLT stubs
  uint64_t stubKey = 0;
  uint64_t key = 0;          // the key just after the last line
  // The file offsets [runBegin, runEnd) map on alike: keys from runKey on, or none.
  uint64_t runBegin = 0, runEnd = 0, runKey = 0;
  bool runMapped = false;
};

class ElfIndex {
 public:
  explicit ElfIndex(ImageView image);
  ElfIndex(const ElfIndex&) = delete;
  ElfIndex& operator=(const ElfIndex&) = delete;

  bool IsFor(const uint8_t* data, uint32_t size) const {
    return data == file_.Image().data && size == file_.Image().size;
  }
  const ElfFile& File() const { return file_; }

  // The places names are looked up by: virtual addresses, except in a relocatable object, whose
  // section addresses overlap, where they are file offsets.
  bool KeyOfFileOffset(uint64_t fileOffset, uint64_t* key) const;
  bool KeyOfAddress(uint64_t address, uint64_t* key) const;

  // A symbol of one of the two tables: 0x80000000 | index in .dynsym, or the index in .symtab.
  using SymbolRef = uint32_t;
  static constexpr SymbolRef kDynamic = 0x80000000u;
  // The symbol's name as stored.
  std::string_view SymbolName(SymbolRef ref) const;
  struct Symbol {
    uint32_t name = 0;
    uint8_t info = 0;
    uint16_t shndx = 0;
    uint64_t value = 0, size = 0;
  };
  Symbol ReadSymbol(SymbolRef ref) const;
  // The entries of .dynsym in the file, and its section index (0: none).
  uint32_t DynamicSymbolCount() const { return dynsym_.count; }
  uint32_t DynamicSymbolSection() const { return dynsym_.section; }

  // The name of a place: the PLT stub there ("puts@plt"), else the defined symbol that starts
  // there ("main") or holds it ("main+0x1a"); demangled C++ names unless asStored. Empty when
  // there is none.
  std::string NameAt(uint64_t key, bool asStored, bool inside = true) const;
  // The imported name of a GOT slot at a virtual address (its relocation's symbol), or empty.
  std::string SlotName(uint64_t address, bool asStored) const;

  // Appends to out the names of the functions, objects and PLT stubs that start at the file
  // offsets [offset, next) of one line, in offset order (demangled C++ names unless asStored).
  // Lines asked for in file order with the same walk cost no search, only a look at the next name.
  void LineNames(LineNameWalk& walk, uint32_t offset, uint32_t next, bool asStored,
                 std::vector<LineName>& out) const;

  // Defined symbols of the index, PLT stubs and GOT slots named (for tests and --info).
  size_t SymbolCount() const { return symbols_.size(); }
  size_t StubCount() const { return stubs_.size(); }
  size_t SlotCount() const { return slots_.size(); }
  // The bytes the index holds beyond the file.
  size_t IndexBytes() const;

  // The decoder's label source: branch targets, absolute and RIP-relative addresses named by the
  // index, other data addresses in the program's sections by their quoted text; memory
  // addresses through the program headers (or an object's sections).
  LabelSource Labels(bool asStored) const;

  // Label texts of the label source (" -> main", " -> puts@plt", " -> \"text\"").
  void BranchLabel(uint32_t target, char* out, int32_t outSize, bool asStored) const;
  void AddressLabel(uint64_t address, char* out, int32_t outSize, bool asStored) const;

 private:
  struct Table {
    uint32_t section = 0;   // the symbol table's section index (0: none)
    uint32_t strings = 0;   // its string table's section index
    uint64_t offset = 0;    // file offset of entry 0
    uint32_t count = 0;     // entries inside the file
  };
  struct Named {
    uint64_t key;
    SymbolRef symbol;
  };
  const Table& TableOf(SymbolRef ref) const { return ref & kDynamic ? dynsym_ : symtab_; }
  bool SymbolKey(const Symbol& s, uint64_t* key) const;
  uint64_t KeyAt(size_t i) const;  // of symbols_[i]
  size_t LowerBound(uint64_t key) const;  // the first of symbols_ at key or after it
  // The key of a file offset (false: none) and the end of the offsets after it that map on alike.
  bool KeyRun(uint64_t fileOffset, uint64_t* key, uint64_t* runEnd) const;
  // LineNames for the bytes [offset, offset + length) whose keys are key, key + 1, ...
  void NamesInRun(LineNameWalk& walk, uint32_t offset, uint64_t key, uint32_t length,
                  bool asStored, std::vector<LineName>& out) const;
  // The name shown for a symbol: AppendName's text, and "@plt" after a stub's.
  std::string ShownName(SymbolRef ref, bool stub, bool asStored) const;
  // What names a place: a stub, or a symbol with the distance into it.
  struct Found {
    SymbolRef symbol = 0;
    uint64_t delta = 0;
    bool stub = false;
    bool found = false;
  };
  Found Find(uint64_t key, bool inside) const;
  // " -> " and the name of what was found, demangled unless asStored.
  void WriteFound(const Found& f, char* out, int32_t outSize, bool asStored) const;
  // The symbol's name (control characters as '.'), demangled unless asStored.
  void AppendName(LabelText& label, SymbolRef ref, bool asStored) const;
  void ReadTables();
  void ReadSymbols();
  void ReadRelocations();
  void ReadStubs();

  ElfFile file_;
  Table symtab_, dynsym_;
  std::vector<SymbolRef> symbols_;  // defined symbols, by key; one a key
  static constexpr size_t kSampleStep = 8;
  std::vector<uint64_t> samples_;   // the key of every kSampleStep-th symbol
  mutable std::mutex demangledMutex_;  // the label source is used by several threads
  mutable std::unordered_map<SymbolRef, std::string> demangled_;
  std::vector<Named> slots_;        // GOT slots by address
  std::vector<Named> stubs_;        // PLT stubs by address
  struct Context {
    const ElfIndex* index;
    bool asStored;
  };
  Context contexts_[2] = {{this, false}, {this, true}};
};

// A C++ name demangled by the C++ runtime; the name as stored when it is not one.
std::string DemangledName(std::string_view name);

}  // namespace x86dasm
