// Where a file offset of a PE image lies in memory: its RVA, memory address and section.
#pragma once

#include <cstdint>
#include <string>

#include "pe/image_view.h"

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
  uint32_t address = 0;  // ImageBase + RVA
  // The section's name, at most 8 characters, control characters as '.'.
  std::string section;
};

// The first section in table order whose data [PointerToRawData, + SizeOfRawData) holds the
// offset (the inverse of the goto dialog's RVA lookup), else the headers, else outside.
FileOffsetLocation LocateFileOffset(ImageView image, uint32_t fileOffset);

}  // namespace x86dasm
