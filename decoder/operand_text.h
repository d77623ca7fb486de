// Operand texts that several operand kinds share: r/m operands, branch targets and labels.
#pragma once

#include <cstdint>

#include "decoder/decode_context.h"

namespace x86dasm {

// Size of an r/m operand: the size codes byte, word, dword, or none (x87: no size keyword).
inline constexpr int kRmSizeNone = 3;

// Appends the label that a label operation gives for value (nothing when none is installed).
void AppendLabel(DecodeContext& ctx, LabelFunction label, uint32_t value);

// The text of an r/m operand. segment indexes kSegmentNames, or is -1 for no override.
void FormatRmOperand(DecodeContext& ctx, int segment, int size, const ModRMOperand& op, bool bare);

// The text of a branch target or of an unprefixed moffs address: the mode's width and its label.
void FormatTarget(DecodeContext& ctx, uint32_t value);

}  // namespace x86dasm
