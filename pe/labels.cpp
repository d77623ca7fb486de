#include "pe/labels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace x86dasm {
namespace {

constexpr char kArrow[] = " -> ";
constexpr int32_t kArrowLength = 4;
// Shown for a module whose Name RVA lies in no section.
constexpr char kUnknownModule[] = "?";


// Appends the zero-terminated text at offset, at most maxChars characters, stopping at the end of
// the image.
void AppendFileText(LabelText& label, ImageView image, uint64_t offset, int32_t maxChars) {
  char buf[64];
  int32_t n = 0;
  for (int32_t i = 0; i < maxChars && offset + i < image.size; ++i) {
    const char c = char(image.data[offset + i]);
    if (c == 0) break;
    buf[n++] = c;
    if (n == int32_t(sizeof buf)) {
      label.Append(buf, n);
      n = 0;
    }
  }
  label.Append(buf, n);
}

// " -> name": at most outSize - 5 characters of the name after the 2-byte hint.
void WriteNameLabel(LabelText& label, ImageView image, uint32_t hintName, int32_t outSize) {
  label.Append(kArrow);
  AppendFileText(label, image, uint64_t(hintName) + 2, std::max(0, outSize - 5));
}

// " -> module: ORD: n". A module name too long for the label is cut so that the ordinal part
// still fits; moduleName 0 (its RVA in no section) shows as "?".
void WriteOrdinalLabel(LabelText& label, ImageView image, uint32_t moduleName, uint32_t entry,
                       int32_t outSize) {
  char suffix[24];
  const int32_t suffixLength = std::snprintf(suffix, sizeof suffix, ": ORD: %X", entry & 0xFFFF);
  label.Append(kArrow);
  if (moduleName == 0) {
    label.Append(kUnknownModule);
  } else {
    const int32_t room = outSize - 1 - kArrowLength - suffixLength;
    AppendFileText(label, image, moduleName, std::max(0, room));
  }
  label.Append(suffix, suffixLength);
}

// An import lookup or address table entry of the image's format: 4 bytes (PE32) or 8 (PE32+).
uint64_t ReadThunk(ImageView image, uint64_t at, const PeLayout& layout) {
  if (layout.thunkSize == 4) return image.U32(at);
  return image.U32(at) | uint64_t(image.U32(at + 4)) << 32;
}

// The hint/name RVA of a lookup entry that is no ordinal; false when the entry holds none (a
// PE32+ entry whose upper half is not zero).
bool HintNameRva(uint64_t entry, uint32_t* rva) {
  if (entry >> 32) return false;
  *rva = uint32_t(entry);
  return true;
}

// A pointer piece of a chain: " -> %.8X" of a 32-bit value, " -> %.8llX" of a 64-bit one.
int FormatPiece(char* piece, size_t size, uint64_t value, const PeLayout& layout) {
  if (layout.pe32Plus)
    return std::snprintf(piece, size, " -> %.8llX", static_cast<unsigned long long>(value));
  return std::snprintf(piece, size, " -> %.8X", uint32_t(value));
}

// Step 7: the pointer chain and the quoted text at the address, or the data mark. A PE32 value is
// a pointer when its top byte is 0 and value - ImageBase (modulo 2^32) lies in a section; a PE32+
// value when value - ImageBase is below 2^32 and lies in a section.
template <typename Lookup>
void WriteDataLabel(LabelText& label, ImageView image, uint32_t rva, uint64_t imageBase,
                    const PeLayout& layout, Lookup lookup) {
  uint64_t off = lookup(rva);
  if (off == 0) return;
  int pieces = 0;
  while (true) {
    if (off + (layout.thunkSize - 1) >= image.size) return;
    const uint64_t v = ReadThunk(image, off, layout);
    uint32_t target = 0;
    if (!layout.pe32Plus) {
      if ((v >> 24) == 0) target = lookup(uint32_t(v) - uint32_t(imageBase));
    } else if (v - imageBase <= 0xFFFFFFFFu) {
      target = lookup(uint32_t(v - imageBase));
    }
    if (target == 0) break;
    char piece[32];
    const int n = FormatPiece(piece, sizeof piece, v, layout);
    label.Append(piece, n);
    if (++pieces == 4) return;
    off = target;
  }
  if (AppendQuotedText(label, image, off)) return;
  if (pieces == 0) label.Append("#");
}

// The import directory as both label paths see it: its file offset and the end of its section's
// data. Fails (no labels at all) when the header check fails, the image is not of the format
// asked for, or the directory is in no section.
struct ImportDirectory {
  uint32_t offset = 0;
  uint64_t limit = 0;
};

template <typename Lookup>
bool FindImportDirectory(ImageView image, const PeLayout& layout, Lookup lookupWithSection,
                         ImportDirectory* dir) {
  if (!CheckPeHeaders(image, PeCheck::Labels)) return false;
  if (IsPe32Plus(image) != layout.pe32Plus) return false;
  const uint32_t rva = PeDataDirectoryRva(image, kDirImport);
  uint32_t va = 0, raw = 0;
  dir->offset = lookupWithSection(rva, &va, &raw);
  if (dir->offset == 0) return false;
  const uint32_t pointerToRawData = dir->offset - (rva - va);
  dir->limit = uint64_t(pointerToRawData) + raw;
  return true;
}

// The walk of both formats: the import slot at rva, else the data label.
template <const PeLayout& layout>
void LabelWalk(LabelText& label, ImageView image, uint32_t rva, uint64_t imageBase,
               const ImportDirectory& dir, int32_t outSize) {
  auto lookup = [&](uint32_t r) { return RvaToFileOffset(r, image); };
  const uint32_t thunk = layout.thunkSize;
  for (uint64_t d = dir.offset; d + kImportDescriptorSize <= dir.limit;
       d += kImportDescriptorSize) {
    const uint32_t name = image.U32(d + kImportName);
    if (name == 0) break;
    const uint32_t firstThunk = image.U32(d + kImportFirstThunk);
    const uint32_t originalFirstThunk = image.U32(d + kImportOriginalFirstThunk);
    const uint32_t table = lookup(originalFirstThunk != 0 ? originalFirstThunk : firstThunk);
    if (table == 0 || lookup(firstThunk) == 0) continue;
    uint32_t slot = firstThunk;
    if (rva < slot) continue;
    // Entries and slots in step; a match needs a non-zero entry inside the section data.
    uint64_t e = table;
    uint64_t entry = 0;
    while (true) {
      entry = ReadThunk(image, e, layout);
      if (entry == 0 || e + (thunk - 1) >= dir.limit || slot == rva) break;
      e += thunk;
      slot += thunk;
    }
    if (slot != rva || entry == 0 || e + (thunk - 1) >= dir.limit) continue;
    if (entry & layout.ordinalFlag) {
      WriteOrdinalLabel(label, image, lookup(name), uint32_t(entry), outSize);
      return;
    }
    uint32_t nameRva = 0;
    if (!HintNameRva(entry, &nameRva)) continue;
    const uint32_t hintName = lookup(nameRva);
    if (hintName == 0) continue;
    WriteNameLabel(label, image, hintName, outSize);
    return;
  }
  WriteDataLabel(label, image, rva, imageBase, layout, lookup);
}

// Replaces the minus of a label's leading arrow with "=": the label of a jump stub's slot.
void MarkStubLabel(char* out, int32_t outSize) {
  if (outSize > 4 && std::strncmp(out, kArrow, kArrowLength) == 0) out[1] = '=';
}

}  // namespace

