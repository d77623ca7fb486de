/*
 * Maps a file offset of a PE image back to its RVA, memory address and section name, the reverse
 * of an RVA lookup. LocateFileOffset walks the section headers on each call and takes the first
 * section in table order whose raw data holds the offset. It then falls back to the headers below
 * SizeOfHeaders, and then to outside. SectionLocator::Read walks the same headers once into a
 * FirstRangeSearch, whose Find also returns the first holding range in insertion order, so
 * MemoryAddress gives LocateFileOffset's Section answer without a new walk.
 */
#include "pe/location.h"

namespace x86dasm {

namespace {
constexpr uint32_t kNtSizeOfHeaders = 0x54;

// A section header of the location walk: its file offset and the fields it reads.
struct LocatedHeader {
  uint64_t at;
  uint32_t virtualAddress, sizeOfRawData, pointerToRawData;
};

// Calls visit(header) for the section headers that start inside the file, in table order, until
// visit returns true; fields beyond the file read as zero.
template <typename Visit>
void WalkLocationHeaders(ImageView image, Visit visit) {
  const uint32_t count = PeField16(image, kNtNumberOfSections);
  int64_t h = SectionTableOffset(image);
  for (uint32_t i = 0; i < count; ++i, h += kSectionHeaderSize) {
    if (h < 0 || h >= int64_t(image.size)) break;
    const uint64_t at = uint64_t(h);
    if (visit(LocatedHeader{at, image.U32(at + 0x0C), image.U32(at + 0x10), image.U32(at + 0x14)}))
      return;
  }
}

bool HoldsOffset(const LocatedHeader& s, uint32_t fileOffset) {
  // The end is summed in 64 bits so a section near the top does not wrap: PointerToRawData
  // 0xFFFFF000 with SizeOfRawData 0x2000 still holds offset 0xFFFFF800.
  return s.pointerToRawData <= fileOffset &&
         uint64_t(fileOffset) < uint64_t(s.pointerToRawData) + s.sizeOfRawData;
}

}  // namespace

FileOffsetLocation LocateFileOffset(ImageView image, uint32_t fileOffset) {
  using Where = FileOffsetLocation::Where;
  FileOffsetLocation loc;
  if (!CheckPeHeaders(image, PeCheck::Dialogs)) return loc;
  const PeAddressSpace space = ReadPeAddressSpace(image);
  WalkLocationHeaders(image, [&](const LocatedHeader& s) {
    if (!HoldsOffset(s, fileOffset)) return false;
    loc.where = Where::Section;
    // Example: PointerToRawData 0x400, VirtualAddress 0x1000 and offset 0x450 give RVA 0x1050.
    loc.rva = s.virtualAddress + (fileOffset - s.pointerToRawData);
    loc.address = space.AddressOf(loc.rva);
    for (uint32_t k = 0; k < 8; ++k) {
      const uint8_t c = image.U8(s.at + k);
      if (c == 0) break;
      loc.section.push_back(c < 0x20 || c == 0x7F ? '.' : char(c));
    }
    return true;
  });
  if (loc.where == Where::Section) return loc;
  // Reached only when no section holds the offset, so a section wins even below SizeOfHeaders.
  if (fileOffset < PeField32(image, kNtSizeOfHeaders)) {
    loc.where = Where::Headers;
    loc.rva = fileOffset;
    loc.address = space.AddressOf(fileOffset);
    return loc;
  }
  loc.where = Where::Outside;
  return loc;
}

bool FileOffsetMemoryAddress(ImageView image, uint32_t fileOffset, uint64_t* address) {
  const FileOffsetLocation loc = LocateFileOffset(image, fileOffset);
  if (loc.where != FileOffsetLocation::Where::Section) return false;
  *address = loc.address;
  return true;
}

SectionLocator SectionLocator::Read(ImageView image) {
  SectionLocator locator;
  if (!CheckPeHeaders(image, PeCheck::Dialogs)) return locator;
  locator.space_ = ReadPeAddressSpace(image);
  WalkLocationHeaders(image, [&](const LocatedHeader& s) {
    // Pushed in the same order as the Add below, so the index Find returns selects the matching
    // entry.
    locator.sections_.push_back({s.pointerToRawData, s.virtualAddress});
    locator.search_.Add(s.pointerToRawData, uint64_t(s.pointerToRawData) + s.sizeOfRawData);
    return false;
  });
  locator.search_.Build();
  return locator;
}

bool SectionLocator::MemoryAddress(uint32_t fileOffset, uint64_t* address) const {
  const size_t i = search_.Find(fileOffset);
  if (i == FirstRangeSearch::kNone) return false;
  const Section& s = sections_[i];
  *address = space_.AddressOf(s.virtualAddress + (fileOffset - s.pointerToRawData));
  return true;
}

}  // namespace x86dasm
