// Test helper that builds small PE32 and PE32+ images and DOS programs in memory.
//
//   PeBuilder b;                                    // ImageBase 0x400000, e_lfanew 0x80
//   int text = b.AddSection(".text", kCode);
//   uint32_t at = b.Append(text, {0xFF, 0x25});     // offset inside the section
//   b.AppendAddressOf(text, b.ImportSlotRef(0, 0)); // fixed up at Build()
//   int k32 = b.AddImport("KERNEL32.dll", {Import::Name("GetVersion"), Import::Ordinal(0x1A)});
//   std::vector<uint8_t> image = b.Build();
//   uint32_t slot = b.ImportSlotAddress(k32, 0);    // ImageBase + IAT slot RVA
//
// Everything not set explicitly is laid out by Build(): the headers, then the sections in the
// order they were added, then (when used) an import section ".idata" and an export section
// ".edata". Query functions report where things went; they are valid after Build().
// Hostile variants are made afterwards with the Poke functions and by resizing the vector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace x86dasm::test {

// Section Characteristics.
inline constexpr uint32_t kScnCode = 0x00000020;
inline constexpr uint32_t kScnInitData = 0x00000040;
inline constexpr uint32_t kScnUninitData = 0x00000080;
inline constexpr uint32_t kScnExecute = 0x20000000;
inline constexpr uint32_t kScnRead = 0x40000000;
inline constexpr uint32_t kScnWrite = 0x80000000;
inline constexpr uint32_t kCode = kScnCode | kScnExecute | kScnRead;        // 0x60000020
inline constexpr uint32_t kData = kScnInitData | kScnRead | kScnWrite;      // 0xC0000040
inline constexpr uint32_t kRData = kScnInitData | kScnRead;                 // 0x40000040

// One entry of an import lookup table.
struct Import {
  enum class Kind { Name, Ordinal, Raw } kind = Kind::Name;
  std::string name;    // Kind::Name
  uint16_t hint = 0;   // Kind::Name
  uint32_t value = 0;  // Kind::Ordinal: the ordinal; Kind::Raw: the entry as stored

  static Import Name(std::string name, uint16_t hint = 0) {
    Import i;
    i.kind = Kind::Name;
    i.name = std::move(name);
    i.hint = hint;
    return i;
  }
  static Import Ordinal(uint16_t ordinal) {
    Import i;
    i.kind = Kind::Ordinal;
    i.value = ordinal;
    return i;
  }
  // An entry stored as given (e.g. 0xC0000005, or a name RVA in no section).
  static Import Raw(uint32_t entry) {
    Import i;
    i.kind = Kind::Raw;
    i.value = entry;
    return i;
  }
};

// The kind of image: PE32 (magic 0x10B, 32-bit addresses) or PE32+ (magic 0x20B, 64-bit ones).
enum class PeKind { Pe32, Pe32Plus };
// "PE32" or "PE32+", for test messages.
const char* KindName(PeKind kind);

// A place in the image, resolved to an RVA by Build(): an offset in a section, an absolute RVA
// (section -1, offset = RVA), or an import's IAT slot (importModule >= 0).
struct Ref {
  int section = -1;
  uint32_t offset = 0;
  int importModule = -1;
  int importFunction = 0;
};

struct SectionSpec {
  std::string name;  // the first 8 bytes go into the header
  uint32_t characteristics = kData;
  std::vector<uint8_t> contents;
  // Unset values are laid out by Build(): VirtualAddress after the previous section (section
  // alignment), PointerToRawData after the previous section's data (file alignment),
  // SizeOfRawData = contents rounded up to the file alignment, VirtualSize = contents size
  // (at least 1).
  std::optional<uint32_t> virtualAddress, virtualSize, sizeOfRawData, pointerToRawData;
};

class PeBuilder {
 public:
  PeBuilder();
  // An image of a kind with that kind's default image base (0x400000, 0x140000000).
  explicit PeBuilder(PeKind kind);

  // MZ header.
  PeBuilder& SetLfanew(int32_t lfanew);  // default 0x80; headers are written at it if it fits
  PeBuilder& SetDosFields(uint16_t cparhdr, uint16_t cs, uint16_t ip);

  // PE header.
  PeBuilder& SetImageBase(uint32_t imageBase);
  // A PE32+ image (magic 0x20B, machine x86-64) with a 64-bit image base: the data directories
  // 16 bytes further on, IAT and lookup table entries of 64 bits (ordinals with bit 63).
  // ImageBase() and Address() give the low 32 bits, ImageBase64() and Address64() all of them.
  PeBuilder& SetPe32Plus(uint64_t imageBase = 0x140000000ull);
  PeBuilder& SetEntryPoint(Ref ref);  // default RVA 0
  PeBuilder& SetEntryPointRva(uint32_t rva) { return SetEntryPoint(Ref{-1, rva}); }
  PeBuilder& SetSectionAlignment(uint32_t alignment);  // default 0x1000
  PeBuilder& SetFileAlignment(uint32_t alignment);     // default 0x200
  PeBuilder& SetNumberOfRvaAndSizes(uint32_t count);   // default 16; moves the section table
  // Overrides the NumberOfSections field (default: the number of sections laid out).
  PeBuilder& SetNumberOfSections(uint16_t count);
  PeBuilder& SetSizeOfOptionalHeader(uint16_t size);  // default 0x60 + 8 * NumberOfRvaAndSizes
  // Sets a data directory entry; entries 0 and 1 are otherwise filled from the export and import
  // sections. Entries at or beyond NumberOfRvaAndSizes are not written.
  PeBuilder& SetDataDirectory(int index, Ref ref, uint32_t size);

