// Operand texts that several operand kinds share: r/m operands, branch targets and labels.
#pragma once
#ifndef X86DASM_DECODER_INTERNAL
#error "decoder/internal/ is private to x86dasm_decoder"
#endif

#include <cstdint>

#include "decoder/internal/decode_context.h"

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

// The text of a memory operand (see FormatRmOperand); x87 memory operands pass kRmSizeNone.
void FormatMemoryOperand(DecodeContext& ctx, int segment, int size, const ModRMOperand& op,
                         bool bare);

// The text of an r/m operand. segment indexes kSegmentNames, or is -1 for no override; size is
// a size code or kRmSizeNone; bare drops the size keyword of an absolute address without
// override.
inline void FormatRmOperand(DecodeContext& ctx, int segment, int size, const ModRMOperand& op,
                            bool bare) {
  if (op.isRegister)
    ctx.out->Put(kRegisterTexts[size][op.value]);
  else
    FormatMemoryOperand(ctx, segment, size, op, bare);
}

}  // namespace x86dasm
