// MZ and PE header checks, classification and address translation over a file image.
//
// Every field is read through ImageView: a field that lies wholly or partly beyond the end of the
// file reads as zero (as the zero bytes after a file image do), so a PE header close to the end of
// the file is read with its missing fields as 0, never from memory outside the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pe/image_view.h"

namespace x86dasm {

// ELF files are classified by the loader (elf/), not by ClassifyImage.
enum class ImageKind { Other, DosProgram, PeImage, Elf };

// Classification at load: PE image, DOS program or other file.
ImageKind ClassifyImage(ImageView image);

// DOS header size in bytes: e_cparhdr * 16.
uint32_t DosHeaderSize(ImageView image);
// DOS entry point as a file offset: e_cparhdr * 16 + e_cs * 16 + e_ip.
uint32_t DosEntryFileOffset(ImageView image);
// A DOS program whose header size and entry point both lie inside the file.
bool ProgramOffsetsAvailable(ImageView image);
// Program offset of a file offset: fileOffset - e_cparhdr * 16 (modulo 2^32).
uint32_t ProgramOffset(uint32_t fileOffset, ImageView image);

// The header checks, each operation with its own bounds for e_lfanew.
enum class PeCheck {
  Load,        // MZ, 0 < e_lfanew < size, PE, size > 64
  Labels,      // MZ, 0 <= e_lfanew <= size - 120, PE
  ImageProps,  // MZ, 0 < e_lfanew < size - 120, PE
  Dialogs,     // MZ, 0 < e_lfanew < size, PE (imports, exports, goto)
  EntryPoint,  // 0 < e_lfanew < size - 120, PE; no MZ test (the PE flag set at load stands for it)
};
bool CheckPeHeaders(ImageView image, PeCheck check);

// Offsets of the fields read from the PE header (from the "PE" signature).
inline constexpr uint32_t kNtNumberOfSections = 0x06;
inline constexpr uint32_t kNtEntryPoint = 0x28;
inline constexpr uint32_t kNtImageBase = 0x34;
inline constexpr uint32_t kNtSectionAlignment = 0x38;
inline constexpr uint32_t kNtFileAlignment = 0x3C;
inline constexpr uint32_t kNtNumberOfRvaAndSizes = 0x74;
inline constexpr uint32_t kNtDataDirectories = 0x78;  // also the length of the fixed headers
inline constexpr uint32_t kNtExportDirectory = 0x78;
inline constexpr uint32_t kNtImportDirectory = 0x80;
inline constexpr uint32_t kSectionHeaderSize = 40;

// Import directory: descriptors of 20 bytes, and the offsets of their fields.
inline constexpr uint32_t kImportDescriptorSize = 20;
inline constexpr uint32_t kImportOriginalFirstThunk = 0;
inline constexpr uint32_t kImportName = 12;
inline constexpr uint32_t kImportFirstThunk = 16;

// e_lfanew as a signed value; the PE header fields at e_lfanew + offset.
int32_t PeHeaderOffset(ImageView image);
uint32_t PeField32(ImageView image, uint32_t ntOffset);
uint16_t PeField16(ImageView image, uint32_t ntOffset);

// PE32+ (64-bit) images: optional header magic 0x20B. Their image base has 64 bits, the data
// directories and NumberOfRvaAndSizes sit 16 bytes further on, import thunks have 64 bits with the
// ordinal flag in bit 63, and the section table follows the optional header of SizeOfOptionalHeader
// bytes. Every other field read here has the PE32 offset.
inline constexpr uint32_t kNtSizeOfOptionalHeader = 0x14;
inline constexpr uint32_t kNtOptionalMagic = 0x18;
inline constexpr uint32_t kNtOptionalHeader = 0x18;
inline constexpr uint16_t kPe32PlusMagic = 0x20B;
inline constexpr uint32_t kNt64ImageBase = 0x30;
inline constexpr uint32_t kNt64NumberOfRvaAndSizes = 0x84;
inline constexpr uint32_t kNt64DataDirectories = 0x88;

// The optional header of one format: where its fields lie and how wide its values are. An image
// is PE32+ when the PE signature is at e_lfanew and the magic is 0x20B; any other image is read
// as PE32.
struct PeLayout {
  bool pe32Plus = false;
  uint32_t imageBase = kNtImageBase;  // offset from nt; 4 bytes wide in PE32, 8 in PE32+
  uint32_t numberOfRvaAndSizes = kNtNumberOfRvaAndSizes;
  uint32_t dataDirectories = kNtDataDirectories;
  uint32_t thunkSize = 4;  // an import lookup or address table entry
  uint64_t ordinalFlag = 0x80000000u;  // the import-by-ordinal bit of an entry
};
inline constexpr PeLayout kPe32Layout{};
inline constexpr PeLayout kPe32PlusLayout{true, kNt64ImageBase, kNt64NumberOfRvaAndSizes,
                                          kNt64DataDirectories, 8, 1ull << 63};
const PeLayout& PeLayoutOf(ImageView image);

// The PE signature at e_lfanew and the PE32+ magic after it.
bool IsPe32Plus(ImageView image);
// The image base: the 64-bit field of a PE32+ image, the 32-bit field otherwise.
uint64_t PeImageBase(ImageView image);

// Memory addresses of an image: ImageBase + RVA, with 32 bits (modulo 2^32) in a PE32 image and
// 64 bits in a PE32+ image.
struct PeAddressSpace {
  uint64_t imageBase = 0;
  bool pe32Plus = false;

