/*
 * Writes label text and memory operands into the context's line writer. FormatMemoryOperand prints
 * an optional size keyword and segment override, then a bracketed address: either a plain absolute
 * address in the decoding mode's width followed by its label, or base+scale*index with a signed
 * displacement.
 */
#include "decoder/internal/operand_text.h"

namespace x86dasm {

void AppendLabelOf(DecodeContext& ctx, LabelFunction label, uint32_t value) {
  char scratch[kLabelCapacity];
  // The scratch text starts empty, so a label operation that writes nothing appends an empty text.
  scratch[0] = 0;
  label(ctx.labelContext, value, scratch, kLabelCapacity, ctx.origin, ctx.imageSize);
  scratch[kLabelCapacity - 1] = 0;  // a label never runs past the scratch area
  ctx.out->Put(scratch);
}

void FormatMemoryOperand(DecodeContext& ctx, int segment, int size, const ModRMOperand& op,
                         bool bare) {
  LineWriter& out = *ctx.out;
  if (!op.base && !op.index) {
    // Absolute address: its width follows the decoding mode, not the address size.
    if (segment >= 0 || !bare) {
      out.Put(kSizeKeywords[size]);
      if (segment >= 0) out.Put(kSegmentOverrideTexts[segment]);
    }
    out.Put('[');
    out.PutHex(op.value, ctx.mode16 ? 4 : 8);
    out.Put(']');
    AppendLabel(ctx, ctx.operandLabel, op.value);
    return;
  }
  out.Put(kSizeKeywords[size]);
  if (segment >= 0) out.Put(kSegmentOverrideTexts[segment]);
  out.Put('[');
  if (op.base) out.Put(*op.base);
  if (op.index) {
    if (op.base) out.Put('+');
    if (op.scale) {
      out.PutHex(1u << op.scale, 1);
      out.Put('*');
    }
    out.Put(*op.index);
  }
  if (op.value) {
    // A displacement with its top bit set prints as a minus and its magnitude: 0xFFFFFFF8 gives
    // '-' then 8, cut to 16 bits when addresses are 16-bit.
    const bool negative = static_cast<int32_t>(op.value) < 0;
    const uint32_t magnitude = negative ? 0u - op.value : op.value;
    out.Put(negative ? '-' : '+');
    if (ctx.addr16)
      out.PutHex(magnitude & 0xFFFF, 4);
    else
      out.PutHex(magnitude, 8);
  }
  out.Put(']');
}

}  // namespace x86dasm
