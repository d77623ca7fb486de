// Compact per-opcode attributes derived at compile time from the opcode tables, so that the
// decoder finds an instruction's shape and length with a few table reads. Nothing here is
// maintained by hand: every value is computed from the rows of opcode_tables.h.
#pragma once
#ifndef X86DASM_DECODER_INTERNAL
#error "decoder/internal/ is private to x86dasm_decoder"
#endif

#include <cstdint>
#include <iterator>

#include "decoder/internal/decode_context.h"
#include "decoder/opcode_tables.h"

namespace x86dasm {

// ---- Prefixes ---------------------------------------------------------------------------

enum PrefixKind : uint8_t {
  PrefixSegment = 1,
  PrefixOperandSize,
  PrefixAddressSize,
  PrefixLock,
  PrefixRepne,
  PrefixRepe,
};

struct PrefixInfo {
  uint8_t byte;
  PrefixKind kind;
  const char* text;  // segment name, or the text that lock and repeat prefixes print
  int8_t segment;    // index into kSegmentNames
};

inline constexpr PrefixInfo kPrefixes[] = {
    {0x26, PrefixSegment, "es", 0},          {0x2E, PrefixSegment, "cs", 1},
    {0x36, PrefixSegment, "ss", 2},          {0x3E, PrefixSegment, "ds", 3},
    {0x64, PrefixSegment, "fs", 4},          {0x65, PrefixSegment, "gs", 5},
    {0x66, PrefixOperandSize, nullptr, -1},  {0x67, PrefixAddressSize, nullptr, -1},
    {0xF0, PrefixLock, "lock ", -1},         {0xF2, PrefixRepne, "repne ", -1},
    {0xF3, PrefixRepe, "repe ", -1},
};

// ---- Operand widths ---------------------------------------------------------------------

enum OperandSize : int {
  OperandByte = SizeCodeByte,
  OperandWord = SizeCodeWord,
  OperandDword = SizeCodeDword,
};

// Bytes that an operand of the given kind consumes, at an operand size and address size.
constexpr int OperandWidth(uint8_t kind, int operandSize, bool addr16) {
  switch (kind) {
    case Imm:
    case SImm:
      return kSizeCodeBytes[operandSize];
    case Imm8:
    case SImm8:
    case Rel8:
      return 1;
    case Imm16:
      return 2;
    case MemOffs:
      return addr16 ? 2 : 4;
    case Rel:
      return operandSize == OperandWord ? 2 : 4;
    case FarPtr:
      return (addr16 ? 2 : 4) + 2;
    default:
      return 0;
  }
}

// The entry that a group entry stands for at a reg field.
constexpr OpcodeEntry ResolveGroup(const OpcodeEntry& entry, unsigned reg) {
  const OpcodeGroup& group = *entry.extension.group;
  if (!group.entries) return {group.names[reg], entry.hasModRM, entry.sizeKind, entry.operands};
  const OpcodeEntry& sub = group.entries[reg];
  return {sub.mnemonic, entry.hasModRM, group.keepSizeKind ? entry.sizeKind : sub.sizeKind,
          sub.operands};
}

// ---- Attributes -------------------------------------------------------------------------

enum AttrFlag : uint8_t {
  kAttrModRM = 0x01,      // a ModR/M byte follows
  kAttrUndefined = 0x02,  // empty mnemonic
  kAttrGroup = 0x04,      // resolve by reg field; special = group slot
  kAttrPrefix = 0x08,     // special = index into kPrefixes
  kAttrEscape0F = 0x10,   // two-byte map follows
  kAttrEscapeFpu = 0x20,  // x87 escape D8h-DFh
  kAttrString = 0x80,     // string instruction: size letter after the mnemonic
};

struct OpcodeAttr {
  uint8_t flags = 0;
  uint8_t special = 0;
  // Bytes consumed by the operands, one nibble per (operand size, address size):
  // bits 0-3 word/32-bit addresses, 4-7 word/16-bit, 8-11 dword/32-bit, 12-15 dword/16-bit.
  uint16_t operandBytes = 0;
};

constexpr int OperandBytesShift(int operandSize, bool addr16) {
  return ((operandSize == OperandDword ? 2 : 0) + (addr16 ? 1 : 0)) * 4;
}

constexpr bool SameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

constexpr bool IsStringMnemonic(const char* m) {
  for (const char* s : {"movs", "stos", "lods", "ins", "outs", "cmps", "scas"})
    if (SameText(m, s)) return true;
  return false;
}

constexpr int TotalOperandWidth(uint32_t operands, int operandSize, bool addr16) {
  int total = 0;
  for (; operands; operands >>= 8) total += OperandWidth(operands & 0xFF, operandSize, addr16);
  return total;
}

constexpr OpcodeAttr EntryAttr(const OpcodeEntry& e) {
  OpcodeAttr a;
  if (e.hasModRM) a.flags |= kAttrModRM;
  if (e.extension.group) {
    a.flags |= kAttrGroup;
    return a;
  }
  if (!e.mnemonic[0]) a.flags |= kAttrUndefined;
  if (IsStringMnemonic(e.mnemonic)) a.flags |= kAttrString;
  for (int size : {OperandWord, OperandDword}) {
    for (bool addr16 : {false, true}) {
      const int effective = e.sizeKind == SizeByte ? OperandByte : size;
      const int bytes = TotalOperandWidth(e.operands, effective, addr16);
      a.operandBytes |= static_cast<uint16_t>(bytes << OperandBytesShift(size, addr16));
    }
  }
  return a;
}

// Group entries of both maps, each given a slot in kGroupAttrs.
struct GroupSlots {
  const OpcodeEntry* entries[32] = {};
  int count = 0;
};

constexpr GroupSlots FindGroupSlots() {
  GroupSlots slots;
  for (int b = 0; b < 256; ++b)
    if (kOneByteMap[b].extension.group) slots.entries[slots.count++] = &kOneByteMap[b];
  for (int b = 0; b < 256; ++b)
    if (TwoByteEntry(static_cast<uint8_t>(b)).extension.group)
      slots.entries[slots.count++] = &TwoByteEntry(static_cast<uint8_t>(b));
  return slots;
}
inline constexpr GroupSlots kGroupSlots = FindGroupSlots();

constexpr uint8_t GroupSlot(const OpcodeEntry* entry) {
  for (int i = 0; i < kGroupSlots.count; ++i)
    if (kGroupSlots.entries[i] == entry) return static_cast<uint8_t>(i);
  return 0xFF;
}

struct GroupAttrTable {
  OpcodeAttr attrs[32][8] = {};
};

constexpr GroupAttrTable MakeGroupAttrs() {
  GroupAttrTable t;
  for (int i = 0; i < kGroupSlots.count; ++i)
    for (unsigned reg = 0; reg < 8; ++reg)
      t.attrs[i][reg] = EntryAttr(ResolveGroup(*kGroupSlots.entries[i], reg));
  return t;
}
inline constexpr GroupAttrTable kGroupAttrs = MakeGroupAttrs();

struct MapAttrTable {
  OpcodeAttr attrs[256];
};

constexpr MapAttrTable MakeOneByteAttrs() {
  MapAttrTable t;
  for (int b = 0; b < 256; ++b) {
    OpcodeAttr a = EntryAttr(kOneByteMap[b]);
    if (a.flags & kAttrGroup) a.special = GroupSlot(&kOneByteMap[b]);
    if (b == 0x0F) a = {kAttrEscape0F, 0, 0};
    if (b >= 0xD8 && b <= 0xDF) a = {kAttrEscapeFpu, 0, 0};
    for (uint8_t i = 0; i < std::size(kPrefixes); ++i)
      if (kPrefixes[i].byte == b) a = {kAttrPrefix, i, 0};
    t.attrs[b] = a;
  }
  return t;
}

constexpr MapAttrTable MakeTwoByteAttrs() {
  MapAttrTable t;
  for (int b = 0; b < 256; ++b) {
    const OpcodeEntry& e = TwoByteEntry(static_cast<uint8_t>(b));
    OpcodeAttr a = EntryAttr(e);
    if (a.flags & kAttrGroup) a.special = GroupSlot(&e);
    t.attrs[b] = a;
  }
  return t;
}

inline constexpr MapAttrTable kOneByteAttrs = MakeOneByteAttrs();
inline constexpr MapAttrTable kTwoByteAttrs = MakeTwoByteAttrs();

// The mnemonics of the map entries and of the group members, padded for the text path, with
// the tab that follows them (string instructions: without it, their size letter comes first).
struct MnemonicTable {
  PaddedText oneByte[256];
  PaddedText twoByte[256];
  PaddedText groups[32][8];
};

constexpr PaddedText PadMnemonic(const char* m) { return Pad(m, IsStringMnemonic(m) ? "" : "\t"); }

constexpr MnemonicTable MakeMnemonics() {
  MnemonicTable t{};
  for (int b = 0; b < 256; ++b) {
    t.oneByte[b] = PadMnemonic(kOneByteMap[b].mnemonic);
    t.twoByte[b] = PadMnemonic(TwoByteEntry(static_cast<uint8_t>(b)).mnemonic);
  }
  for (int i = 0; i < kGroupSlots.count; ++i)
    for (unsigned reg = 0; reg < 8; ++reg)
      t.groups[i][reg] = PadMnemonic(ResolveGroup(*kGroupSlots.entries[i], reg).mnemonic);
  return t;
}
inline constexpr MnemonicTable kMnemonics = MakeMnemonics();

// ---- x87 --------------------------------------------------------------------------------

constexpr bool HasText(const char* s) { return s && s[0]; }

// Name of the register form (mod 3) at an x87 entry and r/m field; null when undefined.
constexpr const char* FpuRegisterName(const FpuEntry& e, unsigned rm) {
  switch (e.regPattern) {
    case FpuStI:
    case FpuStIst:
    case FpuStStI: {
      const char* name = HasText(e.regNames.names[0]) ? e.regNames.names[0] : e.mnemonic;
      return HasText(name) ? name : nullptr;
    }
    case FpuNamed:
    case FpuNamedAx:
      return HasText(e.regNames.names[rm]) ? e.regNames.names[rm] : nullptr;
    default:
      return nullptr;
  }
}

// Defined forms, one bit per reg field (memory) or per r/m field (register forms).
struct FpuDefinedTable {
  uint8_t memory[8] = {};
  uint8_t registers[8][8] = {};
};

constexpr FpuDefinedTable MakeFpuDefined() {
  FpuDefinedTable t;
  for (int esc = 0; esc < 8; ++esc)
    for (unsigned reg = 0; reg < 8; ++reg) {
      const FpuEntry& e = kFpuMaps[esc][reg];
      if (HasText(e.mnemonic)) t.memory[esc] |= static_cast<uint8_t>(1u << reg);
      for (unsigned rm = 0; rm < 8; ++rm)
        if (FpuRegisterName(e, rm)) t.registers[esc][reg] |= static_cast<uint8_t>(1u << rm);
    }
  return t;
}
inline constexpr FpuDefinedTable kFpuDefined = MakeFpuDefined();

// ---- ModR/M lengths ---------------------------------------------------------------------

// Bytes that DecodeModRM consumes after the ModR/M byte. kModRMSibBase marks the 32-bit forms
// whose SIB byte may name base 5 with mod 0, which adds a 4-byte displacement.
inline constexpr uint8_t kModRMSibBase = 0x80;

struct ModRMLengthTable {
  uint8_t bytes[2][256] = {};  // [addr16][modrm]
};

constexpr ModRMLengthTable MakeModRMLengths() {
  ModRMLengthTable t;
  for (int addr16 = 0; addr16 < 2; ++addr16)
    for (int m = 0; m < 256; ++m) {
      const uint8_t sib0[8] = {0x00};
      const uint8_t sib5[8] = {0x05};
      ModRMOperand op;
      const auto plain = DecodeModRM(sib0, addr16, static_cast<uint8_t>(m), op) - sib0;
      const auto based = DecodeModRM(sib5, addr16, static_cast<uint8_t>(m), op) - sib5;
      t.bytes[addr16][m] = static_cast<uint8_t>(plain | (based != plain ? kModRMSibBase : 0));
    }
  return t;
}
inline constexpr ModRMLengthTable kModRMLengths = MakeModRMLengths();

// Length of the SIB and displacement bytes at p, which follow the ModR/M byte.
inline int ModRMExtraBytes(const uint8_t* p, bool addr16, uint8_t modrm) {
  const int n = kModRMLengths.bytes[addr16][modrm];
  if (n & kModRMSibBase) return (n & 0x7F) + ((p[0] & 7) == 5 ? 4 : 0);
  return n;
}

// ---- Compile-time checks of the rows ----------------------------------------------------

constexpr bool UsesModRM(uint32_t operands) {
  for (; operands; operands >>= 8) {
    switch (operands & 0xFF) {
      case Rm: case RmBare: case Rm16: case Rm8: case Reg: case Reg16: case SReg:
      case CReg: case DReg: case TReg:
        return true;
    }
  }
  return false;
}

constexpr bool WellFormedOperands(uint32_t operands) {
  while (operands && !(operands & 0xFF000000u)) operands <<= 8;
  for (; operands; operands <<= 8) {
    const uint32_t kind = operands >> 24;
    if (kind == 0 || kind == 24 || kind > FarPtr) return false;
  }
  return true;
}

constexpr bool CheckEntry(const OpcodeEntry& e, bool aamAad) {
  if (!WellFormedOperands(e.operands)) return false;
  const bool wantsModRM = UsesModRM(e.operands) || e.extension.group || aamAad;
  if (e.mnemonic[0] || e.extension.group) {
    if ((e.hasModRM != 0) != wantsModRM) return false;
  }
  if ((e.sizeKind == SizeAltName) != (e.extension.altName != nullptr)) return false;
  // OpcodeAttr keeps the operand bytes in nibbles.
  if (TotalOperandWidth(e.operands, OperandDword, false) > 15) return false;
  // Rel has no byte form; its width rule knows only word and dword.
  for (uint32_t o = e.operands; o; o >>= 8)
    if ((o & 0xFF) == Rel && e.sizeKind == SizeByte) return false;
  return true;
}

constexpr bool CheckTables() {
  int altNames = 0;
  for (int b = 0; b < 256; ++b) {
    if (!CheckEntry(kOneByteMap[b], b == 0xD4 || b == 0xD5)) return false;
    if (!CheckEntry(TwoByteEntry(static_cast<uint8_t>(b)), false)) return false;
    if (kOneByteMap[b].sizeKind == SizeAltName) ++altNames;
  }
  for (const OpcodeEntry* g : {kGroup3Entries, kGroup4Entries, kGroup5Entries})
    for (int reg = 0; reg < 8; ++reg)
      if (!WellFormedOperands(g[reg].operands)) return false;
  return altNames == 3 && kGroupSlots.count <= 32;
}
static_assert(CheckTables(), "opcode table rows are inconsistent");
static_assert(kGroupSlots.count == 17);

}  // namespace x86dasm
