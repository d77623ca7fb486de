#include "pe/location.h"

#include "pe/pe.h"

namespace x86dasm {

namespace {
constexpr uint32_t kNtSizeOfHeaders = 0x54;
}  // namespace

FileOffsetLocation LocateFileOffset(ImageView image, uint32_t fileOffset) {
  using Where = FileOffsetLocation::Where;
  FileOffsetLocation loc;
  if (!CheckPeHeaders(image, PeCheck::Dialogs)) return loc;
  const uint32_t imageBase = PeImageBase(image);
  const uint32_t count = PeField16(image, kNtNumberOfSections);
  int64_t h = SectionTableOffset(image);
  for (uint32_t i = 0; i < count; ++i, h += kSectionHeaderSize) {
    if (h < 0 || h >= int64_t(image.size)) break;
    const uint64_t at = uint64_t(h);
    const uint32_t va = image.U32(at + 0x0C), raw = image.U32(at + 0x10),
                   pointer = image.U32(at + 0x14);
    if (fileOffset < pointer || uint64_t(fileOffset) >= uint64_t(pointer) + raw) continue;
    loc.where = Where::Section;
    loc.rva = va + (fileOffset - pointer);
    loc.address = imageBase + loc.rva;
    for (uint32_t k = 0; k < 8; ++k) {
      const uint8_t c = image.U8(at + k);
      if (c == 0) break;
      loc.section.push_back(c < 0x20 || c == 0x7F ? '.' : char(c));
    }
    return loc;
  }
  if (fileOffset < PeField32(image, kNtSizeOfHeaders)) {
    loc.where = Where::Headers;
    loc.rva = fileOffset;
    loc.address = imageBase + fileOffset;
    return loc;
  }
  loc.where = Where::Outside;
  return loc;
}

}  // namespace x86dasm