  // Sections. Returns the section index.
  int AddSection(SectionSpec spec);
  int AddSection(const std::string& name, uint32_t characteristics,
                 std::vector<uint8_t> contents = {});
  // Appends bytes (or a string without its terminator unless included) to a section's contents;
  // returns their offset in the section.
  uint32_t Append(int section, const std::vector<uint8_t>& bytes);
  uint32_t AppendString(int section, const std::string& text, bool terminate = true);
  // Appends a 32-bit value, or the memory address (ImageBase + RVA) or the RVA of a place.
  uint32_t Append32(int section, uint32_t value);
  uint32_t AppendAddressOf(int section, Ref target);
  uint32_t AppendRvaOf(int section, Ref target);
  // A 64-bit value, or the 64-bit memory address (ImageBase64() + RVA) of a place.
  uint32_t Append64(int section, uint64_t value);
  uint32_t AppendAddress64Of(int section, Ref target);
  // A pointer as the image's kind holds it: AppendAddressOf or AppendAddress64Of.
  uint32_t AppendPointerOf(int section, Ref target);
  uint32_t PointerSize() const { return Thunk(); }
  // The disp32 of a RIP-relative operand that designates a place: its RVA minus the RVA of the
  // next instruction, which ends bytesAfter bytes after the displacement (an immediate).
  uint32_t AppendRipDisplacement(int section, Ref target, uint32_t bytesAfter = 0);
  // A jump stub FF 25 through a slot: its absolute address in a PE32 image, RIP-relative in a
  // PE32+ image. Returns the stub's offset.
  uint32_t AppendJumpStub(int section, Ref slot);
  // Pads a section's contents with zeros to a size.
  void PadTo(int section, uint32_t size);

  // Imports: one descriptor per call, in call order, in the section ".idata" placed after the
  // user's sections (or in the user's section given with SetImportSection). Returns the module
  // index. withLookupTable false stores OriginalFirstThunk 0 and keeps the entries only in the
  // IAT.
  int AddImport(const std::string& module, const std::vector<Import>& functions,
                bool withLookupTable = true);
  // Places the import structures at the end of an existing section instead of ".idata".
  PeBuilder& SetImportSection(int section);
  // Lays out the lookup tables, IATs and names first and the descriptors after them, at the end
  // of the import structures (so that cutting the section's raw size cuts the descriptor list).
  PeBuilder& SetImportDescriptorsLast(bool last = true);
  // Characteristics of the generated ".idata" / ".edata" sections.
  PeBuilder& SetImportSectionCharacteristics(uint32_t characteristics);

  // Exports: names with their RVAs (in name pointer table order, paired index by index with the
  // export address table), in the section ".edata" after ".idata".
  PeBuilder& AddExport(const std::string& name, Ref target);
  PeBuilder& AddExportRva(const std::string& name, uint32_t rva) {
    return AddExport(name, Ref{-1, rva});
  }
  PeBuilder& SetExportModuleName(const std::string& name);

  // Lays everything out and returns the file. May be called again after further changes.
  std::vector<uint8_t> Build();

  // --- Layout queries, valid after Build(). ---
  PeKind Kind() const { return pe32Plus_ ? PeKind::Pe32Plus : PeKind::Pe32; }
  uint32_t ImageBase() const { return imageBase_; }
  // All 64 bits of a PE32+ image's base; a PE32 image's base.
  uint64_t ImageBase64() const { return pe32Plus_ ? imageBase64_ : imageBase_; }
  int32_t Lfanew() const { return lfanew_; }
  uint32_t SectionTableOffset() const;       // file offset of the first section header
  uint32_t SectionHeaderOffset(int section) const;
  uint32_t SectionRva(int section) const;
  uint32_t SectionFileOffset(int section) const;  // PointerToRawData
  uint32_t SectionRawSize(int section) const;
  int SectionCount() const { return int(sections_.size()); }
  uint32_t Rva(Ref ref) const;
  uint32_t Address(Ref ref) const { return imageBase_ + Rva(ref); }
  uint64_t Address64(Ref ref) const { return ImageBase64() + Rva(ref); }
  // File offset of a place inside a section's data.
  uint32_t FileOffset(Ref ref) const;

