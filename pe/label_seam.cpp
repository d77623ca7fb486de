#include "decoder/decoder.h"
#include "pe/labels.h"

namespace x86dasm {

LabelSource PeLabels(const LabelIndex* index) {
  LabelSource source;
  source.operandLabel = [](const void* context, uint32_t value, char* out, int32_t outSize,
                           const uint8_t* image, uint32_t imageSize) {
    MakeOperandLabel(value, out, outSize, image, imageSize, static_cast<const LabelIndex*>(context));
  };
  source.branchLabel = [](const void* context, uint32_t value, char* out, int32_t outSize,
                          const uint8_t* image, uint32_t imageSize) {
    MakeBranchLabel(int32_t(value), out, outSize, image, imageSize,
                    static_cast<const LabelIndex*>(context));
  };
  source.context = index;
  return source;
}

}  // namespace x86dasm