bool AppendQuotedText(LabelText& label, ImageView image, uint64_t off) {
  if (!IsTextByte(image.U8(off)) || !IsTextByte(image.U8(off + 1)) || !IsTextByte(image.U8(off + 2)))
    return false;
  label.Append(kArrow);
  label.Append("\"");
  for (uint64_t p = off; p < image.size && IsTextByte(image.data[p]); ++p) {
    const char c = char(image.data[p]);
    const bool escaped = c == '"' || c == '\\';
    if (!label.Fits(escaped ? 2 : 1, 1)) break;
    if (escaped) label.Append("\\");
    label.Append(&c, 1);
  }
  label.Append("\"");
  return true;
}

bool IsTextByte(uint8_t b) {
  if (b >= 0x20 && b <= 0x7E) return true;
  switch (b) {
    case 0x09: case 0x0A: case 0x0D:
    case 0xC4: case 0xD6: case 0xDC: case 0xE4: case 0xF6: case 0xFC: case 0xDF:
      return true;
    default:
      return false;
  }
}

void MakeOperandLabelWalk(uint32_t address, char* out, int32_t outSize, const uint8_t* data,
                          uint32_t imageSize) {
  LabelText label(out, outSize);
  const ImageView image{data, imageSize};
  ImportDirectory dir;
  if (!FindImportDirectory(
          image, kPe32Layout,
          [&](uint32_t rva, uint32_t* va, uint32_t* raw) { return RvaToFileOffset(rva, image, va, raw); },
          &dir)) {
    return;
  }
  const uint64_t imageBase = PeImageBase(image);
  LabelWalk<kPe32Layout>(label, image, address - uint32_t(imageBase), imageBase, dir, outSize);
}

