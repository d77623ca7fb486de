/*
 * Builds the LabelSource through which the decoder asks for labels. Each callback is a lambda that
 * captures nothing. It casts context back to LabelIndex and passes the call on to a label maker.
 * The index pointer is kept only in context, so the index must outlive every use of the returned
 * source.
 */
#include "decoder/decoder.h"
#include "pe/labels.h"

namespace x86dasm {

LabelSource PeLabels(const LabelIndex* index, int mode) {
  LabelSource source;
  source.operandLabel = [](const void* context, uint32_t value, char* out, int32_t outSize,
                           const uint8_t* image, uint32_t imageSize) {
    MakeOperandLabel(value, out, outSize, image, imageSize, static_cast<const LabelIndex*>(context));
  };
  // Only mode 64 selects MakeBranchLabel64; any other mode uses MakeBranchLabel.
  if (mode == 64) {
    source.branchLabel = [](const void* context, uint32_t value, char* out, int32_t outSize,
                            const uint8_t* image, uint32_t imageSize) {
      // The branch value is passed on reinterpreted as a signed 32-bit number.
      MakeBranchLabel64(int32_t(value), out, outSize, image, imageSize,
                        static_cast<const LabelIndex*>(context));
    };
  } else {
    source.branchLabel = [](const void* context, uint32_t value, char* out, int32_t outSize,
                            const uint8_t* image, uint32_t imageSize) {
      MakeBranchLabel(int32_t(value), out, outSize, image, imageSize,
                      static_cast<const LabelIndex*>(context));
    };
  }
  source.addressLabel = [](const void* context, uint64_t address, char* out, int32_t outSize,
                           const uint8_t* image, uint32_t imageSize) {
    MakeAddressLabel(address, out, outSize, image, imageSize,
                     static_cast<const LabelIndex*>(context));
  };
  source.memoryAddress = [](const void* context, uint32_t position, uint64_t* address) {
    const auto* index = static_cast<const LabelIndex*>(context);
    // With a null index this returns false and looks up nothing.
    return index != nullptr && index->MemoryAddress(position, address);
  };
  // index may be null; the operand, branch and address makers then receive that null pointer.
  source.context = index;
  return source;
}

}  // namespace x86dasm