  int ImportSectionIndex() const { return importSection_; }  // -1 without imports
  uint32_t ImportDirectoryRva() const;
  uint32_t ImportDescriptorOffset(int module) const;  // file offset of the descriptor
  uint32_t ImportLookupTableOffset(int module) const; // file offset (the IAT without one)
  uint32_t ImportSlotRva(int module, int function) const;  // IAT slot
  uint32_t ImportSlotAddress(int module, int function) const {
    return imageBase_ + ImportSlotRva(module, function);
  }
  uint64_t ImportSlotAddress64(int module, int function) const {
    return ImageBase64() + ImportSlotRva(module, function);
  }
  // The IAT slot as a place, usable before Build() (e.g. for AppendAddressOf).
  static Ref ImportSlotRef(int module, int function) { return Ref{-1, 0, module, function}; }
  uint32_t ImportHintNameOffset(int module, int function) const;  // file offset of the hint
  uint32_t ImportModuleNameOffset(int module) const;             // file offset of the name

  int ExportSectionIndex() const { return exportSection_; }  // -1 without exports
  uint32_t ExportDirectoryRva() const;
  uint32_t ExportDirectoryOffset() const;
  uint32_t ExportNameOffset(int index) const;  // file offset of the i-th name's text

 private:
  struct Fixup {
    enum class Kind { Rva, Address, Address64, RipRelative };
    int section;
    uint32_t offset;
    Ref target;
    Kind kind;
    uint32_t bytesAfter = 0;  // RipRelative: the instruction's bytes after the displacement
  };
  struct Module {
    std::string name;
    std::vector<Import> functions;
    bool withLookupTable;
    // Offsets inside the import section, set by Build().
    uint32_t descriptor = 0, lookup = 0, iat = 0, nameAt = 0;
    std::vector<uint32_t> hintName;
  };
  struct Export {
    std::string name;
    Ref target;
    uint32_t nameAt = 0;
  };
  struct Placed {
    uint32_t va = 0, vsize = 0, raw = 0, ptr = 0;
  };

  void LayOutImports();
  void LayOutExports();
  void PlaceSections(uint32_t sizeOfHeaders);
  void Require() const;

  int32_t lfanew_ = 0x80;
  uint16_t cparhdr_ = 4, cs_ = 0, ip_ = 0;
  uint32_t imageBase_ = 0x400000;
  bool pe32Plus_ = false;
  uint64_t imageBase64_ = 0;
  uint32_t Thunk() const { return pe32Plus_ ? 8 : 4; }
  uint32_t DirectoriesAt() const { return pe32Plus_ ? 0x88 : 0x78; }
  Ref entry_{};
  uint32_t sectionAlignment_ = 0x1000, fileAlignment_ = 0x200, rvaAndSizes_ = 16;
  std::optional<uint16_t> numberOfSections_, sizeOfOptionalHeader_;
  struct Dir {
    bool set = false;
    Ref ref;
    uint32_t size = 0;
  };
  std::vector<Dir> dirs_;
  std::vector<SectionSpec> sections_;   // as added by the user
  std::vector<SectionSpec> laidOut_;    // user's plus generated sections, as built
  std::vector<Placed> placed_;
  std::vector<Fixup> fixups_;
  std::vector<Module> modules_;
  std::vector<Export> exports_;
  std::string exportModule_ = "TEST.dll";
  int userImportSection_ = -1;
  bool descriptorsLast_ = false;
  uint32_t importCharacteristics_ = kData;
  int importSection_ = -1, exportSection_ = -1;
  uint32_t importBase_ = 0;  // offset of the first descriptor in the import section
  uint32_t exportBase_ = 0;
  bool built_ = false;
};

// Raw edits of a built image (the vector grows when the edit reaches past its end).
void Poke8(std::vector<uint8_t>& image, uint32_t offset, uint8_t value);
void Poke16(std::vector<uint8_t>& image, uint32_t offset, uint16_t value);
void Poke32(std::vector<uint8_t>& image, uint32_t offset, uint32_t value);
void PokeBytes(std::vector<uint8_t>& image, uint32_t offset, const std::vector<uint8_t>& bytes);
uint32_t Peek32(const std::vector<uint8_t>& image, uint32_t offset);

// Hostile tables that make a small file say a great deal. MakeSharedNameExports: a DLL whose
// export name pointer table has count entries that all point to one name of nameLength bytes
// ('a' .. 'z' repeated), each with ordinal 0 and the one export address RVA 0x1000.
// MakeSharedModuleImports: count import descriptors sharing one module name of nameLength bytes
// and one lookup table of functionsPerModule names ("F0", "F1", ...).
std::vector<uint8_t> MakeSharedNameExports(uint32_t count, uint32_t nameLength);
std::vector<uint8_t> MakeSharedModuleImports(uint32_t count, uint32_t nameLength,
                                             uint32_t functionsPerModule = 2);
// The shared name's text.
std::string SharedName(uint32_t nameLength);

// A DOS MZ program: a header of cparhdr paragraphs, then the load module at cparhdr * 16. The
// 64-byte MZ header is written first with e_lfanew 0; with cparhdr < 4 the load module overwrites
// its tail.
std::vector<uint8_t> MakeDosImage(const std::vector<uint8_t>& loadModule, uint16_t cparhdr = 4,
                                  uint16_t cs = 0, uint16_t ip = 0);

}  // namespace x86dasm::test