  uint64_t AddressOf(uint32_t rva) const {
    return pe32Plus ? imageBase + rva : uint32_t(uint32_t(imageBase) + rva);
  }
  // The RVA of a memory address: address - ImageBase modulo 2^32 for an address of 32 bits in a
  // PE32 image; in a PE32+ image only for ImageBase <= address < ImageBase + 2^32. False when the
  // address has none.
  bool RvaOf(uint64_t address, uint32_t* rva) const {
    if (!pe32Plus) {
      if (address > 0xFFFFFFFFu) return false;
      *rva = uint32_t(address) - uint32_t(imageBase);
      return true;
    }
    const uint64_t d = address - imageBase;
    if (d > 0xFFFFFFFFu) return false;
    *rva = uint32_t(d);
    return true;
  }
};
PeAddressSpace ReadPeAddressSpace(ImageView image);

// Data directory indices.
inline constexpr uint32_t kDirExport = 0;
inline constexpr uint32_t kDirImport = 1;
inline constexpr uint32_t kDirClr = 14;

// A data directory's RVA and size. PE32 images keep the fixed slots at 0x78 + 8 * index whatever
// NumberOfRvaAndSizes says; a PE32+ image has only the first NumberOfRvaAndSizes entries.
uint32_t PeDataDirectoryRva(ImageView image, uint32_t index);
uint32_t PeDataDirectorySize(ImageView image, uint32_t index);
// A .NET assembly: a CLR runtime header directory of at least kClrHeaderSize bytes whose RVA lies in
// a section and whose header in the file gives its own size (cb) as at least that much. As for
// the other directories, a PE32 image's slot counts whatever NumberOfRvaAndSizes says.
inline constexpr uint32_t kClrHeaderSize = 0x48;
bool IsDotNetImage(ImageView image);

// The header values read by the dialogs and the printer.
struct PeHeaderFields {
  uint16_t numberOfSections = 0;
  uint32_t addressOfEntryPoint = 0;
  uint64_t imageBase = 0;  // 64 bits for PE32+
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t numberOfRvaAndSizes = 0;
  uint32_t exportDirectoryRva = 0;
  uint32_t importDirectoryRva = 0;
  bool pe32Plus = false;
  bool dotNet = false;
};
PeHeaderFields ReadPeHeaderFields(ImageView image);

// File offset of the first section header: e_lfanew + 0x78 + 8 * NumberOfRvaAndSizes (PE32+:
// e_lfanew + 0x18 + SizeOfOptionalHeader), computed modulo 2^32 and taken as a signed value
// (negative: the table starts before the file).
int64_t SectionTableOffset(ImageView image);

// Stand-alone section lookup: file offset of rva, 0 for "not found" (always 0 for images of fewer
// than 512 bytes). On success *va and *raw receive the section's VirtualAddress and SizeOfRawData.
uint32_t RvaToFileOffset(uint32_t rva, ImageView image, uint32_t* va = nullptr,
                         uint32_t* raw = nullptr);

// The listing window's lookup: 0 unless isPe; otherwise the same walk without the 512-byte floor.
uint32_t WindowRvaToFileOffset(uint32_t rva, ImageView image, bool isPe);

// Memory address to RVA: address - ImageBase (modulo 2^32), for a 32-bit address (PE32 images;
// PeAddressSpace::RvaOf for both formats).
uint32_t MemoryAddressToRva(uint32_t address, ImageView image);

// The first of a list of ranges [start, end), in list order, that holds a value: a linear scan of
// short lists, a search over the ranges sorted by start for long ones. A range whose end is not
// above its start holds nothing.
class FirstRangeSearch {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  void Add(uint32_t start, uint64_t end) { ranges_.push_back({start, end}); }
  // Prepares the search once every range is added.
  void Build();
  // Index of the first range (in the order added) that holds value, or kNone.
  size_t Find(uint32_t value) const;
  size_t Size() const { return ranges_.size(); }

 private:
  struct Range {
    uint32_t start;
    uint64_t end;
  };
  std::vector<Range> ranges_;
  // For long lists: range indices sorted by start, and the largest end among the first i of them,
  // so that a search scans only the ranges that can hold the value.
  std::vector<uint32_t> byStart_;
  std::vector<uint64_t> maxEnd_;
};

// The section headers that the lookup walk reaches, read once: the walk stops at the first header
// that starts before the file or whose byte at +23 lies beyond the file size, so a lookup over
// these entries gives exactly the walk's result.
struct SectionEntry {
  uint32_t virtualAddress = 0;
  uint32_t sizeOfRawData = 0;
  uint32_t pointerToRawData = 0;
};
class SectionTable {
 public:
  SectionTable() = default;
  // The table as RvaToFileOffset walks it (empty below 512 bytes) or, with standAlone false, as
  // the listing window's lookup walks it.
  static SectionTable Read(ImageView image, bool standAlone = true);
  uint32_t Lookup(uint32_t rva, uint32_t* va = nullptr, uint32_t* raw = nullptr) const;
  const std::vector<SectionEntry>& Entries() const { return entries_; }

 private:
  std::vector<SectionEntry> entries_;
  FirstRangeSearch search_;  // by VirtualAddress and SizeOfRawData
};

}  // namespace x86dasm
