/*
 * Reads the DOS and PE headers of a file image: it classifies the image, checks the headers at
 * several strictness levels and reads fields relative to the PE signature found through e_lfanew.
 * It also locates the data directories and the section table, and maps RVAs to file offsets. RVA
 * lookups either walk the section headers on every call or read them once into a SectionTable. The
 * table's FirstRangeSearch returns the first range, in insertion order, that holds a value: by a
 * linear scan for up to 16 ranges, otherwise through an index sorted by start with a running
 * maximum of ends.
 */
#include "pe/pe.h"

#include <algorithm>

namespace x86dasm {
namespace {

// Images smaller than this get no RVA lookup from RvaToFileOffset or from a stand-alone
// SectionTable::Read.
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
    // Advanced in unsigned arithmetic and cast back, so an offset that passes the int32 range
    // turns negative and the next check stops the walk.
    h = int32_t(uint32_t(h) + kSectionHeaderSize);
  }
}

bool InSection(const SectionEntry& e, uint32_t rva) {
  // The end is summed in 32 bits from SizeOfRawData, not the virtual size; a wrapped range such as
  // VirtualAddress 0xFFFFF000 with size 0x2000 ends at 0x1000 and holds no RVA.
  return e.virtualAddress <= rva && rva < uint32_t(e.virtualAddress + e.sizeOfRawData);
}

// 0 means no section holds the RVA, so an RVA that maps to file offset 0 cannot be told from a
// miss.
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
  // At most 64 bytes or no MZ is Other; an MZ file that fails the Load check is taken as a DOS
  // program.
  if (image.size <= 64 || !HasMz(image)) return ImageKind::Other;
  if (CheckPeHeaders(image, PeCheck::Load)) return ImageKind::PeImage;
  return ImageKind::DosProgram;
}

uint32_t DosHeaderSize(ImageView image) { return uint32_t(image.U16(0x08)) * 16; }

uint32_t DosEntryFileOffset(ImageView image) {
  // Header paragraphs plus the initial CS (0x16) in paragraphs plus IP (0x14): 2 header
  // paragraphs, CS 0x10 and IP 0x20 give 32 + 256 + 32 = 0x140.
  return DosHeaderSize(image) + uint32_t(image.U16(0x16)) * 16 + image.U16(0x14);
}

bool ProgramOffsetsAvailable(ImageView image) {
  return ClassifyImage(image) == ImageKind::DosProgram && DosHeaderSize(image) < image.size &&
         DosEntryFileOffset(image) < image.size;
}

// No bounds check: an offset below the DOS header size wraps modulo 2^32.
uint32_t ProgramOffset(uint32_t fileOffset, ImageView image) {
  return fileOffset - DosHeaderSize(image);
}

bool CheckPeHeaders(ImageView image, PeCheck check) {
  const int64_t size = image.size;
  const int64_t nt = PeHeaderOffset(image);
  bool bounds = false;
  // Load and Dialogs need e_lfanew strictly inside the image, and Load also needs more than 64
  // bytes. Labels admits e_lfanew 0 and needs kNtDataDirectories bytes from it. ImageProps and
  // EntryPoint need e_lfanew above 0 and strictly below that bound.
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
  // EntryPoint is the only level that does not require the MZ signature.
  if (check != PeCheck::EntryPoint && !HasMz(image)) return false;
  return HasPeAt(image, int32_t(nt));
}

// Read signed: a value with the top bit set is negative, which PeField32, PeField16 and HasPeAt
// treat as no PE header.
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

bool IsPe32Plus(ImageView image) {
  return HasPeAt(image, PeHeaderOffset(image)) && PeField16(image, kNtOptionalMagic) == kPe32PlusMagic;
}

const PeLayout& PeLayoutOf(ImageView image) {
  return IsPe32Plus(image) ? kPe32PlusLayout : kPe32Layout;
}

uint64_t PeImageBase(ImageView image) {
  const PeLayout& layout = PeLayoutOf(image);
  // PE32+ keeps a 64-bit ImageBase, read as two 32-bit halves; PE32 keeps 32 bits.
  const uint64_t low = PeField32(image, layout.imageBase);
  if (!layout.pe32Plus) return low;
  return low | uint64_t(PeField32(image, layout.imageBase + 4)) << 32;
}

PeAddressSpace ReadPeAddressSpace(ImageView image) {
  PeAddressSpace space;
  space.pe32Plus = IsPe32Plus(image);
  space.imageBase = PeImageBase(image);
  return space;
}

