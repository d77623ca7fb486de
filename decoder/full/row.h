// Rows of the full instruction set's opcode maps, written as the vendors' opcode maps write them:
// one row per opcode form, "mnemonic operands" in the maps' notation, and the conditions that
// select the form. The rows are parsed at compile time into compact entries.
//
// Operands: a method letter (or word) and a size, as in the opcode maps' appendix:
//   E  r/m: general register or memory      G  reg: general register
//   M  r/m: memory only                     R  r/m: general register only
//   Z  opcode bits 0-2: general register    S  reg: segment register
//   V  reg: vector register                 W  r/m: vector register or memory
//   U  r/m: vector register only            H  vvvv: vector register
//   B  vvvv: general register               L  imm8 bits 4-7: vector register
//   P  reg: MMX register                    Q  r/m: MMX register or memory
//   N  r/m: MMX register only               C, D  reg: control, debug register
//   K  reg: opmask   KR r/m: opmask only   KM r/m: opmask or memory   KH vvvv: opmask
//   T  reg: bound register                  TM r/m: bound register or memory
//   AR reg, AB r/m, AV vvvv: tile register (AMX)
//   X  vector-indexed memory (VSIB), index by the vector length; XH index of half the length
//   I  immediate, labelled   IU immediate   IS sign-extended immediate   J relative branch
//   O  memory offset (moffs) A far pointer  F  far pointer in memory, no keyword
//   Words: acc (al/ax/eax/rax), cl, dx, one ("1"), three ("3"), xs ([esi]), yd (es:[edi]),
//   xlat ([ebx]), os (segment register of opcode bits 3-5), xmm0 (implicit xmm0), st, sti.
// Sizes: b w d q t(10) dq(16) qq(32) zq(64) v(16/32/64 by operand size) z(16/32) y(32/64)
//   x(vector length) h(half the vector length) qu(quarter) e(eighth) p(far pointer) s(6 or
//   10: descriptor table) a(two v values) dup(movddup: q, else the length) ss sd ps pd (scalar dword, qword; packed by length);
//   nothing: no size (no keyword).
//
// Conditions and flags (the third column, blank-separated):
//   np 66 F3 F2  mandatory prefix (VEX/EVEX: the pp field); np: none of them
//   nr           neither F2 nor F3 (66 stays the operand size)
//   /0../7       ModR/M reg field      m, r  memory or register form (mod)
//   rm0..rm7     ModR/M r/m field (register form)
//   W0 W1        REX.W / VEX.W / EVEX.W       EW0 EW1  EVEX.W only (VEX ignores it)
//   L0 L1 L2     vector length (VEX.L, EVEX.L'L); L12: L1 or L2
//   o64 i64      valid only in, invalid in 64-bit mode
//   V E          VEX form, EVEX form (vector maps; both when neither is given)
//   lock         accepts a lock prefix (with a memory destination)
//   d64 f64      operand size 64 by default, always 64 in 64-bit mode
//   str          string instruction: size letter after the mnemonic
//   bare         an absolute memory operand without segment override has no size keyword
//   norip        no RIP-relative memory operand      sib  the memory operand needs a SIB byte
//   alt          mnemonic alternatives "a|b|c" by operand size 16/32/64 (asz: by address size)
//   osz          operands that do not show the operand size: a size letter (w, d, q) after the
//                mnemonic when it is not the mode's default for the row
//   EVEX: k (merge masking) kz (masking and zeroing) km (mask required) b2 b4 b8 (broadcast of
//   elements of 2, 4, 8 bytes) er sae (embedded rounding, suppress all exceptions). The
//   compressed displacement scales by the memory operand's size (the element with broadcast);
//   n1 n2 n4 n8 give its scale where that is the element (expand, compress). dd: the
//   destination register differs from the source registers. bi: the register form ignores
//   EVEX.b but for the length, which is 512 bits (exact conversions).
#pragma once

#include <cstdint>