void MakeAddressLabelWalk(uint64_t address, char* out, int32_t outSize, const uint8_t* data,
                          uint32_t imageSize) {
  const ImageView image{data, imageSize};
  if (!IsPe32Plus(image)) {
    if (address <= 0xFFFFFFFFu) {
      MakeOperandLabelWalk(uint32_t(address), out, outSize, data, imageSize);
    } else {
      LabelText label(out, outSize);
    }
    return;
  }
  LabelText label(out, outSize);
  ImportDirectory dir;
  if (!FindImportDirectory(
          image, kPe32PlusLayout,
          [&](uint32_t rva, uint32_t* va, uint32_t* raw) { return RvaToFileOffset(rva, image, va, raw); },
          &dir)) {
    return;
  }
  const PeAddressSpace space = ReadPeAddressSpace(image);
  uint32_t rva = 0;
  if (!space.RvaOf(address, &rva)) return;
  LabelWalk<kPe32PlusLayout>(label, image, rva, space.imageBase, dir, outSize);
}

LabelIndex::LabelIndex(const uint8_t* image, uint32_t imageSize, bool positionsAreFileOffsets)
    : data_(image), size_(imageSize) {
  const ImageView view{image, imageSize};
  if (positionsAreFileOffsets) locator_ = SectionLocator::Read(view);
  sections_ = SectionTable::Read(view, true);
  const PeLayout& layout = PeLayoutOf(view);
  ImportDirectory dir;
  if (!FindImportDirectory(
          view, layout,
          [&](uint32_t rva, uint32_t* va, uint32_t* raw) { return sections_.Lookup(rva, va, raw); },
          &dir)) {
    return;
  }
  active_ = true;
  layout_ = &layout;
  imageBase_ = PeImageBase(view);
  const uint32_t thunk = layout.thunkSize;

  // Number of leading entries of a table that are non-zero and inside the section data; tables
  // that share entries are counted once.
  std::unordered_map<uint64_t, uint32_t> runs;
  std::vector<uint64_t> path;
  auto run = [&](uint64_t start) -> uint32_t {
    path.clear();
    uint64_t e = start;
    uint32_t tail = 0;
    while (true) {
      if (auto it = runs.find(e); it != runs.end()) {
        tail = it->second;
        break;
      }
      if (e + (thunk - 1) >= dir.limit || ReadThunk(view, e, layout) == 0) break;
      path.push_back(e);
      e += thunk;
    }
    for (size_t i = path.size(); i-- > 0;) runs[path[i]] = ++tail;
    return tail;
  };

  uint32_t order = 0;
  for (uint64_t d = dir.offset; d + kImportDescriptorSize <= dir.limit;
       d += kImportDescriptorSize, ++order) {
    const uint32_t name = view.U32(d + kImportName);
    if (name == 0) break;
    const uint32_t firstThunk = view.U32(d + kImportFirstThunk);
    const uint32_t originalFirstThunk = view.U32(d + kImportOriginalFirstThunk);
    const uint32_t table = sections_.Lookup(originalFirstThunk != 0 ? originalFirstThunk : firstThunk);
    if (table == 0 || sections_.Lookup(firstThunk) == 0) continue;
    const uint32_t count = run(table);
    if (count == 0) continue;
    const uint64_t end =
        std::min<uint64_t>(uint64_t(firstThunk) + uint64_t(thunk) * count, 1ull << 32);
    ranges_.push_back({firstThunk, end, order, table, sections_.Lookup(name)});
  }
  std::stable_sort(ranges_.begin(), ranges_.end(),
                   [](const SlotRange& a, const SlotRange& b) { return a.first < b.first; });
  uint64_t maxEnd = 0;
  maxEnd_.reserve(ranges_.size());
  for (const SlotRange& r : ranges_) {
    maxEnd = std::max(maxEnd, r.end);
    maxEnd_.push_back(maxEnd);
  }
}

void LabelIndex::MakeOperandLabel(uint32_t address, char* out, int32_t outSize) const {
  if (!active_ || layout_->pe32Plus) {
    LabelText label(out, outSize);
    return;
  }
  MakeLabel(address - uint32_t(imageBase_), out, outSize);
}

void LabelIndex::MakeAddressLabel(uint64_t address, char* out, int32_t outSize) const {
  if (!active_ || !layout_->pe32Plus) {
    // A PE32 image: the 32-bit labels of an address of 32 bits. No labels at all for an image
    // without an import directory.
    if (address <= 0xFFFFFFFFu) {
      MakeOperandLabel(uint32_t(address), out, outSize);
    } else {
      LabelText label(out, outSize);
    }
    return;
  }
  uint32_t rva = 0;
  if (!PeAddressSpace{imageBase_, true}.RvaOf(address, &rva)) {
    LabelText label(out, outSize);
    return;
  }
  MakeLabel(rva, out, outSize);
}

