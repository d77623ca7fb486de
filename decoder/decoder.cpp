// DecodeInstruction: one instruction at a position of the file image.
//
// One decoder serves both uses. Decode<false> finds only the length: it reads the same derived
// attribute tables as Decode<true>, skips the ModR/M bytes with lengths derived from
// DecodeModRM and the operand bytes with widths derived from OperandWidth. Decode<true> walks
// the rows and formats the text.
//
// Reads past the data. The decoder checks no bounds: it relies on the 16 zero bytes that follow
// the file's data in the image, and on callers starting at or before the end of the data. The
// prefix loop reads only prefix bytes, and 00h is not a prefix, so the byte q that ends the loop
// lies at or before data + size (the first zero byte). The longest instruction from q on is 11
// bytes: opcode, ModR/M, SIB, disp32, imm32 (C7h 84h ..., 69h 84h ...); the 0Fh and x87 forms
// are shorter. So no read goes past data + size + 10, however many prefixes come first.
#include "decoder/decoder.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "decoder/internal/decode_context.h"
#include "decoder/internal/full_decoder.h"
#include "decoder/internal/opcode_attributes.h"
#include "decoder/opcode_tables.h"
#include "decoder/internal/operand_text.h"

namespace x86dasm {

namespace {

// What the operand texts need of the instruction besides the context.
struct Instruction {
  int operandSize;
  int segment;     // index into kSegmentNames, -1 for none
  uint8_t opcode;  // the byte that selected the entry
  unsigned reg;    // ModR/M reg field, 0 without ModR/M
  ModRMOperand rm;
};

template <bool kEmit>
const uint8_t* Undefined(DecodeContext& ctx, const uint8_t* start, uint8_t firstByte) {
  if constexpr (kEmit) {
    ctx.out->Put("db\t", 3);
    ctx.out->PutHex(firstByte, 2);
  }
  return start + 1;
}

void PutDigit(LineWriter& out, unsigned digit) { out.Put(static_cast<char>('0' + digit)); }

// Consumes one operand's bytes at p and appends its text; returns the position after them.
const uint8_t* AppendOperand(DecodeContext& ctx, const Instruction& in, uint8_t kind,
                             const uint8_t* p) {
  LineWriter& out = *ctx.out;
  // Each case takes its width from OperandWidth with its own kind, which folds to a constant
  // or a small lookup.
  const auto width = [&](uint8_t k) { return OperandWidth(k, in.operandSize, ctx.addr16); };
  switch (kind) {
    case Rm:
      FormatRmOperand(ctx, in.segment, in.operandSize, in.rm, false);
      return p;
    case RmBare:
      FormatRmOperand(ctx, in.segment, in.operandSize, in.rm, true);
      return p;
    case Rm16:
      FormatRmOperand(ctx, in.segment, OperandWord, in.rm, false);
      return p;
    case Rm8:
      FormatRmOperand(ctx, in.segment, OperandByte, in.rm, false);
      return p;
    case Reg:
      out.Put(kRegisterTexts[in.operandSize][in.reg]);
      return p;
    case Reg16:
      out.Put(kRegisterTexts[OperandWord][in.reg]);
      return p;
    case OpReg:
      out.Put(kRegisterTexts[in.operandSize][in.opcode & 7]);
      return p;
    case SReg:
      out.Put(kSegmentTexts[in.reg]);
      return p;
    case OpSReg:
      out.Put(kSegmentTexts[(in.opcode >> 3) & 7]);
      return p;
    case Acc:
      out.Put(kRegisterTexts[in.operandSize][0]);
      return p;
    case XlatMem:
    case SrcStr:
      if (in.segment >= 0) out.Put(kSegmentOverrideTexts[in.segment]);
      if (kind == XlatMem)
        out.Put(ctx.addr16 ? "[bx]" : "[ebx]");
      else
        out.Put(ctx.addr16 ? "[si]" : "[esi]");
      return p;
    case DstStr:
      out.Put(ctx.addr16 ? "es:[di]" : "es:[edi]");
      return p;
    case RegCl:
      out.Put("cl", 2);
      return p;
    case RegDx:
      out.Put("dx", 2);
      return p;
    case CReg:
    case DReg:
    case TReg:
      out.Put(kind == CReg ? "cr" : kind == DReg ? "dr" : "tr", 2);
      PutDigit(out, in.reg);
      return p;
    case Imm: {
      const int w = width(Imm);
      const uint32_t value = ReadValue(p, w, false, &out);
      out.PutHex(value, 2 * w);
      AppendLabel(ctx, ctx.operandLabel, value);
      return p + w;
    }
    case SImm: {
      const int w = width(SImm);
      out.PutHex(ReadValue(p, w, true, &out), 2 * w);
      return p + w;
    }
    case Imm8:
      out.PutHex(ReadValue(p, width(Imm8), false, &out), 2);
      return p + width(Imm8);
    case SImm8:
      out.PutHex(ReadValue(p, width(SImm8), true, &out), 2);
      return p + width(SImm8);
    case Imm16:
      out.PutHex(ReadValue(p, width(Imm16), false, &out), 4);
      return p + width(Imm16);
    case MemOffs: {
      const int w = width(MemOffs);
      const uint32_t address = ReadValue(p, w, false, &out);
      if (in.segment >= 0) {
        out.Put(kSegmentOverrideTexts[in.segment]);
        out.Put('[');
        out.PutHex(address, 1);
      } else {
        out.Put('[');
        FormatTarget(ctx, address);
      }
      out.Put(']');
      return p + w;
    }
    case Rel8:
    case Rel: {
      const int w = kind == Rel8 ? width(Rel8) : width(Rel);
      const uint32_t displacement = ReadValue(p, w, true, &out);
      // Positions are counted from the origin; 32-bit arithmetic wraps.
      const uint32_t next = static_cast<uint32_t>(p + w - ctx.origin);
      FormatTarget(ctx, BranchTarget(next, displacement, in.operandSize == OperandWord, ctx.mode16));
      return p + w;
    }
    case One:
      out.Put('1');
      return p;
    case Three:
      out.Put('3');
      return p;
    case FarPtr: {
      const int w = width(FarPtr);
      const int offsetWidth = w - 2;
      const uint32_t offset = ReadValue(p, offsetWidth, false, &out);
      out.PutHex(ReadValue(p + offsetWidth, 2, false, &out), 4);
      out.Put(':');
      out.PutHex(offset, 2 * offsetWidth);
      return p + w;
    }
    default:
      return p;
  }
}

template <bool kEmit>
const uint8_t* DecodeFpu(DecodeContext& ctx, const uint8_t* p, uint8_t escape, int segment,
                         const uint8_t* start, uint8_t firstByte) {
  const uint8_t modrm = *p++;
  const unsigned esc = escape - 0xD8u;
  const unsigned reg = (modrm >> 3) & 7;
  const unsigned rm = modrm & 7;
  if (modrm >= 0xC0) {
    if (!(kFpuDefined.registers[esc][reg] >> rm & 1))
      return Undefined<kEmit>(ctx, start, firstByte);
    if constexpr (kEmit) {
      const FpuEntry& e = kFpuMaps[esc][reg];
      LineWriter& out = *ctx.out;
      out.Put(FpuRegisterName(e, rm));
      switch (e.regPattern) {
        case FpuStI:
          out.Put("\tst(", 4);
          PutDigit(out, rm);
          out.Put(')');
          break;
        case FpuStIst:
          out.Put("\tst(", 4);
          PutDigit(out, rm);
          out.Put("),st", 4);
          break;
        case FpuStStI:
          out.Put("\tst,st(", 7);
          PutDigit(out, rm);
          out.Put(')');
          break;
        case FpuNamedAx:
          out.Put("\tax", 3);
          break;
        default:  // FpuNamed: the name alone
          break;
      }
    }
    return p;
  }
  if (!(kFpuDefined.memory[esc] >> reg & 1)) return Undefined<kEmit>(ctx, start, firstByte);
  if constexpr (kEmit) {
    const FpuEntry& e = kFpuMaps[esc][reg];
    ModRMOperand op;
    p = DecodeModRM(p, ctx.addr16, modrm, op);
    LineWriter& out = *ctx.out;
    out.Put(e.mnemonic);
    out.Put(kSizeCodeSuffix[e.sizeCode]);
    out.Put('\t');
    FormatMemoryOperand(ctx, segment, kRmSizeNone, op, false);
    return p;
  } else {
    return p + ModRMExtraBytes(p, ctx.addr16, modrm);
  }
}

template <bool kEmit>
const uint8_t* Decode(DecodeContext& ctx, const uint8_t* p) {
  const uint8_t* const start = p;
  const uint8_t firstByte = *p++;
  uint8_t byte = firstByte;
  int operandSize = ctx.mode16 ? OperandWord : OperandDword;
  int segment = -1;

  OpcodeAttr attr = kOneByteAttrs.attrs[byte];
  while (attr.flags & kAttrPrefix) {
    const PrefixInfo& prefix = kPrefixes[attr.special];
    switch (prefix.kind) {
      case PrefixOperandSize:
        operandSize = operandSize == OperandWord ? OperandDword : OperandWord;
        break;
      case PrefixAddressSize:
        ctx.addr16 = !ctx.addr16;
        break;
      case PrefixSegment:
        segment = prefix.segment;
        break;
      default:  // lock, repne, repe
        if constexpr (kEmit) ctx.out->Put(prefix.text);
        break;
    }
    byte = *p++;
    attr = kOneByteAttrs.attrs[byte];
  }

  if (attr.flags & kAttrEscapeFpu) return DecodeFpu<kEmit>(ctx, p, byte, segment, start, firstByte);

  const OpcodeEntry* entry = &kOneByteMap[byte];
  const PaddedText* mnemonic = &kMnemonics.oneByte[byte];
  if (attr.flags & kAttrEscape0F) {
    byte = *p++;
    attr = kTwoByteAttrs.attrs[byte];
    entry = &TwoByteEntry(byte);
    mnemonic = &kMnemonics.twoByte[byte];
  }

  Instruction in{operandSize, segment, byte, 0, {}};
  if (attr.flags & kAttrModRM) {
    const uint8_t modrm = *p++;
    in.reg = (modrm >> 3) & 7;
    if constexpr (kEmit)
      p = DecodeModRM(p, ctx.addr16, modrm, in.rm);
    else
      p += ModRMExtraBytes(p, ctx.addr16, modrm);
  }

  OpcodeEntry resolved{};
  if (attr.flags & kAttrGroup) {
    const uint8_t slot = attr.special;
    attr = kGroupAttrs.attrs[slot][in.reg];
    if constexpr (kEmit) {
      resolved = ResolveGroup(*entry, in.reg);
      entry = &resolved;
      mnemonic = &kMnemonics.groups[slot][in.reg];
    }
  }
  if (attr.flags & kAttrUndefined) return Undefined<kEmit>(ctx, start, firstByte);

  if constexpr (!kEmit) {
    return p + ((attr.operandBytes >> OperandBytesShift(operandSize, ctx.addr16)) & 15);
  } else {
    LineWriter& out = *ctx.out;
    if (entry->sizeKind == SizeAltName) {
      if (in.operandSize == OperandWord) {
        out.Put(*mnemonic);  // with its tab
      } else {
        out.Put(entry->extension.altName);
        out.Put('\t');
      }
    } else {
      out.Put(*mnemonic);  // with its tab, except string instructions
      if (entry->sizeKind == SizeByte) in.operandSize = OperandByte;
      if (attr.flags & kAttrString) {
        out.Put(in.operandSize == OperandByte ? 'b' : in.operandSize == OperandWord ? 'w' : 'd');
        out.Put('\t');
      }
    }

    uint32_t operands = entry->operands;
    if (operands) operands <<= std::countl_zero(operands) & ~7;  // first kind in the top byte
    for (bool first = true; operands; operands <<= 8, first = false) {
      if (!first) out.Put(',');
      p = AppendOperand(ctx, in, static_cast<uint8_t>(operands >> 24), p);
    }
    return p;
  }
}

// Kept out of line, so that the dispatch around it stays small.
[[gnu::noinline]] const uint8_t* DecodeWithText(const uint8_t* position, bool mode16,
                                                const uint8_t* origin, LineText* text,
                                                uint32_t imageSize, const LabelSource& labels) {
  LineWriter out(text);
  DecodeContext ctx;
  ctx.out = &out;
  ctx.origin = origin;
  ctx.imageSize = imageSize;
  ctx.mode16 = ctx.addr16 = mode16;
  ctx.operandLabel = labels.operandLabel;
  ctx.branchLabel = labels.branchLabel;
  ctx.labelContext = labels.context;
  position = Decode<true>(ctx, position);
  out.Finish();
  return position;
}

// The classic tables in mode 16 or 32. Tested on every instruction: one load and compare of the
// mode and the set together where they lie side by side in a little-endian word.
inline bool ClassicSet(const DecodeOptions& options) {
  static_assert(offsetof(DecodeOptions, isa) == sizeof(int) && sizeof(InstructionSet) == 4 &&
                static_cast<uint32_t>(InstructionSet::Classic) == 0);
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t modeAndSet;
    std::memcpy(&modeAndSet, &options, sizeof modeAndSet);
    return ((modeAndSet - 16) & ~uint64_t{16}) == 0;  // {16, 32} x {Classic}
  } else {
    return (options.mode == 16 || options.mode == 32) && options.isa == InstructionSet::Classic;
  }
}

// Text in the other modes and sets; out of line, so that the common paths stay small.
[[gnu::noinline]] void DecodeOtherText(const uint8_t*& position, const uint8_t* origin,
                                       LineText* text, uint32_t imageSize,
                                       const DecodeOptions& options) {
  if (options.mode == 32 || options.mode == 16) {
    DecodeFullText(position, origin, text, imageSize, options);
  } else {
    LineWriter out(text);
    out.Put("Bad selector 0\n");
    out.Finish();
    position += 1;  // nothing to decode; moving on by one byte keeps callers' walks finite
  }
}

}  // namespace

void DecodeInstruction(const uint8_t*& position, int emitText, const uint8_t* origin,
                       LineText* text, uint32_t imageSize, const DecodeOptions& options) {
  if (emitText && text) {
    if (ClassicSet(options))
      position =
          DecodeWithText(position, options.mode == 16, origin, text, imageSize, options.labels);
    else if (options.mode == 64)
      DecodeFullText64(position, origin, text, imageSize, options);
    else
      DecodeOtherText(position, origin, text, imageSize, options);
    return;
  }
  // The classic tables' length first: the walks of the listing take it most.
  const int mode = options.mode;
  if (mode == 64) return DecodeFullLength64(position, options);
  if (ClassicSet(options)) [[likely]] {
    DecodeContext ctx;
    ctx.mode16 = ctx.addr16 = mode == 16;
    position = Decode<false>(ctx, position);
  } else if (mode == 32 || mode == 16) {
    DecodeFullLength(position, options);
  } else {
    position += 1;
  }
}

}  // namespace x86dasm
