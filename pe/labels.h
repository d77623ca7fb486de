// Operand labels: imports, pointer chains, quoted text and the data mark.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/decoder.h"
#include "pe/location.h"
#include "pe/pe.h"

namespace x86dasm {

// The byte class shared by the labels and the automatic string search.
bool IsTextByte(uint8_t byte);

// A label being written into the caller's buffer; appends are cut at outSize - 1 characters.
class LabelText {
 public:
  LabelText(char* out, int32_t outSize) : out_(out), cap_(outSize) {
    if (cap_ > 0) out_[0] = 0;
  }
  int32_t Length() const { return len_; }
  // Whether n more characters fit together with reserve characters after them and the zero.
  bool Fits(int32_t n, int32_t reserve = 0) const { return len_ + n + reserve + 1 <= cap_; }
  void Append(const char* text, int32_t n) {
    for (int32_t i = 0; i < n && len_ + 1 < cap_; ++i) out_[len_++] = text[i];
    if (cap_ > 0) out_[len_] = 0;
  }
  void Append(const char* text) { Append(text, int32_t(std::strlen(text))); }
  void Clear() {
    len_ = 0;
    if (cap_ > 0) out_[0] = 0;
  }

 private:
  char* out_;
  int32_t cap_;
  int32_t len_ = 0;
};

// " -> \"text\"": the text at offset when its first three bytes are text bytes (cut where the
// label is full, quotes and backslashes escaped); false, with nothing appended, otherwise.
bool AppendQuotedText(LabelText& label, ImageView image, uint64_t offset);

class LabelIndex;

// Labels of an address (immediate or bare memory operand) and of a branch target. image and
// imageSize describe the bytes from the decoder's origin to the end of the file's data; nothing
// outside them is read. The index is used when it was built for this image (same data pointer
// and size); otherwise the headers are walked. Both give the same label.
//
// These are the labels of a PE32 image's 32-bit addresses; a PE32+ image gets none from them.
void MakeOperandLabel(uint32_t address, char* out, int32_t outSize, const uint8_t* image,
                      uint32_t imageSize, const LabelIndex* index = nullptr);
void MakeBranchLabel(int32_t target, char* out, int32_t outSize, const uint8_t* image,
                     uint32_t imageSize, const LabelIndex* index = nullptr);

// The label worked out from the headers and the import directory on every call, with no index.
void MakeOperandLabelWalk(uint32_t address, char* out, int32_t outSize, const uint8_t* image,
                          uint32_t imageSize);

// Labels of a 64-bit memory address (a RIP-relative operand, a 64-bit immediate or absolute
// address). In a PE32+ image: an address equal to an import address slot of 8 bytes gives the
// imported function's name, or " -> module: ORD: n" when bit 63 of the lookup entry is set;
// otherwise the pointer chain of 8-byte pointers, with pieces " -> %.8llX" (at least 8 digits;
// a value is a pointer when value - ImageBase is below 2^32 and lies in a section), the quoted
// text or the data mark "#", as in a PE32 image. An address more than 2^32 - 1 above the image
// base, or below it, gets an empty label. In any other file an address of 32 bits gets the label
// of MakeOperandLabel and a wider one an empty label.
void MakeAddressLabel(uint64_t address, char* out, int32_t outSize, const uint8_t* image,
                      uint32_t imageSize, const LabelIndex* index = nullptr);
void MakeAddressLabelWalk(uint64_t address, char* out, int32_t outSize, const uint8_t* image,
                          uint32_t imageSize);

// The branch label of 64-bit code. A target whose bytes are FF 25 disp32 is a jump stub through a
// RIP-relative slot: the slot is the stub's memory address + 6 + disp32, and the label is its
// address label with the arrow's minus replaced by "=" (" => ExitProcess"). Any other target, and
// a stub that has no memory address, gets the address label of the target value itself.
void MakeBranchLabel64(int32_t target, char* out, int32_t outSize, const uint8_t* image,
                       uint32_t imageSize, const LabelIndex* index = nullptr);

// The decoder's label source for code decoded in a mode, with an image's index (or none):
//   operandLabel  MakeOperandLabel
//   branchLabel   MakeBranchLabel, or MakeBranchLabel64 in mode 64
//   addressLabel  MakeAddressLabel
//   memoryAddress LabelIndex::MemoryAddress (none without an index: every position then has no
//                 memory address)
LabelSource PeLabels(const LabelIndex* index, int mode = 32);

// What the labels need from one file image, read once: the header values, the section table and
// the IAT slot ranges of the import descriptors. Built for an image whose bytes do not change
// while it is used; the file image owns the index of its data.
class LabelIndex {
 public:
  // positionsAreFileOffsets: the image starts at the file's first byte, so that a position in it
  // is a file offset with a memory address (false for the load module of a DOS program).
  LabelIndex(const uint8_t* image, uint32_t imageSize, bool positionsAreFileOffsets = true);

  bool IsFor(const uint8_t* image, uint32_t imageSize) const {
    return image == data_ && imageSize == size_;
  }
  // The label of MakeOperandLabelWalk for this image.
  void MakeOperandLabel(uint32_t address, char* out, int32_t outSize) const;
  // The label of MakeAddressLabelWalk for this image.
  void MakeAddressLabel(uint64_t address, char* out, int32_t outSize) const;
  // The memory address of a position of the image: FileOffsetMemoryAddress.
  bool MemoryAddress(uint32_t position, uint64_t* address) const {
    return locator_.MemoryAddress(position, address);
  }

 private:
  // The slots FirstThunk + k * thunk size (k < count) of one descriptor that the walk can match.
  struct SlotRange {
    uint32_t first;
    uint64_t end;          // first + thunk size * count, at most 2^32
    uint32_t order;        // descriptor index
    uint32_t lookupTable;  // file offset of entry 0
    uint32_t moduleName;   // file offset of the module name, 0 when its RVA is in no section
  };
  void MakeLabel(uint32_t rva, char* out, int32_t outSize) const;

  const uint8_t* data_;
  uint32_t size_;
  bool active_ = false;  // header check passed and the import directory was found
  const PeLayout* layout_ = &kPe32Layout;  // the image's format: PE32 or PE32+
  uint64_t imageBase_ = 0;
  SectionTable sections_;
  std::vector<SlotRange> ranges_;  // sorted by first
  std::vector<uint64_t> maxEnd_;   // maxEnd_[i]: largest end among ranges_[0..i]
  SectionLocator locator_;
};

}  // namespace x86dasm
