// Opcode tables: constant data that drives the instruction decoder.
//
// One row per opcode, in map order. Columns: mnemonic ("" = undefined), has ModR/M, size kind,
// operand kinds in order, extension (group table or alternate mnemonic). The IA-32 integer
// instructions up to cpuid, cmpxchg, xadd, bswap and invlpg, and the x87 instructions behind
// D8h-DFh; everything else (MMX, SSE, cmov, ...) is undefined.
#pragma once

#include <cstdint>

namespace x86dasm {

// Size kinds of an opcode entry.
enum SizeKind : int16_t {
  SizeByte,     // works on bytes
  SizeOperand,  // operand-size attribute, word or dword
  SizeAltName,  // as SizeOperand; mnemonic for word, alternate text for dword
};

// Operand kinds; the codes are packed into OpcodeEntry::operands.
enum OperandKind : uint8_t {
  Rm = 1,   // r/m operand at the operand size
  RmBare,   // as Rm; a bare absolute address without segment override has no size keyword
  Rm16,     // r/m operand at word size
  Rm8,      // r/m operand at byte size
  Reg,      // general register of the reg field, at the operand size
  Reg16,    // word register of the reg field
  OpReg,    // general register of opcode bits 0-2, at the operand size
  SReg,     // segment register of the reg field
  OpSReg,   // segment register of opcode bits 3-5
  Acc,      // al, ax or eax
  XlatMem,  // [bx] or [ebx], with segment override
  RegCl,    // cl
  RegDx,    // dx
  SrcStr,   // [si] or [esi], with segment override
  DstStr,   // es:[di] or es:[edi]
  CReg,     // control register of the reg field
  DReg,     // debug register of the reg field
  TReg,     // test register of the reg field
  Imm,      // immediate of the operand size, unsigned, labelled
  SImm,     // immediate of the operand size, signed
  Imm8,     // 8-bit immediate, unsigned
  SImm8,    // 8-bit immediate, signed
  Imm16,    // 16-bit immediate, unsigned
  MemOffs = 25,  // moffs of mov to or from the accumulator (2 or 4 bytes by address size)
  Rel8,     // 8-bit branch displacement
  Rel,      // branch displacement of the operand size (2 or 4 bytes)
  One,      // the constant 1
  Three,    // the constant 3
  FarPtr,   // offset (2 or 4 bytes by address size), then 16-bit selector
};

// Size codes: immediates of the operand size (0-2) and x87 memory forms (1-6, 8 = none).
enum SizeCode : uint32_t {
  SizeCodeByte, SizeCodeWord, SizeCodeDword, SizeCodeQword,
  SizeCodeSingle, SizeCodeDouble, SizeCodeExtended, SizeCodeNone = 8,
};
inline constexpr uint8_t kSizeCodeBytes[] = {1, 2, 4, 8, 4, 8, 10};
inline constexpr const char* kSizeCodeSuffix[] = {"", "s", "l", "q", "s", "l", "t", "", ""};

// Packs operand kinds, first operand in the most significant non-zero byte.
template <class... Kinds>
constexpr uint32_t Ops(Kinds... kinds) {
  static_assert(sizeof...(kinds) <= 4);
  uint32_t packed = 0;
  ((packed = packed << 8 | static_cast<uint8_t>(kinds)), ...);
  return packed;
}

struct OpcodeEntry;

// Group of opcodes told apart by the ModR/M reg field: either eight mnemonics that replace the
// entry's (groups 1, 2, 6, 7, 8) or eight full entries (groups 3, 4, 5).
struct OpcodeGroup {
  const char* names[8];
  const OpcodeEntry* entries = nullptr;
  bool keepSizeKind = false;  // group 3: the size kind stays that of the map entry
};

struct OpcodeExtension {
  const OpcodeGroup* group = nullptr;
  const char* altName = nullptr;  // SizeAltName: mnemonic for dword operand size
};

struct OpcodeEntry {
  const char* mnemonic;
  uint16_t hasModRM;
  int16_t sizeKind;
  uint32_t operands;
  OpcodeExtension extension = {};
};

constexpr OpcodeExtension Group(const OpcodeGroup& group) { return {&group, nullptr}; }
constexpr OpcodeExtension Alt(const char* name) { return {nullptr, name}; }

// Undefined entry; also stands in the prefix and escape cells, which the decoder handles before
// reading the map, and serves the absent rows of the two-byte map.
inline constexpr OpcodeEntry kUndefined = {"", 0, SizeOperand, 0};

// ---- Groups -----------------------------------------------------------------------------

inline constexpr OpcodeGroup kGroup1 = {{"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"}};
inline constexpr OpcodeGroup kGroup2 = {{"rol", "ror", "rcl", "rcr", "shl", "shr", "shl", "sar"}};

inline constexpr OpcodeEntry kGroup3Entries[8] = {
/* /0 */ {"test",    1, SizeOperand, Ops(Rm, Imm)},
/* /1 */ {"test",    1, SizeOperand, Ops(Rm, Imm)},
/* /2 */ {"not",     1, SizeOperand, Ops(Rm)},
/* /3 */ {"neg",     1, SizeOperand, Ops(Rm)},
/* /4 */ {"mul",     1, SizeOperand, Ops(Acc, Rm)},
/* /5 */ {"imul",    1, SizeOperand, Ops(Acc, Rm)},
/* /6 */ {"div",     1, SizeOperand, Ops(Acc, Rm)},
/* /7 */ {"idiv",    1, SizeOperand, Ops(Acc, Rm)},
};
inline constexpr OpcodeGroup kGroup3 = {{}, kGroup3Entries, true};

inline constexpr OpcodeEntry kGroup4Entries[8] = {
/* /0 */ {"inc",     1, SizeByte,    Ops(Rm)},
/* /1 */ {"dec",     1, SizeByte,    Ops(Rm)},
/* /2 */ kUndefined,
/* /3 */ kUndefined,
/* /4 */ kUndefined,
/* /5 */ kUndefined,
/* /6 */ kUndefined,
/* /7 */ kUndefined,
};
inline constexpr OpcodeGroup kGroup4 = {{}, kGroup4Entries};

inline constexpr OpcodeEntry kGroup5Entries[8] = {
/* /0 */ {"inc",     1, SizeOperand, Ops(Rm)},
/* /1 */ {"dec",     1, SizeOperand, Ops(Rm)},
/* /2 */ {"call",    1, SizeOperand, Ops(RmBare)},
/* /3 */ {"call",    1, SizeOperand, Ops(RmBare)},
/* /4 */ {"jmp",     1, SizeOperand, Ops(RmBare)},
/* /5 */ {"jmp",     1, SizeOperand, Ops(RmBare)},
/* /6 */ {"push",    1, SizeOperand, Ops(Rm)},
/* /7 */ kUndefined,
};
inline constexpr OpcodeGroup kGroup5 = {{}, kGroup5Entries};

inline constexpr OpcodeGroup kGroup6 = {{"sldt", "str", "lldt", "ltr", "verr", "verw", "", ""}};
inline constexpr OpcodeGroup kGroup7 = {{"sgdt", "sidt", "lgdt", "lidt", "smsw", "", "lmsw", "invlpg"}};
inline constexpr OpcodeGroup kGroup8 = {{"", "", "", "", "bt", "bts", "btr", "btc"}};

// ---- One-byte map -----------------------------------------------------------------------

inline constexpr OpcodeEntry kOneByteMap[256] = {
//        mnemonic    modrm size         operands                extension
/* 00 */ {"add",      1, SizeByte,    Ops(Rm, Reg)},
/* 01 */ {"add",      1, SizeOperand, Ops(Rm, Reg)},
/* 02 */ {"add",      1, SizeByte,    Ops(Reg, Rm)},
/* 03 */ {"add",      1, SizeOperand, Ops(Reg, Rm)},
/* 04 */ {"add",      0, SizeByte,    Ops(Acc, SImm)},
/* 05 */ {"add",      0, SizeOperand, Ops(Acc, SImm)},
/* 06 */ {"push",     0, SizeOperand, Ops(OpSReg)},
/* 07 */ {"pop",      0, SizeOperand, Ops(OpSReg)},
/* 08 */ {"or",       1, SizeByte,    Ops(Rm, Reg)},
/* 09 */ {"or",       1, SizeOperand, Ops(Rm, Reg)},
/* 0A */ {"or",       1, SizeByte,    Ops(Reg, Rm)},
/* 0B */ {"or",       1, SizeOperand, Ops(Reg, Rm)},
/* 0C */ {"or",       0, SizeByte,    Ops(Acc, Imm)},
/* 0D */ {"or",       0, SizeOperand, Ops(Acc, Imm)},
/* 0E */ {"push",     0, SizeOperand, Ops(OpSReg)},
/* 0F */ kUndefined,  // two-byte escape
/* 10 */ {"adc",      1, SizeByte,    Ops(Rm, Reg)},
/* 11 */ {"adc",      1, SizeOperand, Ops(Rm, Reg)},
/* 12 */ {"adc",      1, SizeByte,    Ops(Reg, Rm)},
/* 13 */ {"adc",      1, SizeOperand, Ops(Reg, Rm)},
/* 14 */ {"adc",      0, SizeByte,    Ops(Acc, SImm)},
/* 15 */ {"adc",      0, SizeOperand, Ops(Acc, SImm)},
/* 16 */ {"push",     0, SizeOperand, Ops(OpSReg)},
/* 17 */ {"pop",      0, SizeOperand, Ops(OpSReg)},
/* 18 */ {"sbb",      1, SizeByte,    Ops(Rm, Reg)},
/* 19 */ {"sbb",      1, SizeOperand, Ops(Rm, Reg)},
/* 1A */ {"sbb",      1, SizeByte,    Ops(Reg, Rm)},
/* 1B */ {"sbb",      1, SizeOperand, Ops(Reg, Rm)},
/* 1C */ {"sbb",      0, SizeByte,    Ops(Acc, SImm)},
/* 1D */ {"sbb",      0, SizeOperand, Ops(Acc, SImm)},
/* 1E */ {"push",     0, SizeOperand, Ops(OpSReg)},
/* 1F */ {"pop",      0, SizeOperand, Ops(OpSReg)},
/* 20 */ {"and",      1, SizeByte,    Ops(Rm, Reg)},
/* 21 */ {"and",      1, SizeOperand, Ops(Rm, Reg)},
/* 22 */ {"and",      1, SizeByte,    Ops(Reg, Rm)},
/* 23 */ {"and",      1, SizeOperand, Ops(Reg, Rm)},
/* 24 */ {"and",      0, SizeByte,    Ops(Acc, Imm)},
/* 25 */ {"and",      0, SizeOperand, Ops(Acc, Imm)},
/* 26 */ kUndefined,  // prefix es
/* 27 */ {"daa",      0, SizeOperand, 0},
/* 28 */ {"sub",      1, SizeByte,    Ops(Rm, Reg)},
/* 29 */ {"sub",      1, SizeOperand, Ops(Rm, Reg)},
/* 2A */ {"sub",      1, SizeByte,    Ops(Reg, Rm)},
/* 2B */ {"sub",      1, SizeOperand, Ops(Reg, Rm)},
/* 2C */ {"sub",      0, SizeByte,    Ops(Acc, SImm)},
/* 2D */ {"sub",      0, SizeOperand, Ops(Acc, SImm)},
/* 2E */ kUndefined,  // prefix cs
/* 2F */ {"das",      0, SizeOperand, 0},
/* 30 */ {"xor",      1, SizeByte,    Ops(Rm, Reg)},
/* 31 */ {"xor",      1, SizeOperand, Ops(Rm, Reg)},
/* 32 */ {"xor",      1, SizeByte,    Ops(Reg, Rm)},
/* 33 */ {"xor",      1, SizeOperand, Ops(Reg, Rm)},
/* 34 */ {"xor",      0, SizeByte,    Ops(Acc, Imm)},
/* 35 */ {"xor",      0, SizeOperand, Ops(Acc, Imm)},
/* 36 */ kUndefined,  // prefix ss
/* 37 */ {"aaa",      0, SizeOperand, 0},
/* 38 */ {"cmp",      1, SizeByte,    Ops(Rm, Reg)},
/* 39 */ {"cmp",      1, SizeOperand, Ops(Rm, Reg)},
/* 3A */ {"cmp",      1, SizeByte,    Ops(Reg, Rm)},
/* 3B */ {"cmp",      1, SizeOperand, Ops(Reg, Rm)},
/* 3C */ {"cmp",      0, SizeByte,    Ops(Acc, SImm)},
/* 3D */ {"cmp",      0, SizeOperand, Ops(Acc, SImm)},
/* 3E */ kUndefined,  // prefix ds
/* 3F */ {"aas",      0, SizeOperand, 0},
/* 40 */ {"inc",      0, SizeOperand, Ops(OpReg)},
/* 41 */ {"inc",      0, SizeOperand, Ops(OpReg)},
/* 42 */ {"inc",      0, SizeOperand, Ops(OpReg)},
/* 43 */ {"inc",      0, SizeOperand, Ops(OpReg)},
/* 44 */ {"inc",      0, SizeOperand, Ops(OpReg)},
/* 45 */ {"inc",      0, SizeOperand, Ops(OpReg)},
/* 46 */ {"inc",      0, SizeOperand, Ops(OpReg)},
/* 47 */ {"inc",      0, SizeOperand, Ops(OpReg)},
/* 48 */ {"dec",      0, SizeOperand, Ops(OpReg)},
/* 49 */ {"dec",      0, SizeOperand, Ops(OpReg)},
/* 4A */ {"dec",      0, SizeOperand, Ops(OpReg)},
/* 4B */ {"dec",      0, SizeOperand, Ops(OpReg)},
/* 4C */ {"dec",      0, SizeOperand, Ops(OpReg)},
/* 4D */ {"dec",      0, SizeOperand, Ops(OpReg)},
/* 4E */ {"dec",      0, SizeOperand, Ops(OpReg)},
/* 4F */ {"dec",      0, SizeOperand, Ops(OpReg)},
/* 50 */ {"push",     0, SizeOperand, Ops(OpReg)},
/* 51 */ {"push",     0, SizeOperand, Ops(OpReg)},
/* 52 */ {"push",     0, SizeOperand, Ops(OpReg)},
/* 53 */ {"push",     0, SizeOperand, Ops(OpReg)},
/* 54 */ {"push",     0, SizeOperand, Ops(OpReg)},
/* 55 */ {"push",     0, SizeOperand, Ops(OpReg)},
/* 56 */ {"push",     0, SizeOperand, Ops(OpReg)},
/* 57 */ {"push",     0, SizeOperand, Ops(OpReg)},
/* 58 */ {"pop",      0, SizeOperand, Ops(OpReg)},
/* 59 */ {"pop",      0, SizeOperand, Ops(OpReg)},
/* 5A */ {"pop",      0, SizeOperand, Ops(OpReg)},
/* 5B */ {"pop",      0, SizeOperand, Ops(OpReg)},
/* 5C */ {"pop",      0, SizeOperand, Ops(OpReg)},
/* 5D */ {"pop",      0, SizeOperand, Ops(OpReg)},
/* 5E */ {"pop",      0, SizeOperand, Ops(OpReg)},
/* 5F */ {"pop",      0, SizeOperand, Ops(OpReg)},
/* 60 */ {"pusha",    0, SizeOperand, 0},
/* 61 */ {"popa",     0, SizeOperand, 0},
/* 62 */ {"bound",    1, SizeOperand, Ops(Reg, Rm)},
/* 63 */ {"arpl",     1, SizeOperand, Ops(Reg16, Rm16)},
/* 64 */ kUndefined,  // prefix fs
/* 65 */ kUndefined,  // prefix gs
/* 66 */ kUndefined,  // prefix operand size
/* 67 */ kUndefined,  // prefix address size
/* 68 */ {"push",     0, SizeOperand, Ops(Imm)},
/* 69 */ {"imul",     1, SizeOperand, Ops(Reg, Rm, Imm)},
/* 6A */ {"push",     0, SizeOperand, Ops(Imm8)},
/* 6B */ {"imul",     1, SizeOperand, Ops(Reg, Rm, SImm8)},
/* 6C */ {"ins",      0, SizeByte,    Ops(DstStr, RegDx)},
/* 6D */ {"ins",      0, SizeOperand, Ops(DstStr, RegDx)},
/* 6E */ {"outs",     0, SizeByte,    Ops(RegDx, SrcStr)},
/* 6F */ {"outs",     0, SizeOperand, Ops(RegDx, SrcStr)},
/* 70 */ {"jo",       0, SizeOperand, Ops(Rel8)},
/* 71 */ {"jno",      0, SizeOperand, Ops(Rel8)},
/* 72 */ {"jb",       0, SizeOperand, Ops(Rel8)},
/* 73 */ {"jnb",      0, SizeOperand, Ops(Rel8)},
/* 74 */ {"jz",       0, SizeOperand, Ops(Rel8)},
/* 75 */ {"jnz",      0, SizeOperand, Ops(Rel8)},
/* 76 */ {"jbe",      0, SizeOperand, Ops(Rel8)},
/* 77 */ {"jnbe",     0, SizeOperand, Ops(Rel8)},
/* 78 */ {"js",       0, SizeOperand, Ops(Rel8)},
/* 79 */ {"jns",      0, SizeOperand, Ops(Rel8)},
/* 7A */ {"jp",       0, SizeOperand, Ops(Rel8)},
/* 7B */ {"jnp",      0, SizeOperand, Ops(Rel8)},
/* 7C */ {"jl",       0, SizeOperand, Ops(Rel8)},
/* 7D */ {"jnl",      0, SizeOperand, Ops(Rel8)},
/* 7E */ {"jle",      0, SizeOperand, Ops(Rel8)},
/* 7F */ {"jnle",     0, SizeOperand, Ops(Rel8)},
/* 80 */ {"",         1, SizeByte,    Ops(Rm, Imm),           Group(kGroup1)},
/* 81 */ {"",         1, SizeOperand, Ops(Rm, Imm),           Group(kGroup1)},
/* 82 */ {"",         1, SizeByte,    Ops(Rm, SImm),          Group(kGroup1)},
/* 83 */ {"",         1, SizeOperand, Ops(Rm, SImm8),         Group(kGroup1)},
/* 84 */ {"test",     1, SizeByte,    Ops(Rm, Reg)},
/* 85 */ {"test",     1, SizeOperand, Ops(Rm, Reg)},
/* 86 */ {"xchg",     1, SizeByte,    Ops(Rm, Reg)},
/* 87 */ {"xchg",     1, SizeOperand, Ops(Rm, Reg)},
/* 88 */ {"mov",      1, SizeByte,    Ops(Rm, Reg)},
/* 89 */ {"mov",      1, SizeOperand, Ops(Rm, Reg)},
/* 8A */ {"mov",      1, SizeByte,    Ops(Reg, Rm)},
/* 8B */ {"mov",      1, SizeOperand, Ops(Reg, Rm)},
/* 8C */ {"mov",      1, SizeOperand, Ops(Rm16, SReg)},
/* 8D */ {"lea",      1, SizeOperand, Ops(Reg, Rm)},
/* 8E */ {"mov",      1, SizeOperand, Ops(SReg, Rm16)},
/* 8F */ {"pop",      1, SizeOperand, Ops(Rm)},
/* 90 */ {"nop",      0, SizeOperand, 0},
/* 91 */ {"xchg",     0, SizeOperand, Ops(OpReg, Acc)},
/* 92 */ {"xchg",     0, SizeOperand, Ops(OpReg, Acc)},
/* 93 */ {"xchg",     0, SizeOperand, Ops(OpReg, Acc)},
/* 94 */ {"xchg",     0, SizeOperand, Ops(OpReg, Acc)},
/* 95 */ {"xchg",     0, SizeOperand, Ops(OpReg, Acc)},
/* 96 */ {"xchg",     0, SizeOperand, Ops(OpReg, Acc)},
/* 97 */ {"xchg",     0, SizeOperand, Ops(OpReg, Acc)},
/* 98 */ {"cbw",      0, SizeAltName, 0,                      Alt("cwde")},
/* 99 */ {"cwd",      0, SizeAltName, 0,                      Alt("cdq")},
/* 9A */ {"call",     0, SizeOperand, Ops(FarPtr)},
/* 9B */ {"wait",     0, SizeOperand, 0},
/* 9C */ {"pushf",    0, SizeOperand, 0},
/* 9D */ {"popf",     0, SizeOperand, 0},
/* 9E */ {"sahf",     0, SizeOperand, 0},
/* 9F */ {"lahf",     0, SizeOperand, 0},
/* A0 */ {"mov",      0, SizeByte,    Ops(Acc, MemOffs)},
/* A1 */ {"mov",      0, SizeOperand, Ops(Acc, MemOffs)},
/* A2 */ {"mov",      0, SizeByte,    Ops(MemOffs, Acc)},
/* A3 */ {"mov",      0, SizeOperand, Ops(MemOffs, Acc)},
/* A4 */ {"movs",     0, SizeByte,    Ops(DstStr, SrcStr)},
/* A5 */ {"movs",     0, SizeOperand, Ops(DstStr, SrcStr)},
/* A6 */ {"cmps",     0, SizeByte,    Ops(DstStr, SrcStr)},
/* A7 */ {"cmps",     0, SizeOperand, Ops(DstStr, SrcStr)},
/* A8 */ {"test",     0, SizeByte,    Ops(Acc, Imm)},
/* A9 */ {"test",     0, SizeOperand, Ops(Acc, Imm)},
/* AA */ {"stos",     0, SizeByte,    Ops(DstStr)},
/* AB */ {"stos",     0, SizeOperand, Ops(DstStr)},
/* AC */ {"lods",     0, SizeByte,    Ops(SrcStr)},
/* AD */ {"lods",     0, SizeOperand, Ops(SrcStr)},
/* AE */ {"scas",     0, SizeByte,    Ops(DstStr)},
/* AF */ {"scas",     0, SizeOperand, Ops(DstStr)},
/* B0 */ {"mov",      0, SizeByte,    Ops(OpReg, Imm)},
/* B1 */ {"mov",      0, SizeByte,    Ops(OpReg, Imm)},
/* B2 */ {"mov",      0, SizeByte,    Ops(OpReg, Imm)},
/* B3 */ {"mov",      0, SizeByte,    Ops(OpReg, Imm)},
/* B4 */ {"mov",      0, SizeByte,    Ops(OpReg, Imm)},
/* B5 */ {"mov",      0, SizeByte,    Ops(OpReg, Imm)},
/* B6 */ {"mov",      0, SizeByte,    Ops(OpReg, Imm)},
/* B7 */ {"mov",      0, SizeByte,    Ops(OpReg, Imm)},
/* B8 */ {"mov",      0, SizeOperand, Ops(OpReg, Imm)},
/* B9 */ {"mov",      0, SizeOperand, Ops(OpReg, Imm)},
/* BA */ {"mov",      0, SizeOperand, Ops(OpReg, Imm)},
/* BB */ {"mov",      0, SizeOperand, Ops(OpReg, Imm)},
/* BC */ {"mov",      0, SizeOperand, Ops(OpReg, Imm)},
/* BD */ {"mov",      0, SizeOperand, Ops(OpReg, Imm)},
/* BE */ {"mov",      0, SizeOperand, Ops(OpReg, Imm)},
/* BF */ {"mov",      0, SizeOperand, Ops(OpReg, Imm)},
/* C0 */ {"",         1, SizeByte,    Ops(Rm, Imm8),          Group(kGroup2)},
/* C1 */ {"",         1, SizeOperand, Ops(Rm, Imm8),          Group(kGroup2)},
/* C2 */ {"ret",      0, SizeOperand, Ops(Imm16)},
/* C3 */ {"ret",      0, SizeOperand, 0},
/* C4 */ {"les",      1, SizeOperand, Ops(Reg, Rm)},
/* C5 */ {"lds",      1, SizeOperand, Ops(Reg, Rm)},
/* C6 */ {"mov",      1, SizeByte,    Ops(Rm, Imm)},
/* C7 */ {"mov",      1, SizeOperand, Ops(Rm, Imm)},
/* C8 */ {"enter",    0, SizeOperand, Ops(Imm16, Imm8)},
/* C9 */ {"leave",    0, SizeOperand, 0},
/* CA */ {"retf",     0, SizeOperand, Ops(Imm16)},
/* CB */ {"retf",     0, SizeOperand, 0},
/* CC */ {"int",      0, SizeOperand, Ops(Three)},
/* CD */ {"int",      0, SizeOperand, Ops(Imm8)},
/* CE */ {"into",     0, SizeOperand, 0},
/* CF */ {"iret",     0, SizeOperand, 0},
/* D0 */ {"",         1, SizeByte,    Ops(Rm, One),           Group(kGroup2)},
/* D1 */ {"",         1, SizeOperand, Ops(Rm, One),           Group(kGroup2)},
/* D2 */ {"",         1, SizeByte,    Ops(Rm, RegCl),         Group(kGroup2)},
/* D3 */ {"",         1, SizeOperand, Ops(Rm, RegCl),         Group(kGroup2)},
/* D4 */ {"aam",      1, SizeOperand, 0},  // base byte read as ModR/M
/* D5 */ {"aad",      1, SizeOperand, 0},  // base byte read as ModR/M
/* D6 */ kUndefined,
/* D7 */ {"xlat",     0, SizeByte,    Ops(XlatMem)},
/* D8 */ kUndefined,  // x87 escape
/* D9 */ kUndefined,  // x87 escape
/* DA */ kUndefined,  // x87 escape
/* DB */ kUndefined,  // x87 escape
/* DC */ kUndefined,  // x87 escape
/* DD */ kUndefined,  // x87 escape
/* DE */ kUndefined,  // x87 escape
/* DF */ kUndefined,  // x87 escape
/* E0 */ {"loopne",   0, SizeOperand, Ops(Rel8)},
/* E1 */ {"loope",    0, SizeOperand, Ops(Rel8)},
/* E2 */ {"loop",     0, SizeOperand, Ops(Rel8)},
/* E3 */ {"jcxz",     0, SizeAltName, Ops(Rel8),              Alt("jecxz")},
/* E4 */ {"in",       0, SizeByte,    Ops(Acc, Imm8)},
/* E5 */ {"in",       0, SizeOperand, Ops(Acc, Imm8)},
/* E6 */ {"out",      0, SizeByte,    Ops(Imm8, Acc)},
/* E7 */ {"out",      0, SizeOperand, Ops(Imm8, Acc)},
/* E8 */ {"call",     0, SizeOperand, Ops(Rel)},
/* E9 */ {"jmp",      0, SizeOperand, Ops(Rel)},
/* EA */ {"jmp",      0, SizeOperand, Ops(FarPtr)},
/* EB */ {"jmp",      0, SizeOperand, Ops(Rel8)},
/* EC */ {"in",       0, SizeByte,    Ops(Acc, RegDx)},
/* ED */ {"in",       0, SizeOperand, Ops(Acc, RegDx)},
/* EE */ {"out",      0, SizeByte,    Ops(RegDx, Acc)},
/* EF */ {"out",      0, SizeOperand, Ops(RegDx, Acc)},
/* F0 */ kUndefined,  // prefix lock
/* F1 */ kUndefined,
/* F2 */ kUndefined,  // prefix repne
/* F3 */ kUndefined,  // prefix repe
/* F4 */ {"hlt",      0, SizeOperand, 0},
/* F5 */ {"cmc",      0, SizeOperand, 0},
/* F6 */ {"",         1, SizeByte,    0,                      Group(kGroup3)},
/* F7 */ {"",         1, SizeOperand, 0,                      Group(kGroup3)},
/* F8 */ {"clc",      0, SizeOperand, 0},
/* F9 */ {"stc",      0, SizeOperand, 0},
/* FA */ {"cli",      0, SizeOperand, 0},
/* FB */ {"sti",      0, SizeOperand, 0},
/* FC */ {"cld",      0, SizeOperand, 0},
/* FD */ {"std",      0, SizeOperand, 0},
/* FE */ {"",         1, SizeOperand, 0,                      Group(kGroup4)},
/* FF */ {"",         1, SizeOperand, 0,                      Group(kGroup5)},
};

// ---- Two-byte map (the byte after 0Fh), rows by high nibble -------------------------------

inline constexpr OpcodeEntry kTwoByteRow0[16] = {
/* 0F 00 */ {"",      1, SizeOperand, Ops(Rm16),              Group(kGroup6)},
/* 0F 01 */ {"",      1, SizeOperand, Ops(Rm16),              Group(kGroup7)},
/* 0F 02 */ {"lar",   1, SizeOperand, Ops(Reg, Rm)},
/* 0F 03 */ {"lsl",   1, SizeOperand, Ops(Reg, Rm)},
/* 0F 04 */ kUndefined,
/* 0F 05 */ kUndefined,
/* 0F 06 */ {"clts",  0, SizeOperand, 0},
/* 0F 07 */ kUndefined,
/* 0F 08 */ {"invd",  0, SizeOperand, 0},
/* 0F 09 */ {"wbinvd", 0, SizeOperand, 0},
/* 0F 0A */ kUndefined,
/* 0F 0B */ kUndefined,
/* 0F 0C */ kUndefined,
/* 0F 0D */ kUndefined,
/* 0F 0E */ kUndefined,
/* 0F 0F */ kUndefined,
};

inline constexpr OpcodeEntry kTwoByteRow2[16] = {
/* 0F 20 */ {"mov",   1, SizeOperand, Ops(Rm, CReg)},
/* 0F 21 */ {"mov",   1, SizeOperand, Ops(Rm, DReg)},
/* 0F 22 */ {"mov",   1, SizeOperand, Ops(CReg, Rm)},
/* 0F 23 */ {"mov",   1, SizeOperand, Ops(DReg, Rm)},
/* 0F 24 */ {"mov",   1, SizeOperand, Ops(Rm, TReg)},
/* 0F 25 */ kUndefined,
/* 0F 26 */ {"mov",   1, SizeOperand, Ops(TReg, Rm)},
/* 0F 27 */ kUndefined,
/* 0F 28 */ kUndefined,
/* 0F 29 */ kUndefined,
/* 0F 2A */ kUndefined,
/* 0F 2B */ kUndefined,
/* 0F 2C */ kUndefined,
/* 0F 2D */ kUndefined,
/* 0F 2E */ kUndefined,
/* 0F 2F */ kUndefined,
};

inline constexpr OpcodeEntry kTwoByteRow8[16] = {
/* 0F 80 */ {"jo",    0, SizeOperand, Ops(Rel)},
/* 0F 81 */ {"jno",   0, SizeOperand, Ops(Rel)},
/* 0F 82 */ {"jb",    0, SizeOperand, Ops(Rel)},
/* 0F 83 */ {"jnb",   0, SizeOperand, Ops(Rel)},
/* 0F 84 */ {"jz",    0, SizeOperand, Ops(Rel)},
/* 0F 85 */ {"jnz",   0, SizeOperand, Ops(Rel)},
/* 0F 86 */ {"jbe",   0, SizeOperand, Ops(Rel)},
/* 0F 87 */ {"jnbe",  0, SizeOperand, Ops(Rel)},
/* 0F 88 */ {"js",    0, SizeOperand, Ops(Rel)},
/* 0F 89 */ {"jns",   0, SizeOperand, Ops(Rel)},
/* 0F 8A */ {"jp",    0, SizeOperand, Ops(Rel)},
/* 0F 8B */ {"jnp",   0, SizeOperand, Ops(Rel)},
/* 0F 8C */ {"jl",    0, SizeOperand, Ops(Rel)},
/* 0F 8D */ {"jnl",   0, SizeOperand, Ops(Rel)},
/* 0F 8E */ {"jle",   0, SizeOperand, Ops(Rel)},
/* 0F 8F */ {"jnle",  0, SizeOperand, Ops(Rel)},
};

inline constexpr OpcodeEntry kTwoByteRow9[16] = {
/* 0F 90 */ {"seto",   1, SizeOperand, Ops(Rm8)},
/* 0F 91 */ {"setno",  1, SizeOperand, Ops(Rm8)},
/* 0F 92 */ {"setb",   1, SizeOperand, Ops(Rm8)},
/* 0F 93 */ {"setnb",  1, SizeOperand, Ops(Rm8)},
/* 0F 94 */ {"setz",   1, SizeOperand, Ops(Rm8)},
/* 0F 95 */ {"setnz",  1, SizeOperand, Ops(Rm8)},
/* 0F 96 */ {"setbe",  1, SizeOperand, Ops(Rm8)},
/* 0F 97 */ {"setnbe", 1, SizeOperand, Ops(Rm8)},
/* 0F 98 */ {"sets",   1, SizeOperand, Ops(Rm8)},
/* 0F 99 */ {"setns",  1, SizeOperand, Ops(Rm8)},
/* 0F 9A */ {"setp",   1, SizeOperand, Ops(Rm8)},
/* 0F 9B */ {"setnp",  1, SizeOperand, Ops(Rm8)},
/* 0F 9C */ {"setl",   1, SizeOperand, Ops(Rm8)},
/* 0F 9D */ {"setnl",  1, SizeOperand, Ops(Rm8)},
/* 0F 9E */ {"setle",  1, SizeOperand, Ops(Rm8)},
/* 0F 9F */ {"setnle", 1, SizeOperand, Ops(Rm8)},
};

inline constexpr OpcodeEntry kTwoByteRowA[16] = {
/* 0F A0 */ {"push",  0, SizeOperand, Ops(OpSReg)},
/* 0F A1 */ {"pop",   0, SizeOperand, Ops(OpSReg)},
/* 0F A2 */ {"cpuid", 0, SizeOperand, 0},
/* 0F A3 */ {"bt",    1, SizeOperand, Ops(Reg, Rm)},
/* 0F A4 */ {"shld",  1, SizeOperand, Ops(Reg, Rm, Imm8)},
/* 0F A5 */ {"shld",  1, SizeOperand, Ops(Reg, Rm, RegCl)},
/* 0F A6 */ kUndefined,
/* 0F A7 */ kUndefined,
/* 0F A8 */ {"push",  0, SizeOperand, Ops(OpSReg)},
/* 0F A9 */ {"pop",   0, SizeOperand, Ops(OpSReg)},
/* 0F AA */ kUndefined,
/* 0F AB */ {"bts",   1, SizeOperand, Ops(Reg, Rm)},
/* 0F AC */ {"shrd",  1, SizeOperand, Ops(Reg, Rm, Imm8)},
/* 0F AD */ {"shrd",  1, SizeOperand, Ops(Reg, Rm, RegCl)},
/* 0F AE */ kUndefined,
/* 0F AF */ {"imul",  1, SizeOperand, Ops(Reg, Rm)},
};

inline constexpr OpcodeEntry kTwoByteRowB[16] = {
/* 0F B0 */ {"cmpxchg", 1, SizeByte,    Ops(Reg, Rm)},
/* 0F B1 */ {"cmpxchg", 1, SizeOperand, Ops(Reg, Rm)},
/* 0F B2 */ {"lss",     1, SizeOperand, Ops(Reg, Rm)},
/* 0F B3 */ {"btr",     1, SizeOperand, Ops(Rm, Reg)},
/* 0F B4 */ {"lfs",     1, SizeOperand, Ops(Reg, Rm)},
/* 0F B5 */ {"lgs",     1, SizeOperand, Ops(Reg, Rm)},
/* 0F B6 */ {"movzb",   1, SizeOperand, Ops(Reg, Rm8)},
/* 0F B7 */ {"movzw",   1, SizeOperand, Ops(Reg, Rm16)},
/* 0F B8 */ kUndefined,
/* 0F B9 */ kUndefined,
/* 0F BA */ {"",        1, SizeOperand, Ops(Rm, Imm8),        Group(kGroup8)},
/* 0F BB */ {"btc",     1, SizeOperand, Ops(Rm, Reg)},
/* 0F BC */ {"bsf",     1, SizeOperand, Ops(Reg, Rm)},
/* 0F BD */ {"bsr",     1, SizeOperand, Ops(Reg, Rm)},
/* 0F BE */ {"movsb",   1, SizeOperand, Ops(Reg, Rm8)},
/* 0F BF */ {"movsw",   1, SizeOperand, Ops(Reg, Rm16)},
};

inline constexpr OpcodeEntry kTwoByteRowC[16] = {
/* 0F C0 */ {"xadd",  1, SizeByte,    Ops(Rm, Reg)},
/* 0F C1 */ {"xadd",  1, SizeOperand, Ops(Rm, Reg)},
/* 0F C2 */ kUndefined,
/* 0F C3 */ kUndefined,
/* 0F C4 */ kUndefined,
/* 0F C5 */ kUndefined,
/* 0F C6 */ kUndefined,
/* 0F C7 */ kUndefined,
/* 0F C8 */ {"bswap", 0, SizeOperand, Ops(OpReg)},
/* 0F C9 */ {"bswap", 0, SizeOperand, Ops(OpReg)},
/* 0F CA */ {"bswap", 0, SizeOperand, Ops(OpReg)},
/* 0F CB */ {"bswap", 0, SizeOperand, Ops(OpReg)},
/* 0F CC */ {"bswap", 0, SizeOperand, Ops(OpReg)},
/* 0F CD */ {"bswap", 0, SizeOperand, Ops(OpReg)},
/* 0F CE */ {"bswap", 0, SizeOperand, Ops(OpReg)},
/* 0F CF */ {"bswap", 0, SizeOperand, Ops(OpReg)},
};

inline constexpr OpcodeEntry kTwoByteRowD[16] = {
/* 0F D0 */ {"cmpxchg", 1, SizeByte,    Ops(Rm, Reg)},
/* 0F D1 */ {"cmpxchg", 1, SizeOperand, Ops(Rm, Reg)},
/* 0F D2 */ kUndefined,
/* 0F D3 */ kUndefined,
/* 0F D4 */ kUndefined,
/* 0F D5 */ kUndefined,
/* 0F D6 */ kUndefined,
/* 0F D7 */ kUndefined,
/* 0F D8 */ kUndefined,
/* 0F D9 */ kUndefined,
/* 0F DA */ kUndefined,
/* 0F DB */ kUndefined,
/* 0F DC */ kUndefined,
/* 0F DD */ kUndefined,
/* 0F DE */ kUndefined,
/* 0F DF */ kUndefined,
};

inline constexpr const OpcodeEntry* kTwoByteMap[16] = {
    kTwoByteRow0, nullptr,      kTwoByteRow2, nullptr,      nullptr,      nullptr,
    nullptr,      nullptr,      kTwoByteRow8, kTwoByteRow9, kTwoByteRowA, kTwoByteRowB,
    kTwoByteRowC, kTwoByteRowD, nullptr,      nullptr,
};

constexpr const OpcodeEntry& TwoByteEntry(uint8_t opcode) {
  const OpcodeEntry* row = kTwoByteMap[opcode >> 4];
  return row ? row[opcode & 15] : kUndefined;  // absent rows 1, 3-7, E, F
}

// ---- x87 maps ---------------------------------------------------------------------------

// Register-form patterns.
enum FpuPattern : uint32_t {
  FpuNone = 0,
  FpuStI = 0x20,        // st(i)
  FpuNamed = 0x21,      // name by r/m, no operands
  FpuNamedAx = 0x22,    // name by r/m, operand ax
  FpuStIst = 0x1F20,    // st(i),st
  FpuStStI = 0x201F,    // st,st(i)
};

// For FpuStI, FpuStIst and FpuStStI names[0] optionally replaces the mnemonic in the register
// forms; for FpuNamed and FpuNamedAx names[r/m] is the instruction ("" or null = undefined).
struct FpuNames {
  const char* names[8];
};

struct FpuEntry {
  const char* mnemonic;  // memory form; "" = undefined
  uint32_t sizeCode;
  uint32_t regPattern;
  FpuNames regNames;
};

inline constexpr FpuEntry kFpuMaps[8][8] = {
  {  // D8
/* /0 */ {"fadd",    4, FpuStIst, {}},
/* /1 */ {"fmul",    4, FpuStIst, {}},
/* /2 */ {"fcom",    4, FpuStIst, {}},
/* /3 */ {"fcomp",   4, FpuStIst, {}},
/* /4 */ {"fsub",    4, FpuStIst, {}},
/* /5 */ {"fsubr",   4, FpuStIst, {}},
/* /6 */ {"fdiv",    4, FpuStIst, {}},
/* /7 */ {"fdivr",   4, FpuStIst, {}},
  },
  {  // D9
/* /0 */ {"fld",     4, FpuStI,   {"fld"}},
/* /1 */ {"",        8, FpuStI,   {"fxch"}},
/* /2 */ {"fst",     4, FpuNamed, {"fnop", "", "", "", "", "", "", ""}},
/* /3 */ {"fstp",    4, FpuNone,  {}},
/* /4 */ {"fldenv",  8, FpuNamed, {"fchs", "fabs", "", "", "ftst", "fxam", "", ""}},
/* /5 */ {"fldcw",   8, FpuNamed, {"fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz", ""}},
/* /6 */ {"fnstenv", 8, FpuNamed, {"f2xm1", "fyl2x", "fptan", "fpatan", "fxtract", "fprem1", "fdecstp", "fincstp"}},
/* /7 */ {"fnstcw",  8, FpuNamed, {"fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos"}},
  },
  {  // DA
/* /0 */ {"fiadd",   2, FpuNone,  {}},
/* /1 */ {"fimul",   2, FpuNone,  {}},
/* /2 */ {"ficom",   2, FpuNone,  {}},
/* /3 */ {"ficomp",  2, FpuNone,  {}},
/* /4 */ {"fisub",   2, FpuNone,  {}},
/* /5 */ {"fisubr",  2, FpuNamed, {"", "fucompp", "", "", "", "", "", ""}},
/* /6 */ {"fidiv",   2, FpuNone,  {}},
/* /7 */ {"fidivr",  2, FpuNone,  {}},
  },
  {  // DB
/* /0 */ {"fild",    2, FpuNone,  {}},
/* /1 */ {"",        8, FpuNone,  {}},
/* /2 */ {"fist",    2, FpuNone,  {}},
/* /3 */ {"fistp",   2, FpuNone,  {}},
/* /4 */ {"",        8, FpuNamed, {"", "", "fnclex", "fninit", "", "", "", ""}},
/* /5 */ {"fld",     6, FpuNone,  {}},
/* /6 */ {"",        8, FpuNone,  {}},
/* /7 */ {"fstp",    6, FpuNone,  {}},
  },
  {  // DC
/* /0 */ {"fadd",    5, FpuStStI, {}},
/* /1 */ {"fmul",    5, FpuStStI, {}},
/* /2 */ {"fcom",    5, FpuStStI, {}},
/* /3 */ {"fcomp",   5, FpuStStI, {}},
/* /4 */ {"fsub",    5, FpuStStI, {"fsubr"}},
/* /5 */ {"fsubr",   5, FpuStStI, {"fsub"}},
/* /6 */ {"fdiv",    5, FpuStStI, {"fdivr"}},
/* /7 */ {"fdivr",   5, FpuStStI, {"fdiv"}},
  },
  {  // DD
/* /0 */ {"fld",     5, FpuStI,   {"ffree"}},
/* /1 */ {"",        8, FpuNone,  {}},
/* /2 */ {"fst",     5, FpuStI,   {"fst"}},
/* /3 */ {"fstp",    5, FpuStI,   {"fstp"}},
/* /4 */ {"frstor",  8, FpuStI,   {"fucom"}},
/* /5 */ {"",        8, FpuStI,   {"fucomp"}},
/* /6 */ {"fnsave",  8, FpuNone,  {}},
/* /7 */ {"fnstsw",  8, FpuNone,  {}},
  },
  {  // DE
/* /0 */ {"fiadd",   1, FpuStStI, {"faddp"}},
/* /1 */ {"fimul",   1, FpuStStI, {"fmulp"}},
/* /2 */ {"ficom",   1, FpuNone,  {}},
/* /3 */ {"ficomp",  1, FpuNamed, {"", "fcompp", "", "", "", "", "", ""}},
/* /4 */ {"fisub",   1, FpuStStI, {"fsubrp"}},
/* /5 */ {"fisubr",  1, FpuStStI, {"fsubp"}},
/* /6 */ {"fidiv",   1, FpuStStI, {"fdivrp"}},
/* /7 */ {"fidivr",  1, FpuStStI, {"fdivp"}},
  },
  {  // DF
/* /0 */ {"fild",    1, FpuNone,  {}},
/* /1 */ {"",        8, FpuNone,  {}},
/* /2 */ {"fist",    1, FpuNone,  {}},
/* /3 */ {"fistp",   1, FpuNone,  {}},
/* /4 */ {"fbld",    8, FpuNamedAx, {"fnstsw", "", "", "", "", "", "", ""}},
/* /5 */ {"fild",    3, FpuNone,  {}},
/* /6 */ {"fbstp",   8, FpuNone,  {}},
/* /7 */ {"fistp",   3, FpuNone,  {}},
  },
};

// ---- Register names ---------------------------------------------------------------------

inline constexpr const char* kRegisterNames[3][8] = {
    {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"},
    {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"},
    {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"},
};
inline constexpr const char* kSegmentNames[8] = {
    "es", "cs", "ss", "ds", "fs", "gs", "<undefined seg>", "<undefined seg>"};
inline constexpr const char* kAddress16Forms[8] = {
    "bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};

}  // namespace x86dasm
