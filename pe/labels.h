// Operand labels: imports, pointer chains, quoted text and the data mark.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/decoder.h"
#include "pe/pe.h"

namespace x86dasm {

// The byte class shared by the labels and the automatic string search.
bool IsTextByte(uint8_t byte);

class LabelIndex;

// Labels of an address (immediate or bare memory operand) and of a branch target. image and
// imageSize describe the bytes from the decoder's origin to the end of the file's data; nothing
// outside them is read. The index is used when it was built for this image (same data pointer
// and size); otherwise the headers are walked. Both give the same label.
void MakeOperandLabel(uint32_t address, char* out, int32_t outSize, const uint8_t* image,
                      uint32_t imageSize, const LabelIndex* index = nullptr);
void MakeBranchLabel(int32_t target, char* out, int32_t outSize, const uint8_t* image,
                     uint32_t imageSize, const LabelIndex* index = nullptr);

// The label worked out from the headers and the import directory on every call, with no index.
void MakeOperandLabelWalk(uint32_t address, char* out, int32_t outSize, const uint8_t* image,
                          uint32_t imageSize);

// The decoder's label source of the two operations, with an image's index (or none).
LabelSource PeLabels(const LabelIndex* index);

// What the labels need from one file image, read once: the header values, the section table and
// the IAT slot ranges of the import descriptors. Built for an image whose bytes do not change
// while it is used; the file image owns the index of its data.
class LabelIndex {
 public:
  LabelIndex(const uint8_t* image, uint32_t imageSize);

  bool IsFor(const uint8_t* image, uint32_t imageSize) const {
    return image == data_ && imageSize == size_;
  }
  // The label of MakeOperandLabelWalk for this image.
  void MakeOperandLabel(uint32_t address, char* out, int32_t outSize) const;

 private:
  // The slots FirstThunk + 4k (k < count) of one descriptor that the walk can match.
  struct SlotRange {
    uint32_t first;
    uint64_t end;          // first + 4 * count, at most 2^32
    uint32_t order;        // descriptor index
    uint32_t lookupTable;  // file offset of entry 0
    uint32_t moduleName;   // file offset of the module name, 0 when its RVA is in no section
  };

  const uint8_t* data_;
  uint32_t size_;
  bool active_ = false;  // header check passed and the import directory was found
  uint32_t imageBase_ = 0;
  SectionTable sections_;
  std::vector<SlotRange> ranges_;  // sorted by first
  std::vector<uint64_t> maxEnd_;   // maxEnd_[i]: largest end among ranges_[0..i]
};

}  // namespace x86dasm
