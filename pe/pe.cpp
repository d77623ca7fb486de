#include "pe/pe.h"

#include <algorithm>

namespace x86dasm {
namespace {

constexpr uint32_t kMinLookupSize = 512;

bool HasMz(ImageView image) { return image.U8(0) == 'M' && image.U8(1) == 'Z'; }

bool HasPeAt(ImageView image, int32_t nt) {
  return nt >= 0 && image.U8(uint32_t(nt)) == 'P' && image.U8(uint32_t(nt) + 1) == 'E';
}

// Calls visit(entry) for each section header the lookup walk reaches, in table order, until
// visit returns true. A negative e_lfanew (headers before the file) reaches none.
template <typename Visit>
void WalkSectionHeaders(ImageView image, Visit visit) {
  const int32_t nt = PeHeaderOffset(image);
  if (nt < 0) return;
  const uint32_t count = PeField16(image, kNtNumberOfSections);
  const int64_t size = image.size;
  int32_t h = int32_t(SectionTableOffset(image));
  for (uint32_t i = 0; i < count; ++i) {
    if (h < 0 || int64_t(h) + 23 > size) return;
    const uint32_t at = uint32_t(h);
    SectionEntry e{image.U32(at + 0x0C), image.U32(at + 0x10), image.U32(at + 0x14)};
    if (visit(e)) return;
    h = int32_t(uint32_t(h) + kSectionHeaderSize);
  }
}

bool InSection(const SectionEntry& e, uint32_t rva) {
  return e.virtualAddress <= rva && rva < uint32_t(e.virtualAddress + e.sizeOfRawData);
}

uint32_t WalkLookup(uint32_t rva, ImageView image, uint32_t* va, uint32_t* raw) {
  uint32_t result = 0;
  WalkSectionHeaders(image, [&](const SectionEntry& e) {
    if (!InSection(e, rva)) return false;
    result = e.pointerToRawData + (rva - e.virtualAddress);
    if (va) *va = e.virtualAddress;
    if (raw) *raw = e.sizeOfRawData;
    return true;
  });
  return result;
}

}  // namespace

ImageKind ClassifyImage(ImageView image) {
  if (image.size <= 64 || !HasMz(image)) return ImageKind::Other;
  if (CheckPeHeaders(image, PeCheck::Load)) return ImageKind::PeImage;
  return ImageKind::DosProgram;
}

uint32_t DosHeaderSize(ImageView image) { return uint32_t(image.U16(0x08)) * 16; }

uint32_t DosEntryFileOffset(ImageView image) {
  return DosHeaderSize(image) + uint32_t(image.U16(0x16)) * 16 + image.U16(0x14);
}

bool ProgramOffsetsAvailable(ImageView image) {
  return ClassifyImage(image) == ImageKind::DosProgram && DosHeaderSize(image) < image.size &&
         DosEntryFileOffset(image) < image.size;
}

uint32_t ProgramOffset(uint32_t fileOffset, ImageView image) {
  return fileOffset - DosHeaderSize(image);
}

bool CheckPeHeaders(ImageView image, PeCheck check) {
  const int64_t size = image.size;
  const int64_t nt = PeHeaderOffset(image);
  bool bounds = false;
  switch (check) {
    case PeCheck::Load:
      if (size <= 64) return false;
      bounds = 0 < nt && nt < size;
      break;
    case PeCheck::Labels:
      bounds = 0 <= nt && nt <= size - int64_t(kNtDataDirectories);
      break;
    case PeCheck::ImageProps:
    case PeCheck::EntryPoint:
      bounds = 0 < nt && nt < size - int64_t(kNtDataDirectories);
      break;
    case PeCheck::Dialogs:
      bounds = 0 < nt && nt < size;
      break;
  }
  if (!bounds) return false;
  if (check != PeCheck::EntryPoint && !HasMz(image)) return false;
  return HasPeAt(image, int32_t(nt));
}

int32_t PeHeaderOffset(ImageView image) { return image.I32(0x3C); }

uint32_t PeField32(ImageView image, uint32_t ntOffset) {
  const int32_t nt = PeHeaderOffset(image);
  if (nt < 0) return 0;
  return image.U32(uint64_t(nt) + ntOffset);
}

uint16_t PeField16(ImageView image, uint32_t ntOffset) {
  const int32_t nt = PeHeaderOffset(image);
  if (nt < 0) return 0;
  return image.U16(uint64_t(nt) + ntOffset);
}

uint32_t PeImageBase(ImageView image) { return PeField32(image, kNtImageBase); }

bool IsPe32Plus(ImageView image) {
  return HasPeAt(image, PeHeaderOffset(image)) && PeField16(image, kNtOptionalMagic) == kPe32PlusMagic;
}

uint64_t PeImageBase64(ImageView image) {
  if (!IsPe32Plus(image)) return PeImageBase(image);
  return PeField32(image, kNt64ImageBase) | uint64_t(PeField32(image, kNt64ImageBase + 4)) << 32;
}

namespace {
// Offset of a data directory entry from the PE signature; 0 when a PE32+ image has no such entry.
uint32_t DataDirectoryEntry(ImageView image, uint32_t index) {
  if (!IsPe32Plus(image)) return kNtDataDirectories + 8 * index;
  if (index >= PeField32(image, kNt64NumberOfRvaAndSizes)) return 0;
  return kNt64DataDirectories + 8 * index;
}
}  // namespace

uint32_t PeDataDirectoryRva(ImageView image, uint32_t index) {
  const uint32_t at = DataDirectoryEntry(image, index);
  return at == 0 ? 0 : PeField32(image, at);
}

uint32_t PeDataDirectorySize(ImageView image, uint32_t index) {
  const uint32_t at = DataDirectoryEntry(image, index);
  return at == 0 ? 0 : PeField32(image, at + 4);
}

bool IsDotNetImage(ImageView image) {
  if (!HasPeAt(image, PeHeaderOffset(image))) return false;
  const uint32_t rva = PeDataDirectoryRva(image, kDirClr);
  if (rva == 0 || PeDataDirectorySize(image, kDirClr) < kClrHeaderSize) return false;
  // The runtime header itself, with its size field, in the file: a slot that happens to hold
  // other bytes (headers folded over the directories, tiny images) does not count.
  const uint32_t header = WindowRvaToFileOffset(rva, image, true);
  return header != 0 && image.Contains(header, kClrHeaderSize) &&
         image.U32(header) >= kClrHeaderSize;
}

PeHeaderFields ReadPeHeaderFields(ImageView image) {
  PeHeaderFields f;
  f.numberOfSections = PeField16(image, kNtNumberOfSections);
  f.addressOfEntryPoint = PeField32(image, kNtEntryPoint);
  f.pe32Plus = IsPe32Plus(image);
  f.imageBase = PeImageBase64(image);
  f.sectionAlignment = PeField32(image, kNtSectionAlignment);
  f.fileAlignment = PeField32(image, kNtFileAlignment);
  f.numberOfRvaAndSizes =
      PeField32(image, f.pe32Plus ? kNt64NumberOfRvaAndSizes : kNtNumberOfRvaAndSizes);
  f.exportDirectoryRva = PeDataDirectoryRva(image, kDirExport);
  f.importDirectoryRva = PeDataDirectoryRva(image, kDirImport);
  f.dotNet = IsDotNetImage(image);
  return f;
}

int64_t SectionTableOffset(ImageView image) {
  const uint32_t nt = uint32_t(PeHeaderOffset(image));
  if (IsPe32Plus(image))
    return int32_t(nt + kNtOptionalHeader + PeField16(image, kNtSizeOfOptionalHeader));
  const uint32_t count = PeField32(image, kNtNumberOfRvaAndSizes);
  return int32_t(nt + kNtDataDirectories + 8 * count);
}

uint32_t RvaToFileOffset(uint32_t rva, ImageView image, uint32_t* va, uint32_t* raw) {
  if (image.size < kMinLookupSize) return 0;
  return WalkLookup(rva, image, va, raw);
}

uint32_t WindowRvaToFileOffset(uint32_t rva, ImageView image, bool isPe) {
  if (!isPe) return 0;
  return WalkLookup(rva, image, nullptr, nullptr);
}

uint32_t MemoryAddressToRva(uint32_t address, ImageView image) {
  return address - PeImageBase(image);
}

SectionTable SectionTable::Read(ImageView image, bool standAlone) {
  SectionTable table;
  if (standAlone && image.size < kMinLookupSize) return table;
  WalkSectionHeaders(image, [&](const SectionEntry& e) {
    table.entries_.push_back(e);
    return false;
  });
  table.BuildSearch();
  return table;
}

namespace {
constexpr size_t kLinearSections = 16;

// End of a section's extent; a range that wraps past 2^32 holds no RVA.
uint64_t SectionEnd(const SectionEntry& e) {
  uint64_t end = uint64_t(e.virtualAddress) + e.sizeOfRawData;
  return end > 0xFFFFFFFFull ? e.virtualAddress : end;
}
}  // namespace

void SectionTable::BuildSearch() {
  byAddress_.clear();
  maxEnd_.clear();
  if (entries_.size() <= kLinearSections) return;
  byAddress_.resize(entries_.size());
  for (uint32_t i = 0; i < byAddress_.size(); ++i) byAddress_[i] = i;
  std::stable_sort(byAddress_.begin(), byAddress_.end(), [&](uint32_t a, uint32_t b) {
    return entries_[a].virtualAddress < entries_[b].virtualAddress;
  });
  uint64_t maxEnd = 0;
  for (uint32_t i : byAddress_) {
    maxEnd = std::max(maxEnd, SectionEnd(entries_[i]));
    maxEnd_.push_back(maxEnd);
  }
}

uint32_t SectionTable::Lookup(uint32_t rva, uint32_t* va, uint32_t* raw) const {
  const SectionEntry* found = nullptr;
  if (byAddress_.empty()) {
    for (const SectionEntry& e : entries_) {
      if (InSection(e, rva)) {
        found = &e;
        break;
      }
    }
  } else {
    // The first section in table order among those holding rva.
    auto it = std::upper_bound(byAddress_.begin(), byAddress_.end(), rva, [&](uint32_t v, uint32_t i) {
      return v < entries_[i].virtualAddress;
    });
    size_t best = entries_.size();
    for (size_t k = size_t(it - byAddress_.begin()); k-- > 0 && maxEnd_[k] > rva;) {
      uint32_t i = byAddress_[k];
      if (i < best && InSection(entries_[i], rva)) best = i;
    }
    if (best < entries_.size()) found = &entries_[best];
  }
  if (!found) return 0;
  if (va) *va = found->virtualAddress;
  if (raw) *raw = found->sizeOfRawData;
  return found->pointerToRawData + (rva - found->virtualAddress);
}

}  // namespace x86dasm
