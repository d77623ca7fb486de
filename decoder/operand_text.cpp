#include "decoder/operand_text.h"

namespace x86dasm {

void AppendLabelOf(DecodeContext& ctx, LabelFunction label, uint32_t value) {
  char scratch[kLabelCapacity];
  scratch[0] = 0;
  label(value, scratch, kLabelCapacity, ctx.origin, ctx.imageSize);
  scratch[kLabelCapacity - 1] = 0;  // a label never runs past the scratch area
  ctx.out->Put(scratch);
}

}  // namespace x86dasm
