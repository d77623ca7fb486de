// Operand texts that several operand kinds share: r/m operands, branch targets and labels.
#pragma once

#include <cstdint>

#include "decoder/decode_context.h"

namespace x86dasm {

// Size of an r/m operand: the size codes byte, word, dword, or none (x87: no size keyword).
inline constexpr int kRmSizeNone = 3;

// Appends the label that an installed label operation gives for value.
void AppendLabelOf(DecodeContext& ctx, LabelFunction label, uint32_t value);

// Appends the label of value; nothing when no label operation is installed.
inline void AppendLabel(DecodeContext& ctx, LabelFunction label, uint32_t value) {
  if (label) AppendLabelOf(ctx, label, value);
}

inline constexpr const char* kSizeKeywordNames[4] = {"byte ptr ", "word ptr ", "dword ptr ", ""};
inline constexpr PaddedTexts<4> kSizeKeywords = PadAll(kSizeKeywordNames);

// The text of a branch target or of an unprefixed moffs address: the mode's width and its label.
inline void FormatTarget(DecodeContext& ctx, uint32_t value) {
  ctx.out->PutHex(value, ctx.mode16 ? 4 : 8);
  AppendLabel(ctx, ctx.branchLabel, value);
}

// The text of an r/m operand. segment indexes kSegmentNames, or is -1 for no override.
inline void FormatRmOperand(DecodeContext& ctx, int segment, int size, const ModRMOperand& op,
                            bool bare) {
  LineWriter& out = *ctx.out;
  if (op.isRegister) {
    out.Put(kRegisterTexts[size][op.value]);
    return;
  }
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
