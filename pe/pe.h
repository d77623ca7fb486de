// MZ and PE header checks, classification and address translation over a file image.
#pragma once

#include <cstdint>

#include "pe/image_view.h"

namespace x86dasm {

enum class ImageKind { Other, DosProgram, PeImage };

// Classification at load: PE image, DOS program or other file.
ImageKind ClassifyImage(ImageView image);

// DOS header size in bytes: e_cparhdr * 16.
uint32_t DosHeaderSize(ImageView image);
// DOS entry point as a file offset: e_cparhdr * 16 + e_cs * 16 + e_ip.
uint32_t DosEntryFileOffset(ImageView image);
// A DOS program whose header size and entry point both lie inside the file.
bool ProgramOffsetsAvailable(ImageView image);

// The header checks, each operation with its own bounds for e_lfanew.
enum class PeCheck {
  Load,        // MZ, 0 < e_lfanew < size, PE, size > 64
  Labels,      // MZ, 0 <= e_lfanew <= size - 120, PE
  ImageProps,  // MZ, 0 < e_lfanew < size - 120, PE
  Dialogs,     // MZ, 0 < e_lfanew < size, PE (imports, exports, goto)
};
bool CheckPeHeaders(ImageView image, PeCheck check);

// e_lfanew as a signed value; the PE header fields at e_lfanew + offset.
int32_t PeHeaderOffset(ImageView image);
uint32_t PeImageBase(ImageView image);

// Stand-alone section lookup: file offset of rva, 0 for "not found" (always 0 for images of fewer
// than 512 bytes). On success *va and *raw receive the section's VirtualAddress and SizeOfRawData.
uint32_t RvaToFileOffset(uint32_t rva, ImageView image, uint32_t* va = nullptr,
                         uint32_t* raw = nullptr);

// The listing window's lookup: 0 unless isPe; otherwise the same walk without the 512-byte floor.
uint32_t WindowRvaToFileOffset(uint32_t rva, ImageView image, bool isPe);

}  // namespace x86dasm
