#include "decoder/operand_text.h"

namespace x86dasm {

namespace {
constexpr const char* kSizeKeywords[4] = {"byte ptr ", "word ptr ", "dword ptr ", ""};
}  // namespace

void AppendLabel(DecodeContext& ctx, LabelFunction label, uint32_t value) {
  if (!label) return;
  ctx.scratch[0] = 0;
  label(value, ctx.scratch, kLabelCapacity, ctx.origin, ctx.imageSize);
  ctx.scratch[kLabelCapacity - 1] = 0;  // a label never runs past the scratch area
  ctx.out->Put(ctx.scratch);
}

void FormatTarget(DecodeContext& ctx, uint32_t value) {
  ctx.out->PutHex(value, ctx.mode16 ? 4 : 8);
  AppendLabel(ctx, ctx.branchLabel, value);
}

void FormatRmOperand(DecodeContext& ctx, int segment, int size, const ModRMOperand& op, bool bare) {
  LineWriter& out = *ctx.out;
  if (op.isRegister) {
    out.Put(kRegisterNames[size][op.value]);
    return;
  }
  if (!op.base && !op.index) {
    // Absolute address: its width follows the decoding mode, not the address size.
    if (segment >= 0 || !bare) {
      out.Put(kSizeKeywords[size]);
      if (segment >= 0) {
        out.Put(kSegmentNames[segment]);
        out.Put(':');
      }
    }
    out.Put('[');
    out.PutHex(op.value, ctx.mode16 ? 4 : 8);
    out.Put(']');
    AppendLabel(ctx, ctx.operandLabel, op.value);
    return;
  }
  out.Put(kSizeKeywords[size]);
  if (segment >= 0) {
    out.Put(kSegmentNames[segment]);
    out.Put(':');
  }
  out.Put('[');
  if (op.base) out.Put(op.base);
  if (op.index) {
    if (op.base) out.Put('+');
    if (op.scale) {
      out.PutHex(1u << op.scale, 1);
      out.Put('*');
    }
    out.Put(op.index);
  }
  if (op.value) {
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