namespace {
// Offset of a data directory entry from the PE signature; 0 when a PE32+ image has no such entry.
uint32_t DataDirectoryEntry(ImageView image, uint32_t index) {
  const PeLayout& layout = PeLayoutOf(image);
  // Only PE32+ bounds the index by NumberOfRvaAndSizes; for PE32 the entry offset is returned for
  // any index.
  if (layout.pe32Plus && index >= PeField32(image, layout.numberOfRvaAndSizes)) return 0;
  return layout.dataDirectories + 8 * index;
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
  const PeLayout& layout = PeLayoutOf(image);
  f.pe32Plus = layout.pe32Plus;
  f.imageBase = PeImageBase(image);
  f.sectionAlignment = PeField32(image, kNtSectionAlignment);
  f.fileAlignment = PeField32(image, kNtFileAlignment);
  f.numberOfRvaAndSizes = PeField32(image, layout.numberOfRvaAndSizes);
  f.exportDirectoryRva = PeDataDirectoryRva(image, kDirExport);
  f.importDirectoryRva = PeDataDirectoryRva(image, kDirImport);
  f.dotNet = IsDotNetImage(image);
  return f;
}

int64_t SectionTableOffset(ImageView image) {
  const uint32_t nt = uint32_t(PeHeaderOffset(image));
  // PE32+ places the table after the optional header by SizeOfOptionalHeader; PE32 places it by
  // the directory count, so 16 directories put it 128 bytes past the first directory. The int32
  // cast turns an offset past 2^31 negative, which both header walkers treat as no table.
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
  // Unlike RvaToFileOffset, no minimum image size applies here.
  if (!isPe) return 0;
  return WalkLookup(rva, image, nullptr, nullptr);
}

uint32_t MemoryAddressToRva(uint32_t address, ImageView image) {
  // Subtraction modulo 2^32: an address below the image base wraps to a large RVA.
  return address - uint32_t(PeImageBase(image));
}

namespace {
constexpr size_t kLinearRanges = 16;

// End of a section's extent; a range that wraps past 2^32 holds no RVA.
uint64_t SectionEnd(const SectionEntry& e) {
  uint64_t end = uint64_t(e.virtualAddress) + e.sizeOfRawData;
  // A wrapped section gets an end equal to its start, an empty range, so like InSection it holds
  // no RVA.
  return end > 0xFFFFFFFFull ? e.virtualAddress : end;
}
}  // namespace

void FirstRangeSearch::Build() {
  byStart_.clear();
  maxEnd_.clear();
  // With 16 ranges or fewer the index stays empty and Find scans the list.
  if (ranges_.size() <= kLinearRanges) return;
  byStart_.resize(ranges_.size());
  for (uint32_t i = 0; i < byStart_.size(); ++i) byStart_[i] = i;
  // Stable, so equal starts keep list order; maxEnd_[k] is the largest end among the first k + 1
  // ranges by start.
  std::stable_sort(byStart_.begin(), byStart_.end(),
                   [&](uint32_t a, uint32_t b) { return ranges_[a].start < ranges_[b].start; });
  uint64_t maxEnd = 0;
  maxEnd_.reserve(byStart_.size());
  for (uint32_t i : byStart_) {
    maxEnd = std::max(maxEnd, ranges_[i].end);
    maxEnd_.push_back(maxEnd);
  }
}

size_t FirstRangeSearch::Find(uint32_t value) const {
  auto holds = [value](const Range& r) { return r.start <= value && value < r.end; };
  if (byStart_.empty()) {
    for (size_t i = 0; i < ranges_.size(); ++i)
      if (holds(ranges_[i])) return i;
    return kNone;
  }
  // The first range in list order among those holding value.
  auto it = std::upper_bound(byStart_.begin(), byStart_.end(), value,
                             [&](uint32_t v, uint32_t i) { return v < ranges_[i].start; });
  size_t best = kNone;
  // Scans leftwards from the last range starting at or below value; once maxEnd_[k] is at most
  // value, no range at or before k reaches it. It keeps the smallest list index, as the linear
  // scan would: with [0x1000,0x3000) as index 0 and [0x2000,0x2800) as index 1, value 0x2400 first
  // sets best to 1, then to 0.
  for (size_t k = size_t(it - byStart_.begin()); k-- > 0 && maxEnd_[k] > value;) {
    const uint32_t i = byStart_[k];
    if (i < best && holds(ranges_[i])) best = i;
  }
  return best;
}

SectionTable SectionTable::Read(ImageView image, bool standAlone) {
  SectionTable table;
  if (standAlone && image.size < kMinLookupSize) return table;
  WalkSectionHeaders(image, [&](const SectionEntry& e) {
    table.entries_.push_back(e);
    table.search_.Add(e.virtualAddress, SectionEnd(e));
    return false;
  });
  table.search_.Build();
  return table;
}

uint32_t SectionTable::Lookup(uint32_t rva, uint32_t* va, uint32_t* raw) const {
  const size_t i = search_.Find(rva);
  if (i == FirstRangeSearch::kNone) return 0;
  const SectionEntry& found = entries_[i];
  if (va) *va = found.virtualAddress;
  if (raw) *raw = found.sizeOfRawData;
  // Example: VirtualAddress 0x1000, PointerToRawData 0x400 and RVA 0x1234 give offset 0x634.
  return found.pointerToRawData + (rva - found.virtualAddress);
}

}  // namespace x86dasm
