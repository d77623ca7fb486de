// Where a file offset of a PE image lies in memory: its RVA, memory address and section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/image_view.h"
#include "pe/pe.h"

namespace x86dasm {

struct FileOffsetLocation {
  enum class Where {
    NotPe,    // the image fails the header check (MZ, 0 < e_lfanew < size, PE)
    Outside,  // in no section's data and past the headers: not loaded
    Headers,  // in the headers (below SizeOfHeaders and in no section): RVA = file offset
    Section,  // in the data of a section
  };
  Where where = Where::NotPe;
  uint32_t rva = 0;
  // ImageBase + RVA: 32 bits in a PE32 image, 64 bits in a PE32+ image ("%.8llX" shows it).
  uint64_t address = 0;
  // The section's name, at most 8 characters, control characters as '.'.
  std::string section;
};

// The first section in table order whose data [PointerToRawData, + SizeOfRawData) holds the
// offset (the inverse of the goto dialog's RVA lookup), else the headers, else outside.
FileOffsetLocation LocateFileOffset(ImageView image, uint32_t fileOffset);

// The memory address of a file offset in a section's data (LocateFileOffset's Section case): the
// RVA by the section table plus the image base. False for an offset in no section's data, in the
// headers, or in a file that fails the header check.
bool FileOffsetMemoryAddress(ImageView image, uint32_t fileOffset, uint64_t* address);

// FileOffsetMemoryAddress for one image, with the section table read once.
class SectionLocator {
 public:
  SectionLocator() = default;
  static SectionLocator Read(ImageView image);
  bool MemoryAddress(uint32_t fileOffset, uint64_t* address) const;

 private:
  struct Section {
    uint32_t pointerToRawData;
    uint32_t virtualAddress;
  };
  PeAddressSpace space_;
  std::vector<Section> sections_;
  FirstRangeSearch search_;  // by PointerToRawData and SizeOfRawData
};

}  // namespace x86dasm