namespace x86dasm::full {

enum Method : uint8_t {
  kNoOperand,
  kE, kG, kM, kR, kZ, kS, kV, kW, kU, kH, kB, kL, kP, kQ, kN, kC, kD,
  kK, kKR, kKM, kKH, kT, kTM, kX, kXH, kTileR, kTileB, kTileV,
  kI, kIU, kIS, kJ, kO, kA, kF,
  kAcc, kCl, kDx, kOne, kThree, kXs, kYd, kXlat, kOs, kXmm0, kSt, kSti, kSt0Sti,
  kMethodCount,
};

enum Size : uint8_t {
  kSzNone,
  kSzB, kSzW, kSzD, kSzQ, kSzT, kSzDq, kSzQq, kSzZq,
  kSzV, kSzZ, kSzY, kSzX, kSzH, kSzQu, kSzE, kSzP, kSzS, kSzA, kSzDup,
  kSizeCount,
};

struct Operand {
  uint8_t method = kNoOperand;
  uint8_t size = kSzNone;
};

enum PrefixCond : uint8_t { kPfxAny, kPfxNone, kPfx66, kPfxF3, kPfxF2, kPfxNoRep };
enum ModCond : uint8_t { kModAny, kModMem, kModReg };
enum ModeCond : uint8_t { kModeAny, kModeOnly64, kModeNot64 };
enum EncodingCond : uint8_t { kEncBoth, kEncVex, kEncEvex };

enum RowFlag : uint32_t {
  kFlagLock = 1u << 0,
  kFlagD64 = 1u << 1,
  kFlagF64 = 1u << 2,
  kFlagString = 1u << 3,
  kFlagBare = 1u << 4,
  kFlagAlt = 1u << 5,      // alternatives by operand size
  kFlagAltAddr = 1u << 6,  // alternatives by address size
  kFlagMask = 1u << 7,
  kFlagZero = 1u << 8,
  kFlagMaskRequired = 1u << 9,
  kFlagRound = 1u << 10,
  kFlagSae = 1u << 11,
  kFlagEvexW = 1u << 12,  // the W condition holds only for the EVEX form
  kFlagNoRip = 1u << 13,  // no RIP-relative memory operand
  kFlagSib = 1u << 16,    // the memory operand needs a SIB byte
  kFlagDistinct = 1u << 14,     // the destination differs from the source registers
  kFlagBcstIgnored = 1u << 15,  // EVEX.b of the register form is ignored (the length is 512)
  kFlagSizeMark = 1u << 17,     // a size letter after the mnemonic when the size is not the default
};

// What the decoder checks of a row's operands, worked out when the row is parsed.
enum RowSummary : uint8_t {
  kSumImmediate = 1,  // reads bytes after the ModR/M bytes
  kSumChecked = 2,    // has operands whose encodings the processor may reject
  kSumVvvv = 4,       // names a register by vvvv
  kSumVsib = 8,       // has a vector-indexed memory operand
  kSumControl = 16,   // moves a control or debug register
};

struct Row {
  uint8_t opcode = 0;
  uint8_t prefix = kPfxAny;
  int8_t reg = -1;
  uint8_t mod = kModAny;
  int8_t rm = -1;
  int8_t w = -1;
  int8_t l = -1;
  uint8_t mode = kModeAny;
  uint8_t encoding = kEncBoth;
  uint8_t broadcast = 0;  // element bytes of a broadcast, 0: none
  uint8_t disp8 = 0;      // scale of the compressed displacement when not the operand's size
  uint8_t nameLength = 0;
  uint32_t flags = 0;
  Operand ops[5] = {};
  char name[24] = {};  // mnemonic, or alternatives separated by '|'
  bool valid = true;   // the row parsed
  uint8_t summary = 0;
  uint32_t match = 0;  // the instruction bits (MatchBits) the row accepts
};

// The bits of one instruction that select its row, one bit in each field: the reg field (bits
// 0-7), the mandatory prefix (8-11: none, 66h, F3h, F2h), the r/m field of a register form or a
// memory form (12-20), W (21-22), the vector length (23-26), the mode (27: other, 28: 64-bit).
// A row accepts an instruction when every bit of the instruction's bits is in the row's.
constexpr uint32_t MatchBits(unsigned reg, unsigned pp, bool regForm, unsigned rm, bool w,
                             unsigned vl, bool mode64) {
  return 1u << reg | 1u << (8 + pp) | 1u << (12 + (regForm ? rm : 8)) | 1u << (21 + w) |
         1u << (23 + vl) | 1u << (27 + mode64);
}

constexpr uint32_t RowMatch(const Row& row) {
  uint32_t m = 0;
  for (unsigned reg = 0; reg < 8; ++reg)
    if (row.reg < 0 || unsigned(row.reg) == reg) m |= 1u << reg;
  for (unsigned pp = 0; pp < 4; ++pp) {
    const bool ok = row.prefix == kPfxAny || (row.prefix == kPfxNone && pp == 0) ||
                    (row.prefix == kPfx66 && pp == 1) || (row.prefix == kPfxF3 && pp == 2) ||
                    (row.prefix == kPfxF2 && pp == 3) || (row.prefix == kPfxNoRep && pp < 2);
    if (ok) m |= 1u << (8 + pp);
  }
  for (unsigned rm = 0; rm < 9; ++rm) {
    const bool memory = rm == 8;
    const bool ok = (row.mod == kModAny || (row.mod == kModMem) == memory) &&
                    (row.rm < 0 || (!memory && unsigned(row.rm) == rm));
    if (ok) m |= 1u << (12 + rm);
  }
  for (unsigned w = 0; w < 2; ++w)
    if (row.w < 0 || unsigned(row.w) == w) m |= 1u << (21 + w);
  for (unsigned vl = 0; vl < 4; ++vl)
    if (row.l < 0 || (row.l == 3 ? vl == 1 || vl == 2 : unsigned(row.l) == vl)) m |= 1u << (23 + vl);
  if (row.mode != kModeOnly64) m |= 1u << 27;
  if (row.mode != kModeNot64) m |= 1u << 28;
  return m;
}

constexpr uint8_t SummaryOf(const Row& row) {
  uint8_t s = 0;
  for (const Operand& op : row.ops) {
    switch (op.method) {
      case kI: case kIU: case kIS: case kJ: case kO: case kA: case kL:
        s |= kSumImmediate;
        break;
      case kC: case kD:
        s |= kSumChecked | kSumControl;
        break;
      case kX: case kXH:
        s |= kSumChecked | kSumVsib;
        break;
      case kH: case kB: case kKH: case kTileV:
        s |= kSumChecked | kSumVvvv;
        break;
      case kM: case kF: case kR: case kU: case kN: case kKR: case kK: case kS: case kT: case kTM:
      case kTileR: case kTileB:
        s |= kSumChecked;
        break;
      default:
        break;
    }
  }
  return s;
}

namespace parse {

constexpr bool Space(char c) { return c == ' ' || c == '\t'; }

constexpr bool Equal(const char* a, int n, const char* b) {
  int i = 0;
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return b[i] == 0;
}

struct Word {
  const char* text;
  int length;
};

// The next blank-separated (or comma-separated, with comma) word of s at i.
constexpr Word NextWord(const char* s, int& i, bool comma) {
  while (s[i] && (Space(s[i]) || (comma && s[i] == ','))) ++i;
  const int from = i;
  while (s[i] && !Space(s[i]) && !(comma && s[i] == ',')) ++i;
  return {s + from, i - from};
}

constexpr Size ParseSize(const char* s, int n, bool& ok) {
  struct Named {
    const char* text;
    Size size;
  };
  constexpr Named kSizes[] = {
      {"", kSzNone}, {"b", kSzB},   {"w", kSzW},   {"d", kSzD},   {"q", kSzQ},   {"t", kSzT},
      {"dq", kSzDq}, {"qq", kSzQq}, {"zq", kSzZq}, {"v", kSzV},   {"z", kSzZ},   {"y", kSzY},
      {"x", kSzX},   {"h", kSzH},   {"qu", kSzQu}, {"e", kSzE},   {"p", kSzP},   {"s", kSzS},
      {"a", kSzA},   {"ss", kSzD},  {"sd", kSzQ},  {"ps", kSzX},  {"pd", kSzX},  {"sh", kSzW},
      {"ph", kSzX},  {"dup", kSzDup},
  };
  for (const Named& named : kSizes)
    if (Equal(s, n, named.text)) return named.size;
  ok = false;
  return kSzNone;
}

constexpr Operand ParseOperand(const char* s, int n, bool& ok) {
  struct Named {
    const char* text;
    Method method;
    Size size;
  };
  // Words first: whole operands with a fixed meaning.
  constexpr Named kWords[] = {
      {"one", kOne, kSzNone},   {"three", kThree, kSzNone}, {"cl", kCl, kSzB},
      {"dx", kDx, kSzW},        {"xs", kXs, kSzNone},       {"yd", kYd, kSzNone},
      {"xlat", kXlat, kSzNone}, {"os", kOs, kSzNone},       {"xmm0", kXmm0, kSzDq},
      {"st", kSt, kSzNone},     {"sti", kSti, kSzNone},     {"st0sti", kSt0Sti, kSzNone},
  };
  for (const Named& named : kWords)
    if (Equal(s, n, named.text)) return {static_cast<uint8_t>(named.method), named.size};
  if (n >= 3 && Equal(s, 3, "acc")) {
    return {kAcc, static_cast<uint8_t>(ParseSize(s + 3, n - 3, ok))};
  }
  // Methods of two letters before those of one.
  constexpr Named kTwo[] = {{"KR", kKR, kSzNone}, {"KM", kKM, kSzNone}, {"KH", kKH, kSzNone},
                            {"TM", kTM, kSzNone}, {"XH", kXH, kSzNone}, {"IU", kIU, kSzNone},
                            {"IS", kIS, kSzNone}, {"AR", kTileR, kSzNone},
                            {"AB", kTileB, kSzNone}, {"AV", kTileV, kSzNone}};
  for (const Named& named : kTwo)
    if (n >= 2 && s[0] == named.text[0] && s[1] == named.text[1])
      return {static_cast<uint8_t>(named.method), static_cast<uint8_t>(ParseSize(s + 2, n - 2, ok))};
  constexpr Named kOne[] = {
      {"E", kE, kSzNone}, {"G", kG, kSzNone}, {"M", kM, kSzNone}, {"R", kR, kSzNone},
      {"Z", kZ, kSzNone}, {"S", kS, kSzNone}, {"V", kV, kSzNone}, {"W", kW, kSzNone},
      {"U", kU, kSzNone}, {"H", kH, kSzNone}, {"B", kB, kSzNone}, {"L", kL, kSzNone},
      {"P", kP, kSzNone}, {"Q", kQ, kSzNone}, {"N", kN, kSzNone}, {"C", kC, kSzNone},
      {"D", kD, kSzNone}, {"K", kK, kSzNone}, {"T", kT, kSzNone}, {"X", kX, kSzNone},
      {"I", kI, kSzNone}, {"J", kJ, kSzNone}, {"O", kO, kSzNone}, {"A", kA, kSzNone},
      {"F", kF, kSzNone},
  };
  for (const Named& named : kOne)
    if (n >= 1 && s[0] == named.text[0])
      return {static_cast<uint8_t>(named.method), static_cast<uint8_t>(ParseSize(s + 1, n - 1, ok))};
  ok = false;
  return {};
}

constexpr bool ParseCondition(Row& row, const char* s, int n) {
  struct Named {
    const char* text;
    uint32_t flag;
  };
  constexpr Named kFlags[] = {
      {"lock", kFlagLock}, {"d64", kFlagD64},  {"f64", kFlagF64},   {"str", kFlagString},
      {"bare", kFlagBare}, {"alt", kFlagAlt},  {"asz", kFlagAltAddr}, {"k", kFlagMask},
      {"kz", kFlagMask | kFlagZero}, {"km", kFlagMask | kFlagMaskRequired},
      {"er", kFlagRound | kFlagSae}, {"sae", kFlagSae}, {"norip", kFlagNoRip}, {"sib", kFlagSib},
      {"dd", kFlagDistinct}, {"bi", kFlagBcstIgnored}, {"osz", kFlagSizeMark},
  };
  for (const Named& named : kFlags)
    if (Equal(s, n, named.text)) {
      row.flags |= named.flag;
      return true;
    }
  if (Equal(s, n, "np")) return row.prefix = kPfxNone, true;
  if (Equal(s, n, "66")) return row.prefix = kPfx66, true;
  if (Equal(s, n, "F3")) return row.prefix = kPfxF3, true;
  if (Equal(s, n, "F2")) return row.prefix = kPfxF2, true;
  if (Equal(s, n, "nr")) return row.prefix = kPfxNoRep, true;
  if (Equal(s, n, "m")) return row.mod = kModMem, true;
  if (Equal(s, n, "r")) return row.mod = kModReg, true;
  if (Equal(s, n, "o64")) return row.mode = kModeOnly64, true;
  if (Equal(s, n, "i64")) return row.mode = kModeNot64, true;
  if (Equal(s, n, "V")) return row.encoding = kEncVex, true;
  if (Equal(s, n, "E")) return row.encoding = kEncEvex, true;
  if (Equal(s, n, "W0")) return row.w = 0, true;
  if (Equal(s, n, "W1")) return row.w = 1, true;
  if (Equal(s, n, "EW0")) return row.w = 0, row.flags |= kFlagEvexW, true;
  if (Equal(s, n, "EW1")) return row.w = 1, row.flags |= kFlagEvexW, true;
  if (Equal(s, n, "L0")) return row.l = 0, true;
  if (Equal(s, n, "L1")) return row.l = 1, true;
  if (Equal(s, n, "L2")) return row.l = 2, true;
  if (Equal(s, n, "L12")) return row.l = 3, true;
  if (Equal(s, n, "b2")) return row.broadcast = 2, true;
  if (Equal(s, n, "b4")) return row.broadcast = 4, true;
  if (Equal(s, n, "b8")) return row.broadcast = 8, true;
  if (n == 2 && s[0] == 'n' && (s[1] == '1' || s[1] == '2' || s[1] == '4' || s[1] == '8'))
    return row.disp8 = uint8_t(s[1] - '0'), true;
  if (n == 2 && s[0] == '/' && s[1] >= '0' && s[1] <= '7') return row.reg = int8_t(s[1] - '0'), true;
  if (n == 3 && s[0] == 'r' && s[1] == 'm' && s[2] >= '0' && s[2] <= '7') {
    row.mod = kModReg;
    row.rm = int8_t(s[2] - '0');
    return true;
  }
  return false;
}

}  // namespace parse

// One row: the opcode, "mnemonic operands" and the conditions and flags.
constexpr Row MakeRow(uint8_t opcode, const char* text, const char* conditions = "") {
  Row row;
  row.opcode = opcode;
  int i = 0;
  const parse::Word name = parse::NextWord(text, i, false);
  if (name.length == 0 || name.length >= int(sizeof row.name)) row.valid = false;
  for (int k = 0; k < name.length && k < int(sizeof row.name) - 1; ++k) row.name[k] = name.text[k];
  row.nameLength = static_cast<uint8_t>(name.length);
  for (int k = 0;; ++k) {
    const parse::Word op = parse::NextWord(text, i, true);
    if (op.length == 0) break;
    if (k >= 5) {
      row.valid = false;
      break;
    }
    bool ok = true;
    row.ops[k] = parse::ParseOperand(op.text, op.length, ok);
    if (!ok) row.valid = false;
  }
  int j = 0;
  for (;;) {
    const parse::Word c = parse::NextWord(conditions, j, false);
    if (c.length == 0) break;
    if (!parse::ParseCondition(row, c.text, c.length)) row.valid = false;
  }
  row.summary = SummaryOf(row);
  row.match = RowMatch(row);
  return row;
}

}  // namespace x86dasm::full