void LabelIndex::MakeLabel(uint32_t rva, char* out, int32_t outSize) const {
  LabelText label(out, outSize);
  const ImageView image{data_, size_};
  const PeLayout& layout = *layout_;
  const uint32_t thunk = layout.thunkSize;

  // The ranges holding rva's slot, tried in descriptor order as the walk does.
  const SlotRange* candidates[8];
  std::vector<const SlotRange*> many;
  size_t count = 0;
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), rva,
                             [](uint32_t v, const SlotRange& r) { return v < r.first; });
  for (size_t k = size_t(it - ranges_.begin()); k-- > 0 && maxEnd_[k] > rva;) {
    const SlotRange& r = ranges_[k];
    if (rva >= r.end || (rva - r.first) % thunk != 0) continue;
    if (count < 8) {
      candidates[count++] = &r;
    } else {
      if (many.empty()) many.assign(candidates, candidates + 8);
      many.push_back(&r);
    }
  }
  const SlotRange** begin = many.empty() ? candidates : many.data();
  const SlotRange** end = begin + (many.empty() ? count : many.size());
  std::sort(begin, end, [](const SlotRange* a, const SlotRange* b) { return a->order < b->order; });
  for (const SlotRange* const* p = begin; p != end; ++p) {
    const SlotRange* r = *p;
    const uint64_t entry = ReadThunk(image, uint64_t(r->lookupTable) + (rva - r->first), layout);
    if (entry & layout.ordinalFlag) {
      WriteOrdinalLabel(label, image, r->moduleName, uint32_t(entry), outSize);
      return;
    }
    uint32_t nameRva = 0;
    if (!HintNameRva(entry, &nameRva)) continue;
    const uint32_t hintName = sections_.Lookup(nameRva);
    if (hintName == 0) continue;
    WriteNameLabel(label, image, hintName, outSize);
    return;
  }
  WriteDataLabel(label, image, rva, imageBase_, layout,
                 [&](uint32_t v) { return sections_.Lookup(v); });
}

void MakeOperandLabel(uint32_t address, char* out, int32_t outSize, const uint8_t* image,
                      uint32_t imageSize, const LabelIndex* index) {
  if (index && index->IsFor(image, imageSize)) {
    index->MakeOperandLabel(address, out, outSize);
  } else {
    MakeOperandLabelWalk(address, out, outSize, image, imageSize);
  }
}

void MakeAddressLabel(uint64_t address, char* out, int32_t outSize, const uint8_t* image,
                      uint32_t imageSize, const LabelIndex* index) {
  if (index && index->IsFor(image, imageSize)) {
    index->MakeAddressLabel(address, out, outSize);
  } else {
    MakeAddressLabelWalk(address, out, outSize, image, imageSize);
  }
}

namespace {
// The length of the jump stub (FF 25 disp32; in 64-bit code also behind a REX prefix, as some
// linkers emit it) at a branch target inside the image, or 0 where there is none.
int32_t JumpStubLength(ImageView image, int32_t target, bool rex) {
  if (target <= 0 || int64_t(target) >= int64_t(image.size)) return 0;
  const uint32_t at = uint32_t(target);
  const int32_t skip = rex && (image.U8(at) & 0xF0) == 0x40 ? 1 : 0;
  return image.U8(at + uint32_t(skip)) == 0xFF && image.U8(at + uint32_t(skip) + 1) == 0x25 ? 6 + skip
                                                                                           : 0;
}
}  // namespace

void MakeBranchLabel(int32_t target, char* out, int32_t outSize, const uint8_t* image,
                     uint32_t imageSize, const LabelIndex* index) {
  const ImageView view{image, imageSize};
  if (JumpStubLength(view, target, false) != 0) {
    MakeOperandLabel(view.U32(uint32_t(target) + 2), out, outSize, image, imageSize, index);
    MarkStubLabel(out, outSize);
    return;
  }
  MakeOperandLabel(uint32_t(target), out, outSize, image, imageSize, index);
}

void MakeBranchLabel64(int32_t target, char* out, int32_t outSize, const uint8_t* image,
                       uint32_t imageSize, const LabelIndex* index) {
  const ImageView view{image, imageSize};
  const int32_t length = JumpStubLength(view, target, true);
  uint64_t stub = 0;
  if (length != 0 &&
      (index && index->IsFor(image, imageSize)
           ? index->MemoryAddress(uint32_t(target), &stub)
           : FileOffsetMemoryAddress(view, uint32_t(target), &stub))) {
    const uint32_t disp = uint32_t(target) + uint32_t(length) - 4;
    const uint64_t slot = stub + uint64_t(length) + uint64_t(int64_t(view.I32(disp)));
    MakeAddressLabel(slot, out, outSize, image, imageSize, index);
    MarkStubLabel(out, outSize);
    return;
  }
  MakeAddressLabel(uint64_t(uint32_t(target)), out, outSize, image, imageSize, index);
}

}  // namespace x86dasm
