#include "decoder/decoder.h"
#include "pe/labels.h"

namespace x86dasm {

void InstallLabelFunctions() {
  SetLabelFunctions(&MakeOperandLabel, [](uint32_t value, char* out, int32_t outSize,
                                          const uint8_t* image, uint32_t imageSize) {
    MakeBranchLabel(int32_t(value), out, outSize, image, imageSize);
  });
}

}  // namespace x86dasm
