// The decoder of the full instruction set.
//
// The opcode maps are rows (decoder/full/*.h) indexed at compile time by map and opcode; the rows
// of one opcode are tried in order and the first whose conditions hold (mandatory prefix, ModR/M
// fields, W, vector length, mode) is the instruction. One function serves the length and the
// text: the text path formats the operands the row names.
//
// Reads past the data: the prefix loop reads only prefix bytes (00h is none), so the first byte
// after the prefixes lies at or before the first of the 16 zero bytes after the data; from there
// an instruction reads at most 11 bytes (EVEX prefix, opcode, ModR/M, SIB, disp32, imm8; or REX.W
// B8+r is already past its prefix), so no read goes past data + size + 10.
#include <cstring>

#include "decoder/full/legacy_maps.h"
#include "decoder/full/vector_maps.h"
#include "decoder/internal/decode_context.h"
#include "decoder/internal/full_decoder.h"
#include "decoder/internal/opcode_attributes.h"

namespace x86dasm {

namespace {

using namespace full;

// ---- Map index ---------------------------------------------------------------------------

struct MapIndex {
  // The index of the first row of each opcode in its map. The rows of one opcode stand together
  // (CheckRows asserts it), so first and count span all of them. count is a uint8_t, so an opcode
  // holds at most 255 rows.
  uint16_t first[256] = {};
  uint8_t count[256] = {};
  uint8_t modrm[256] = {};  // 1: the opcode's rows read a ModR/M byte
};

// A row reads a ModR/M byte when it sets a condition on the reg, mod or r/m field, or when it
// names an operand whose register or memory comes from ModR/M. Z, H, B, L, the immediates and the
// fixed words do not. Decode reads the byte before any row is chosen, so every row of an opcode
// must agree.
constexpr bool UsesModRM(const Row& row) {
  if (row.reg >= 0 || row.mod != kModAny || row.rm >= 0) return true;
  for (const Operand& op : row.ops) {
    switch (op.method) {
      case kE: case kG: case kM: case kR: case kS: case kV: case kW: case kU: case kP: case kQ:
      case kN: case kC: case kD: case kK: case kKR: case kKM: case kT: case kTM: case kX:
      case kXH: case kF: case kTileR: case kTileB:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Builds the index in one pass. The first row seen for an opcode sets first, each row adds to
// count, and any row that uses ModR/M marks the opcode. Example: rows for 58h at indices 4 and 5
// give first 4 and count 2.
template <size_t N>
constexpr MapIndex MakeIndex(const Row (&rows)[N]) {
  MapIndex index;
  for (size_t i = 0; i < N; ++i) {
    const uint8_t op = rows[i].opcode;
    if (index.count[op] == 0) index.first[op] = static_cast<uint16_t>(i);
    ++index.count[op];
    if (UsesModRM(rows[i])) index.modrm[op] = 1;
  }
  return index;
}

// Rows of one opcode stand together, agree on the ModR/M byte and parsed.
template <size_t N>
constexpr bool CheckRows(const Row (&rows)[N]) {
  // Rebuilds the index and tests every row against it. Three cases fail: a row that did not parse,
  // a row outside its opcode's run (another opcode's rows stand between), and a row whose ModR/M
  // use differs from the opcode's mark.
  const MapIndex index = MakeIndex(rows);
  for (size_t i = 0; i < N; ++i) {
    if (!rows[i].valid) return false;
    const uint8_t op = rows[i].opcode;
    if (i < index.first[op] || i >= size_t(index.first[op]) + index.count[op]) return false;
    if (UsesModRM(rows[i]) != (index.modrm[op] != 0)) return false;
  }
  return true;
}

// These run at compile time, so a malformed or misplaced row in any map stops the build instead of
// decoding wrongly.
static_assert(CheckRows(kMap0), "one-byte map rows");
static_assert(CheckRows(kMap0F), "0F map rows");
static_assert(CheckRows(kMap0F38), "0F 38 map rows");
static_assert(CheckRows(kMap0F3A), "0F 3A map rows");
static_assert(CheckRows(kVexMap1) && CheckRows(kVexMap2) && CheckRows(kVexMap3), "VEX rows");
static_assert(CheckRows(kEvexMap1) && CheckRows(kEvexMap2) && CheckRows(kEvexMap3) &&
                  CheckRows(kEvexMap5) && CheckRows(kEvexMap6),
              "EVEX rows");

// A map as Decode uses it: its rows and their index. The null entries of the VEX and EVEX tables
// stand for map numbers without rows, and Decode treats such an instruction as undefined before
// touching them.
struct Map {
  const Row* rows;
  const MapIndex* index;
};

// Every index is computed at compile time, so finding an opcode's rows at run time takes two array
// reads.
inline constexpr MapIndex kIndex0 = MakeIndex(kMap0);
inline constexpr MapIndex kIndex0F = MakeIndex(kMap0F);
inline constexpr MapIndex kIndex0F38 = MakeIndex(kMap0F38);
inline constexpr MapIndex kIndex0F3A = MakeIndex(kMap0F3A);
inline constexpr MapIndex kIndexVex1 = MakeIndex(kVexMap1);
inline constexpr MapIndex kIndexVex2 = MakeIndex(kVexMap2);
inline constexpr MapIndex kIndexVex3 = MakeIndex(kVexMap3);
inline constexpr MapIndex kIndexEvex1 = MakeIndex(kEvexMap1);
inline constexpr MapIndex kIndexEvex2 = MakeIndex(kEvexMap2);
inline constexpr MapIndex kIndexEvex3 = MakeIndex(kEvexMap3);
inline constexpr MapIndex kIndexEvex5 = MakeIndex(kEvexMap5);
inline constexpr MapIndex kIndexEvex6 = MakeIndex(kEvexMap6);

// Legacy maps 0-3, VEX maps 1-3 (index by mmmmm), EVEX maps 1-7 (index by mmm).
inline constexpr Map kLegacyMaps[4] = {
    {kMap0, &kIndex0}, {kMap0F, &kIndex0F}, {kMap0F38, &kIndex0F38}, {kMap0F3A, &kIndex0F3A}};
// Indexed by VEX mmmmm only after Decode has limited it to 1-3, so entry 0 is never used.
inline constexpr Map kVexMaps[4] = {
    {nullptr, nullptr}, {kVexMap1, &kIndexVex1}, {kVexMap2, &kIndexVex2}, {kVexMap3, &kIndexVex3}};
// Indexed by the three EVEX mmm bits. Entries 0, 4 and 7 have null rows, and Decode treats such an
// instruction as undefined.
inline constexpr Map kEvexMaps[8] = {
    {nullptr, nullptr},        {kEvexMap1, &kIndexEvex1}, {kEvexMap2, &kIndexEvex2},
    {kEvexMap3, &kIndexEvex3}, {nullptr, nullptr},        {kEvexMap5, &kIndexEvex5},
    {kEvexMap6, &kIndexEvex6}, {nullptr, nullptr}};

// ---- Registers ---------------------------------------------------------------------------

inline constexpr const char* kGpr8[16] = {"al",  "cl",  "dl",   "bl",   "ah",   "ch",   "dh",   "bh",
                                          "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};
// With any REX byte, byte registers 4-7 are spl, bpl, sil and dil instead of ah, ch, dh and bh.
// Gpr uses this table only for numbers below 8.
inline constexpr const char* kGpr8Rex[8] = {"al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil"};
inline constexpr const char* kGpr16[16] = {"ax",  "cx",  "dx",   "bx",   "sp",   "bp",   "si",   "di",
                                           "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"};
inline constexpr const char* kGpr32[16] = {"eax", "ecx", "edx",  "ebx",  "esp",  "ebp",  "esi",  "edi",
                                           "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
inline constexpr const char* kGpr64[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                           "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
// The same names as padded texts, which the line writer's Put takes directly.
inline constexpr auto kGpr8Texts = PadAll(kGpr8);
inline constexpr auto kGpr8RexTexts = PadAll(kGpr8Rex);
inline constexpr auto kGpr16Texts = PadAll(kGpr16);
inline constexpr auto kGpr32Texts = PadAll(kGpr32);
inline constexpr auto kGpr64Texts = PadAll(kGpr64);
// Indexed by Keyword in the order of operand bytes 1, 2, 4, 6, 8, 10, 16, 32 and 64.
inline constexpr const char* kKeywords[9] = {"byte ptr ",  "word ptr ",    "dword ptr ",
                                             "fword ptr ", "qword ptr ",    "tbyte ptr ",
                                             "xmmword ptr ", "ymmword ptr ", "zmmword ptr "};
inline constexpr auto kKeywordTexts = PadAll(kKeywords);
// Indexed by the segment number Decode derives (es 0 up to gs 5). Entries 6 and 7 are empty; a
// segment-register operand with reg field 6 or 7 is rejected before any text is written.
inline constexpr const char* kSegments[8] = {"es", "cs", "ss", "ds", "fs", "gs", "", ""};
// Indexed by EVEX L'L when EVEX.b is set on the register form of a row with embedded rounding.
// Example: L'L 3 gives {rz-sae}.
inline constexpr const char* kRoundings[4] = {"{rn-sae}", "{rd-sae}", "{ru-sae}", "{rz-sae}"};

// ---- Decoding state ----------------------------------------------------------------------

enum Encoding : uint8_t { kLegacy, kVex, kEvex };

// Small fields, so that an instruction's state starts with a few stores.
struct Memory {
  int8_t base = -1;   // register number, -1 none
  int8_t index = -1;  // register number (vector register for VSIB), -1 none
  uint8_t scale = 0;
  int8_t form16 = -1;  // 16-bit addressing form 0-7, -1 for none
  // Set only in 64-bit mode, for mod 0 and r/m 5 without a SIB byte. disp is then counted from the
  // next instruction.
  bool rip = false;
  // The encoded displacement width: 0, 1, 2 or 4. Decode tests for 1 to apply the EVEX compressed
  // displacement.
  uint8_t dispBytes = 0;
  // Sign-extended from its encoded width, except that the 16-bit displacement-only form keeps
  // 0-FFFFh. For an EVEX disp8 it is multiplied by the scale once the row is known.
  int64_t disp = 0;
};

// Each path fills this in the same order: the prefix loop, the VEX or EVEX fields, opcode and
// ModR/M, then the row search. Text only reads it. The defaults are 32-bit mode with no prefixes,
// so each path sets only what it decodes.
struct Insn {
  uint8_t mode = 32;
  uint8_t addressSize = 32;
  uint8_t operandSize = 32;
  // Whether 66h flips the operand size or acts as the mandatory prefix depends on the row (see
  // LegacyOperandSize).
  bool opsizePrefix = false;
  bool addrPrefix = false;
  // The segment number for kSegments, or -1 when no override is shown.
  int8_t segment = -1;
  bool lock = false;
  uint8_t rep = 0;  // last of F2h, F3h
  // The REX byte. VEX and EVEX store their inverted R, X, B and W here in REX layout, so that
  // operand code reads one form. A legacy prefix after REX clears it, because only a REX directly
  // before the opcode counts.
  uint8_t rex = 0;
  Encoding encoding = kLegacy;
  uint8_t pp = 0;  // mandatory prefix: 0 none, 1 66h, 2 F3h, 3 F2h
  bool w = false;
  uint8_t vl = 0;  // 0, 1, 2: 128, 256, 512 bits
  // Already inverted, so it is the register number itself. 0 stands both for register 0 and for an
  // unused field, which is why a row with no vvvv operand requires 0.
  uint8_t vvvv = 0;
  // EVEX R' and V', already inverted. True selects registers 16-31 for the reg field and for vvvv
  // or a VSIB index.
  bool evexRPrime = false, evexVPrime = false;
  // The EVEX opmask register k0-k7. 0 means no masking, so {k0} is never written.
  uint8_t aaa = 0;
  bool zeroing = false, bcst = false;
  // The rounding mode, taken from L'L when EVEX.b is set on a register form.
  uint8_t rounding = 0;
  uint8_t opcode = 0;
  uint8_t modrm = 0;
  bool hasModRM = false;
  bool vsib = false;  // the memory operand has a vector index
  Memory mem;
  const Row* row = nullptr;
  const uint8_t* immediates = nullptr;  // first byte after ModR/M, SIB and displacement
  // vl 0, 1 and 2 give 16, 32 and 64 bytes.
  int vectorBytes() const { return 16 << vl; }
  unsigned reg() const { return (modrm >> 3) & 7; }
  unsigned rm() const { return modrm & 7; }
  // A register form needs mod 3. Decode forces mod 3 for control and debug register moves, so this
  // holds for them whatever mod was encoded.
  bool regForm() const { return hasModRM && modrm >= 0xC0; }
  bool rexR() const { return rex & 4; }
  bool rexX() const { return rex & 2; }
  bool rexB() const { return rex & 1; }
};

// Reads a little-endian value of 1, 2 or 4 bytes (any other count reads 8) and sign-extends it.
// memcpy allows the wider reads at any alignment. Example: byte F8h with count 1 gives -8.
inline int64_t ReadSigned(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return static_cast<int8_t>(p[0]);
    case 2:
      return static_cast<int16_t>(p[0] | p[1] << 8);
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<int32_t>(v);
    }
    default: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return static_cast<int64_t>(v);
    }
  }
}

// The same reads, zero-extended. Example: FFh FFh with count 2 gives FFFFh.
inline uint64_t ReadUnsigned(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return static_cast<uint64_t>(p[0] | p[1] << 8);
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

// Decodes the r/m operand's SIB and displacement after the ModR/M byte; returns the position
// after them.
const uint8_t* DecodeMemory(Insn& in, const uint8_t* p) {
  // Fills in.mem from the bytes after ModR/M. The caller has already read ModR/M and checked that
  // it is a memory form.
  Memory& m = in.mem;
  const unsigned mod = in.modrm >> 6;
  const unsigned rm = in.modrm & 7;
  if (in.addressSize == 16) {
    // In 16-bit addressing, mod 0 with r/m 6 is a bare 16-bit address with no register form. The
    // mask keeps it unsigned, so FFF0h stays FFF0h instead of becoming -16.
    if (mod == 0 && rm == 6) {
      m.disp = ReadSigned(p, 2) & 0xFFFF;
      m.dispBytes = 2;
      return p + 2;
    }
    // Other 16-bit forms name their registers by r/m. Example: mod 1, r/m 7, disp8 F8h gives form
    // 7 and disp -8.
    m.form16 = static_cast<int8_t>(rm);
    if (mod == 1) {
      m.disp = ReadSigned(p, 1);
      m.dispBytes = 1;
      return p + 1;
    }
    if (mod == 2) {
      m.disp = ReadSigned(p, 2);
      m.dispBytes = 2;
      return p + 2;
    }
    return p;
  }
  // 32- and 64-bit addressing: r/m 4 means a SIB byte follows.
  unsigned base = rm;
  if (rm == 4) {
    const uint8_t sib = *p++;
    base = sib & 7;
    const unsigned index = ((sib >> 3) & 7) | (in.rexX() ? 8 : 0);
    // Index 4 without REX.X means no index. The exception is a vector index, where register 4 is a
    // real index.
    if (index != 4 || in.vsib) m.index = static_cast<int8_t>(index);
    // The scale field is a shift count 0-3. Example: SIB 88h gives scale 2 (times 4), index 1 and
    // base 0.
    m.scale = static_cast<uint8_t>(sib >> 6);
    // SIB base 5 with mod 0 has no base register, only a disp32. Returning here leaves base at -1.
    if (mod == 0 && base == 5) {
      m.disp = ReadSigned(p, 4);
      m.dispBytes = 4;
      return p + 4;
    }
  } else if (mod == 0 && rm == 5) {
    // Without SIB, mod 0 with r/m 5 is a disp32. It is RIP-relative in 64-bit mode and an absolute
    // address otherwise.
    m.disp = ReadSigned(p, 4);
    m.dispBytes = 4;
    m.rip = in.mode == 64;
    return p + 4;
  }
  // REX.B extends the base to r8-r15. Example: r/m 0 with REX.B gives base 8.
  m.base = static_cast<int8_t>(base | (in.rexB() ? 8 : 0));
  // mod 1 adds a sign-extended disp8, mod 2 a disp32, mod 0 nothing.
  if (mod == 1) {
    m.disp = ReadSigned(p, 1);
    m.dispBytes = 1;
    return p + 1;
  }
  if (mod == 2) {
    m.disp = ReadSigned(p, 4);
    m.dispBytes = 4;
    return p + 4;
  }
  return p;
}

// Size in bytes of an operand size code for the instruction (0: none).
[[gnu::always_inline]] inline int SizeBytes(const Insn& in, uint8_t size) {
  // Fixed codes give their bytes; the others follow the instruction. v is the operand size, z is 2
  // or 4, and y is 4 or 8. x, h, qu and e are the vector length and its half, quarter and eighth
  // (64, 32, 16, 8 for 512 bits). p is a far pointer (6 at 32 bits), s is 10 in 64-bit mode else
  // 6, a is two v values (8 at 32 bits), and dup is 8 at 128 bits else the length. 0 means no
  // size.
  switch (size) {
    case kSzB: return 1;
    case kSzW: return 2;
    case kSzD: return 4;
    case kSzQ: return 8;
    case kSzT: return 10;
    case kSzDq: return 16;
    case kSzQq: return 32;
    case kSzZq: return 64;
    case kSzV: return in.operandSize / 8;
    case kSzZ: return in.operandSize == 16 ? 2 : 4;
    case kSzY: return in.operandSize == 64 ? 8 : 4;
    case kSzX: return in.vectorBytes();
    case kSzH: return in.vectorBytes() / 2;
    case kSzQu: return in.vectorBytes() / 4;
    case kSzE: return in.vectorBytes() / 8;
    case kSzP: return in.operandSize / 8 + 2;
    case kSzS: return in.mode == 64 ? 10 : 6;
    case kSzA: return in.operandSize / 4;
    case kSzDup: return in.vl == 0 ? 8 : in.vectorBytes();
    default: return 0;
  }
}

// Bytes of the immediate or displacement an operand reads after the ModR/M bytes.
[[gnu::always_inline]] inline int ImmediateBytes(const Insn& in, const Operand& op) {
  // Decode adds these counts to find the instruction's end, and Operand reads the same bytes, so
  // the two must agree. Size v takes the whole operand size (8 with REX.W); sizes other than b, w,
  // d and v take 2 or 4. A branch that is not a byte takes 2 or 4, moffs the address size, a far
  // pointer 4 or 6, and L one byte.
  switch (op.method) {
    case kI:
    case kIU:
    case kIS:
      if (op.size == kSzV) return in.operandSize / 8;
      return op.size == kSzB ? 1 : op.size == kSzW ? 2 : op.size == kSzD ? 4
                                                                            : (in.operandSize == 16 ? 2 : 4);
    case kJ:
      if (op.size == kSzB) return 1;
      return in.operandSize == 16 ? 2 : 4;
    case kO:
      return in.addressSize / 8;
    case kA:
      return in.operandSize == 16 ? 4 : 6;
    case kL:
      return 1;
    default:
      return 0;
  }
}

// These methods name only memory or only a register. Decode rejects a ModR/M whose mod field
// selects the other form for them.
bool IsMemoryOnly(uint8_t method) { return method == kM || method == kF || method == kX || method == kXH; }
bool IsRegisterOnly(uint8_t method) {
  return method == kR || method == kU || method == kN || method == kKR;
}

// The row of the instruction: the first of its opcode's rows whose conditions hold.
[[gnu::always_inline]] inline const Row* FindRow(const Insn& in, const Map& map) {
  // Tries the opcode's rows in map order and returns the first whose match holds every bit of this
  // instruction. A more specific row must therefore stand before a general one. Null means no row
  // fits, which Decode reports as undefined.
  const MapIndex& index = *map.index;
  const unsigned n = index.count[in.opcode];
  const Row* row = map.rows + index.first[in.opcode];
  // The W condition of a legacy row is REX.W; the length of a legacy instruction counts as 0.
  const uint32_t bits = MatchBits(in.reg(), in.pp, in.regForm(), in.rm(), in.w,
                                  in.encoding == kLegacy ? 0 : in.vl, in.mode == 64);
  // Example: reg 2, no prefix, memory form, W 0, length 0 and 32-bit mode give bits 2, 8, 20, 21,
  // 23 and 27. A row with conditions "/2 m" accepts this; one with /3 or r does not.
  for (unsigned i = 0; i < n; ++i, ++row)
    if ((row->match & bits) == bits) return row;
  return nullptr;
}

// ---- Text --------------------------------------------------------------------------------

class Text {
 public:
  // Writes one instruction's text. start and end bound the instruction, and end, the next
  // instruction's position, is the base of RIP-relative operands. The held references must outlive
  // the object.
  Text(LineWriter& out, const Insn& in, const DecodeContext& ctx, const DecodeOptions& options,
       const uint8_t* start, const uint8_t* end)
      : out_(out), in_(in), ctx_(ctx), options_(options), start_(start), end_(end) {}

  // Prints at least minDigits hex digits of a 64-bit value through the 32-bit PutHex. A value
  // above 32 bits writes its high half, then the low half padded to 8 digits. Example: 123456789Ah
  // with minDigits 8 writes 12 and then 3456789A.
  void Hex(uint64_t value, int minDigits) {
    if (value >> 32) {
      out_.PutHex(static_cast<uint32_t>(value >> 32), minDigits > 8 ? minDigits - 8 : 1);
      out_.PutHex(static_cast<uint32_t>(value), 8);
    } else if (minDigits > 8) {
      out_.PutHex(0, minDigits - 8);
      out_.PutHex(static_cast<uint32_t>(value), 8);
    } else {
      out_.PutHex(static_cast<uint32_t>(value), minDigits);
    }
  }

  // Appends the label that f writes for value. A null f appends nothing, and label starts empty,
  // so a function that writes nothing appends nothing as well.
  void Label(LabelFunction f, uint32_t value) {
    if (!f) return;
    char label[kLabelCapacity];
    label[0] = 0;
    f(options_.labels.context, value, label, kLabelCapacity, ctx_.origin, ctx_.imageSize);
    out_.Put(label);
  }
  // The same for a 64-bit address, through the label source's addressLabel.
  void AddressLabel(uint64_t value) {
    if (!options_.labels.addressLabel) return;
    char label[kLabelCapacity];
    label[0] = 0;
    options_.labels.addressLabel(options_.labels.context, value, label, kLabelCapacity,
                                 ctx_.origin, ctx_.imageSize);
    out_.Put(label);
  }
  // A memory address: in 64-bit mode at least 8 digits with a 64-bit label, else the mode's
  // width with the operand label.
  void Address(uint64_t value) {
    // 64-bit mode writes at least 8 digits. Other modes cut the value to 32 bits and write 4
    // digits in 16-bit mode, else 8.
    if (in_.mode == 64) {
      Hex(value, 8);
      AddressLabel(value);
    } else {
      Hex(value & 0xFFFFFFFF, in_.mode == 16 ? 4 : 8);
      Label(options_.labels.operandLabel, static_cast<uint32_t>(value));
    }
  }

  // Chooses the name by operand bytes; any count other than 1, 2 or 8 (4, 0, ...) picks the 32-bit
  // name. Byte registers below 8 use the REX names whenever rex is nonzero, and VEX and EVEX
  // always set 40h there.
  [[gnu::always_inline]] void Gpr(int bytes, unsigned number) {
    switch (bytes) {
      case 1:
        out_.Put(in_.rex && number < 8 ? kGpr8RexTexts[number] : kGpr8Texts[number]);
        break;
      case 2:
        out_.Put(kGpr16Texts[number]);
        break;
      case 8:
        out_.Put(kGpr64Texts[number]);
        break;
      default:
        out_.Put(kGpr32Texts[number]);
        break;
    }
  }

  // More than 32 bytes gives zmm, more than 16 gives ymm, anything else xmm. Example: Vector(64,
  // 17) writes zmm17.
  void Vector(int bytes, unsigned number) {
    out_.Put(bytes > 32 ? "zmm" : bytes > 16 ? "ymm" : "xmm");
    Decimal(number);
  }

  // Writes 0-99. That covers register numbers up to 31 and broadcast counts up to 32.
  void Decimal(unsigned n) {
    if (n >= 10) out_.Put(static_cast<char>('0' + n / 10));
    out_.Put(static_cast<char>('0' + n % 10));
  }

  // Sizes without a keyword (0, 12, ...) append nothing, which callers use for operands that show
  // no size.
  void Keyword(int bytes) {
    const PaddedText* keyword = nullptr;
    switch (bytes) {
      case 1: keyword = &kKeywordTexts[0]; break;
      case 2: keyword = &kKeywordTexts[1]; break;
      case 4: keyword = &kKeywordTexts[2]; break;
      case 6: keyword = &kKeywordTexts[3]; break;
      case 8: keyword = &kKeywordTexts[4]; break;
      case 10: keyword = &kKeywordTexts[5]; break;
      case 16: keyword = &kKeywordTexts[6]; break;
      case 32: keyword = &kKeywordTexts[7]; break;
      case 64: keyword = &kKeywordTexts[8]; break;
      default: return;
    }
    out_.Put(*keyword);
  }

  // The address register of a number at the address size.
  [[gnu::always_inline]] void AddressRegister(unsigned number) {
    out_.Put(in_.addressSize == 64 ? kGpr64Texts[number] : kGpr32Texts[number]);
  }

  // A memory operand: keyword (bytes 0: none), segment, address. vsibBytes: the register size of
  // a vector index, 0 for a general one.
  void MemoryOperand(int bytes, bool bare, int vsibBytes) {
    const Memory& m = in_.mem;
    // Absolute means a displacement-only form: no 16-bit form, no base and no index.
    const bool absolute = m.form16 < 0 && m.base < 0 && m.index < 0;
    const bool segmentShown = in_.segment >= 0;
    // The keyword is dropped only for the absolute operand of a bare row when no segment is shown.
    if (!(absolute && bare && !segmentShown)) Keyword(bytes);
    if (segmentShown) {
      out_.Put(kSegments[in_.segment]);
      out_.Put(':');
    }
    out_.Put('[');
    // RIP-relative operands count from the next instruction's position. When the label source maps
    // that position to an address, disp is added to it, cut to 32 bits with 67h. Otherwise the
    // position plus disp is shown, wrapping at 32 bits. Example: next position 1000h, disp -10h,
    // no address: [00000FF0].
    if (m.rip) {
      const uint32_t next = static_cast<uint32_t>(end_ - ctx_.origin);
      uint64_t address = 0;
      if (options_.labels.memoryAddress &&
          options_.labels.memoryAddress(options_.labels.context, next, &address)) {
        address += static_cast<uint64_t>(m.disp);
        if (in_.addressSize == 32) address &= 0xFFFFFFFF;
        Hex(address, 8);
        out_.Put(']');
        AddressLabel(address);
      } else {
        const uint32_t position = next + static_cast<uint32_t>(m.disp);
        Hex(position, 8);
        out_.Put(']');
        Label(options_.labels.operandLabel, position);
      }
      return;
    }
    // Absolute: disp is cut to the address size. 64-bit mode labels it as an address, other modes
    // as an operand value.
    if (absolute) {
      uint64_t address = static_cast<uint64_t>(m.disp);
      if (in_.addressSize == 32) address &= 0xFFFFFFFF;
      if (in_.addressSize == 16) address &= 0xFFFF;
      if (in_.mode == 64) {
        Hex(address, 8);
        out_.Put(']');
        AddressLabel(address);
      } else {
        Hex(address, in_.mode == 16 ? 4 : 8);
        out_.Put(']');
        Label(options_.labels.operandLabel, static_cast<uint32_t>(address));
      }
      return;
    }
    // any records whether a register was written, so that an index that comes first gets no
    // leading '+'.
    bool any = false;
    if (m.form16 >= 0) {
      out_.Put(kAddress16Forms[m.form16]);
      any = true;
    }
    if (m.base >= 0) {
      AddressRegister(static_cast<unsigned>(m.base));
      any = true;
    }
    if (m.index >= 0) {
      if (any) out_.Put('+');
      // '0' + (1 << scale) gives '2', '4' or '8'. Scale 0 writes no factor.
      if (m.scale) {
        out_.Put(static_cast<char>('0' + (1 << m.scale)));
        out_.Put('*');
      }
      if (vsibBytes)
        Vector(vsibBytes, static_cast<unsigned>(m.index));
      else
        AddressRegister(static_cast<unsigned>(m.index));
    }
    // The displacement is written as a sign and a magnitude: 4 digits, masked to 16 bits, with
    // 16-bit addressing, 8 digits otherwise. Example: disp -8 at 32 bits writes -00000008.
    if (m.disp != 0) {
      if (in_.addressSize == 16) {
        const int32_t d = static_cast<int32_t>(m.disp);
        out_.Put(d < 0 ? '-' : '+');
        out_.PutHex((d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d)) & 0xFFFF, 4);
      } else {
        const int32_t d = static_cast<int32_t>(m.disp);
        out_.Put(d < 0 ? '-' : '+');
        out_.PutHex(d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d), 8);
      }
    }
    out_.Put(']');
  }

  // Only an EVEX instruction's first operand carries the mask and zeroing marks. Example: aaa 3
  // with zeroing writes {k3}{z}.
  void Decorations(bool first) {
    if (!first || in_.encoding != kEvex) return;
    if (in_.aaa) {
      out_.Put("{k", 2);
      Decimal(in_.aaa);
      out_.Put('}');
    }
    if (in_.zeroing) out_.Put("{z}", 3);
  }

  // The broadcast of one element to an operand of operandBytes.
  void Broadcast(int elementBytes, int operandBytes) {
    out_.Put("{1to", 4);
    Decimal(static_cast<unsigned>(operandBytes / elementBytes));
    out_.Put('}');
  }

  // Appends one operand; p is the position of its immediate bytes, returned advanced.
  [[gnu::always_inline]] const uint8_t* Operand(const full::Operand& op, const uint8_t* p,
                                                bool first) {
    // Formats op by its method. Immediate methods read from p and return it advanced; all others
    // return p as it was, so Operands walks the immediates in operand order.
    const Row& row = *in_.row;
    int bytes = SizeBytes(in_, op.size);
    switch (op.method) {
      case kE:
      case kM:
      case kR:
      case kF:
        // The register form names a general register by r/m and REX.B. The memory form goes
        // through MemoryOperand with the row's bare flag.
        if (in_.regForm()) {
          Gpr(bytes, in_.rm() | (in_.rexB() ? 8 : 0));
        } else {
          MemoryOperand(bytes, (row.flags & kFlagBare) != 0, 0);
          Decorations(first);
        }
        break;
      case kG:
        Gpr(bytes, in_.reg() | (in_.rexR() ? 8 : 0));
        break;
      case kZ:
        Gpr(bytes, (in_.opcode & 7) | (in_.rexB() ? 8 : 0));
        break;
      case kB:
        // vvvv names registers 0-15 in 64-bit mode; elsewhere only its low three bits count.
        Gpr(bytes, in_.vvvv & (in_.mode == 64 ? 15 : 7));
        break;
      case kS:
        out_.Put(kSegments[in_.reg()]);
        break;
      case kOs:
        out_.Put(kSegments[(in_.opcode >> 3) & 7]);
        break;
      case kC:
        out_.Put("cr", 2);
        Decimal(in_.reg() | (in_.rexR() ? 8 : 0));
        break;
      case kD:
        out_.Put("dr", 2);
        Decimal(in_.reg() | (in_.rexR() ? 8 : 0));
        break;
      case kV:
        // The reg field, plus 8 for REX.R and 16 for EVEX R'. Example: reg 1 with both gives
        // register 25.
        Vector(bytes, in_.reg() | (in_.rexR() ? 8 : 0) | (in_.evexRPrime ? 16 : 0));
        Decorations(first);
        break;
      case kH:
        Vector(bytes, (in_.vvvv & (in_.mode == 64 ? 15 : 7)) | (in_.evexVPrime ? 16 : 0));
        Decorations(first);
        break;
      case kL:
        // The register sits in bits 4-7 of the immediate byte, with bit 7 dropped outside 64-bit
        // mode. The byte is consumed here.
        Vector(bytes, (p[0] >> 4) & (in_.mode == 64 ? 15 : 7));
        return p + 1;
      case kW:
      case kU:
        // A register form is never smaller than xmm, so a scalar size such as Wd still names an
        // xmm register. EVEX uses X as bit 4 of the r/m register.
        if (in_.regForm()) {
          Vector(bytes < 16 ? 16 : bytes,
                 in_.rm() | (in_.rexB() ? 8 : 0) | (in_.encoding == kEvex && in_.rexX() ? 16 : 0));
          Decorations(first);
        } else if (in_.bcst && row.broadcast) {
          MemoryOperand(row.broadcast, false, 0);
          Broadcast(row.broadcast, bytes);
        } else {
          MemoryOperand(bytes, false, 0);
          Decorations(first);
        }
        break;
      case kX:
      case kXH: {
        // A VSIB index register has the vector length (X) or half of it (XH), and is never smaller
        // than xmm.
        const int indexBytes = op.method == kX ? in_.vectorBytes() : in_.vectorBytes() / 2;
        MemoryOperand(bytes, false, indexBytes < 16 ? 16 : indexBytes);
        Decorations(first);
        break;
      }
      case kP:
        out_.Put("mm", 2);
        Decimal(in_.reg());
        break;
      case kQ:
      case kN:
        if (in_.regForm()) {
          out_.Put("mm", 2);
          Decimal(in_.rm());
        } else {
          MemoryOperand(bytes, false, 0);
        }
        break;
      case kK:
        // An opmask register takes the reg field alone. Decode has already rejected REX.R for it.
        out_.Put('k');
        Decimal(in_.reg());
        Decorations(first);
        break;
      case kKR:
      case kKM:
        if (in_.regForm()) {
          out_.Put('k');
          Decimal(in_.rm());
        } else {
          MemoryOperand(bytes, false, 0);
        }
        break;
      case kKH:
        out_.Put('k');
        // Only the low three bits of vvvv. Decode rejects higher values in 64-bit mode.
        Decimal(in_.vvvv & 7);
        break;
      case kTileR:
        out_.Put("tmm", 3);
        Decimal(in_.reg());
        break;
      case kTileB:
        out_.Put("tmm", 3);
        Decimal(in_.rm());
        break;
      case kTileV:
        out_.Put("tmm", 3);
        Decimal(in_.vvvv & 7);
        break;
      case kT:
        out_.Put("bnd", 3);
        Decimal(in_.reg());
        break;
      case kTM:
        if (in_.regForm()) {
          out_.Put("bnd", 3);
          Decimal(in_.rm());
        } else {
          MemoryOperand(bytes, false, 0);
        }
        break;
      case kAcc:
        Gpr(bytes, 0);
        break;
      case kCl:
        out_.Put("cl", 2);
        break;
      case kDx:
        out_.Put("dx", 2);
        break;
      case kOne:
        out_.Put('1');
        break;
      case kThree:
        out_.Put('3');
        break;
      case kXmm0:
        out_.Put("xmm0", 4);
        break;
      case kXs:
      case kXlat:
        // String and xlat operands show a segment override before the bracket. The es:[di]
        // destination never takes one.
        if (in_.segment >= 0) {
          out_.Put(kSegments[in_.segment]);
          out_.Put(':');
        }
        out_.Put(op.method == kXs ? (in_.addressSize == 16   ? "[si]"
                                     : in_.addressSize == 32 ? "[esi]"
                                                             : "[rsi]")
                                  : (in_.addressSize == 16   ? "[bx]"
                                     : in_.addressSize == 32 ? "[ebx]"
                                                             : "[rbx]"));
        break;
      case kYd:
        out_.Put(in_.addressSize == 16 ? "es:[di]" : in_.addressSize == 32 ? "es:[edi]" : "es:[rdi]");
        break;
      // An 8-byte immediate prints 16 digits with an address label. At operand size 64, a 4-byte
      // immediate that is not a d operand is sign-extended and printed as 64 bits; example
      // FFFFFFF0h prints FFFFFFFFFFFFFFF0. The rest print two digits per byte, labelled as an
      // address in 64-bit mode and as an operand value otherwise.
      case kI: {
        const int n = ImmediateBytes(in_, op);
        if (n == 8) {
          const uint64_t value = ReadUnsigned(p, 8);
          Hex(value, 16);
          AddressLabel(value);
        } else if (in_.operandSize == 64 && n == 4 && op.size != kSzD) {
          const uint64_t value = static_cast<uint64_t>(ReadSigned(p, 4));
          Hex(value, 8);
          AddressLabel(value);
        } else {
          const uint32_t value = static_cast<uint32_t>(ReadUnsigned(p, n));
          out_.PutHex(value, 2 * n);
          if (in_.mode == 64)
            AddressLabel(value);
          else
            Label(options_.labels.operandLabel, value);
        }
        return p + n;
      }
      case kIU: {
        const int n = ImmediateBytes(in_, op);
        out_.PutHex(static_cast<uint32_t>(ReadUnsigned(p, n)), 2 * n);
        return p + n;
      }
      case kIS: {
        const int n = ImmediateBytes(in_, op);
        const int64_t value = ReadSigned(p, n);
        // Wide when the operand size is 64 and the first operand is not a byte. The sign-extended
        // value then prints as 64 bits, otherwise as 32-bit two's complement.
        const bool wide = in_.operandSize == 64 && row.ops[0].size != kSzB;
        if (wide)
          Hex(static_cast<uint64_t>(value), 2 * n);
        else
          out_.PutHex(static_cast<uint32_t>(value), 2 * n);
        return p + n;
      }
      // The target counts from the byte after the displacement. BranchTarget also gets two flags:
      // 16-bit operand size outside 64-bit mode, and 16-bit mode.
      case kJ: {
        const int n = ImmediateBytes(in_, op);
        const uint32_t displacement = static_cast<uint32_t>(ReadSigned(p, n));
        const uint32_t next = static_cast<uint32_t>(p + n - ctx_.origin);
        const uint32_t target =
            BranchTarget(next, displacement, in_.operandSize == 16 && in_.mode != 64, in_.mode == 16);
        out_.PutHex(target, in_.mode == 16 ? 4 : 8);
        Label(options_.labels.branchLabel, target);
        return p + n;
      }
      // With a segment override, moffs is written seg:[addr] with no label. Otherwise 64-bit mode
      // labels it as an address, and other modes use the branch label function with 4 or 8 digits.
      case kO: {
        const int n = ImmediateBytes(in_, op);
        const uint64_t address = ReadUnsigned(p, n);
        if (in_.segment >= 0) {
          out_.Put(kSegments[in_.segment]);
          out_.Put(":[", 2);
          Hex(address, 1);
          out_.Put(']');
        } else if (in_.mode == 64) {
          out_.Put('[');
          Hex(address, 8);
          out_.Put(']');
          AddressLabel(address);
        } else {
          out_.Put('[');
          out_.PutHex(static_cast<uint32_t>(address), in_.mode == 16 ? 4 : 8);
          Label(options_.labels.branchLabel, static_cast<uint32_t>(address));
          out_.Put(']');
        }
        return p + n;
      }
      // A far pointer stores the offset (2 or 4 bytes) first and the 16-bit selector after it, but
      // the text writes selector:offset. Example: bytes 78 56 34 12 08 00 in 32-bit code give
      // 0008:12345678.
      case kA: {
        const int n = ImmediateBytes(in_, op) - 2;
        const uint32_t offset = static_cast<uint32_t>(ReadUnsigned(p, n));
        out_.PutHex(static_cast<uint32_t>(ReadUnsigned(p + n, 2)), 4);
        out_.Put(':');
        out_.PutHex(offset, 2 * n);
        return p + n + 2;
      }
      default:
        break;
    }
    return p;
  }

  // The row's operands, separated by commas.
  [[gnu::always_inline]] void Operands() {
    // q starts at the first byte after ModR/M, SIB and displacement, and each operand consumes its
    // own immediates. Example: an Iw,Ib pair reads two bytes, then one.
    const uint8_t* q = in_.immediates;
    bool first = true;
    for (const full::Operand& op : in_.row->ops) {
      if (op.method == kNoOperand) break;
      if (!first) out_.Put(',');
      q = Operand(op, q, first);
      first = false;
    }
  }

  // The mnemonic: one of its alternatives by operand or address size, and a string
  // instruction's size letter.
  [[gnu::always_inline]] void Mnemonic() {
    const Row& row = *in_.row;
    // Most rows have none of these flags and write their name as parsed.
    if (!(row.flags & (kFlagAlt | kFlagAltAddr | kFlagString | kFlagSizeMark))) [[likely]] {
      out_.PutPadded(row.name, sizeof row.name, row.nameLength, '\t');
      return;
    }
    MnemonicWithAlternatives();
  }
  void MnemonicWithAlternatives() {
    const Row& row = *in_.row;
    const char* name = row.name;
    int length = row.nameLength;
    if (row.flags & (kFlagAlt | kFlagAltAddr)) {
      const int size = row.flags & kFlagAlt ? in_.operandSize : in_.addressSize;
      // Picks alternative 0, 1 or 2 for size 16, 32 or 64 by stepping over '|' separators.
      // Example: "a|b|c" at operand size 32 gives "b".
      int pick = size == 16 ? 0 : size == 32 ? 1 : 2;
      const char* s = name;
      for (; pick > 0; --pick) {
        while (*s && *s != '|') ++s;
        if (*s) ++s;
      }
      const char* e = s;
      while (*e && *e != '|') ++e;
      name = s;
      length = static_cast<int>(e - s);
    }
    if (name == row.name)
      out_.PutPadded(row.name, sizeof row.name, static_cast<size_t>(length));
    else
      out_.Put(name, static_cast<size_t>(length));
    const char sizeLetter = in_.operandSize == 16 ? 'w' : in_.operandSize == 32 ? 'd' : 'q';
    // An even string opcode is the byte form; an odd one takes w, d or q by operand size. Example:
    // A5h at operand size 32 appends d.
    if (row.flags & kFlagString) out_.Put((in_.opcode & 1) == 0 ? 'b' : sizeLetter);
    if (row.flags & kFlagSizeMark) {
      // The default size is 16 in 16-bit mode, 64 for d64 and f64 rows in 64-bit mode, and 32
      // otherwise. The letter is written only when the size differs; example: a d64 row with 66h
      // in 64-bit mode gets w.
      const bool wide = in_.mode == 64 && (row.flags & (kFlagD64 | kFlagF64));
      const int defaultSize = in_.mode == 16 ? 16 : wide ? 64 : 32;
      if (in_.operandSize != defaultSize) out_.Put(sizeLetter);
    }
    out_.Put('\t');
  }

  // The prefix texts: lock, and repeat prefixes that the row does not take as its own.
  void Prefixes(const uint8_t* prefixEnd, bool repeatShown) {
    // Walks the prefix bytes in order, capped at 15, so a repeated prefix is written each time.
    // lock is always written; F2h and F3h only when repeatShown.
    if (prefixEnd - start_ > kMaxInstructionLength) prefixEnd = start_ + kMaxInstructionLength;
    for (const uint8_t* q = start_; q < prefixEnd; ++q) {
      if (*q == 0xF0) out_.Put("lock ", 5);
      if (repeatShown && *q == 0xF2) out_.Put("repne ", 6);
      if (repeatShown && *q == 0xF3) out_.Put("repe ", 5);
    }
  }

 private:
  LineWriter& out_;
  const Insn& in_;
  const DecodeContext& ctx_;
  const DecodeOptions& options_;
  const uint8_t* start_;
  const uint8_t* end_;
};

// ---- x87 ---------------------------------------------------------------------------------

// Register forms that the classic maps leave undefined, by escape and reg field.
struct FpuExtra {
  const char* name;
  uint8_t pattern;  // 0: st(i), 1: st,st(i), 2: named by r/m
  const char* named[8];
};
// Indexed by escape (opcode minus D8h) and reg field. An empty entry has a null name, which leaves
// the form undefined. With pattern 2 the name comes from named[r/m], and an empty string is
// undefined too.
inline constexpr FpuExtra kFpuExtraRegs[8][8] = {
    {},
    {{}, {}, {}, {"fstp", 0, {}}, {}, {}, {}, {}},
    {{"fcmovb", 1, {}}, {"fcmove", 1, {}}, {"fcmovbe", 1, {}}, {"fcmovu", 1, {}}, {}, {}, {}, {}},
    {{"fcmovnb", 1, {}}, {"fcmovne", 1, {}}, {"fcmovnbe", 1, {}}, {"fcmovnu", 1, {}},
     {"", 2, {"feni", "fdisi", "", "", "fsetpm", "", "", ""}}, {"fucomi", 1, {}}, {"fcomi", 1, {}}, {}},
    {{}, {}, {"fcom", 0, {}}, {"fcomp", 0, {}}, {}, {}, {}, {}},
    {{}, {"fxch", 0, {}}, {}, {}, {}, {}, {}, {}},
    {{}, {}, {"fcomp", 0, {}}, {}, {}, {}, {}, {}},
    {{"ffreep", 0, {}}, {"fxch", 0, {}}, {"fstp", 0, {}}, {"fstp", 0, {}}, {}, {"fucomip", 1, {}},
     {"fcomip", 1, {}}, {}},
};

template <bool kEmit>
const uint8_t* DecodeX87(Insn& in, const uint8_t* p, const uint8_t* start, const uint8_t* prefixEnd,
                         DecodeContext& ctx, const DecodeOptions& options, bool& valid) {
  // An x87 escape always has a ModR/M byte.
  in.modrm = *p++;
  in.hasModRM = true;
  const unsigned esc = in.opcode - 0xD8u;
  const unsigned reg = in.reg(), rm = in.rm();
  // Register forms try the classic map's name first (pattern 3, laid out by the entry's register
  // pattern), then the extra table's name and layout. No name, a lock prefix or more than 15 bytes
  // make the form undefined.
  if (in.regForm()) {
    const FpuEntry& e = kFpuMaps[esc][reg];
    const char* name = FpuRegisterName(e, rm);
    const FpuExtra& extra = kFpuExtraRegs[esc][reg];
    int pattern = -1;
    if (name) {
      pattern = 3;
    } else if (extra.name) {
      if (extra.pattern == 2) {
        name = extra.named[rm];
        if (name && !name[0]) name = nullptr;
        pattern = 2;
      } else {
        name = extra.name;
        pattern = extra.pattern;
      }
    }
    if (!name || in.lock || p - start > kMaxInstructionLength) {
      valid = false;
      return p;
    }
    if constexpr (kEmit) {
      LineWriter& out = *ctx.out;
      Text(out, in, ctx, options, start, p).Prefixes(prefixEnd, true);
      out.Put(name);
      // r/m is the stack register number 0-7, so one digit is enough.
      const char digit = static_cast<char>('0' + rm);
      if (pattern == 3) {
        switch (e.regPattern) {
          case FpuStI: out.Put("\tst(", 4); out.Put(digit); out.Put(')'); break;
          case FpuStIst: out.Put("\tst(", 4); out.Put(digit); out.Put("),st", 4); break;
          case FpuStStI: out.Put("\tst,st(", 7); out.Put(digit); out.Put(')'); break;
          case FpuNamedAx: out.Put("\tax", 3); break;
          default: break;
        }
      } else if (pattern == 0) {
        out.Put("\tst(", 4);
        out.Put(digit);
        out.Put(')');
      } else if (pattern == 1) {
        out.Put("\tst,st(", 7);
        out.Put(digit);
        out.Put(')');
      }
    }
    return p;
  }
  const FpuEntry& e = kFpuMaps[esc][reg];
  const char* name = e.mnemonic;
  uint32_t sizeCode = e.sizeCode;
  // Memory forms with reg 1 that the map leaves empty in DBh, DDh and DFh are fisttp, with a
  // dword, qword and word operand.
  if (!HasText(name) && reg == 1 && (esc == 3 || esc == 5 || esc == 7)) {
    name = "fisttp";
    sizeCode = esc == 3 ? SizeCodeDword : esc == 5 ? SizeCodeQword : SizeCodeWord;
  }
  // The memory operand is decoded before the checks, so the length test includes its displacement.
  p = DecodeMemory(in, p);
  if (!HasText(name) || in.lock || p - start > kMaxInstructionLength) {
    valid = false;
    return p;
  }
  if constexpr (kEmit) {
    LineWriter& out = *ctx.out;
    Text text(out, in, ctx, options, start, p);
    text.Prefixes(prefixEnd, true);
    out.Put(name);
    out.Put(kSizeCodeSuffix[sizeCode]);
    out.Put('\t');
    // The mnemonic already carries the size suffix, so the operand is written with size 0, which
    // gives no keyword.
    text.MemoryOperand(0, false, 0);
  }
  return p;
}

// ---- Lengths of the common instructions --------------------------------------------------

// The opcodes of the one-byte and 0F maps whose rows take every ModR/M and prefix form alike,
// with one immediate layout: their length needs no row. Per mode (other, 64-bit) and opcode:
// bit 0 ModR/M, bits 1-4 the immediate class; 0 for the opcodes that the rows decide.
enum ImmediateClass : uint8_t {
  // Immediate layouts the fast path counts from a table. kImmUnknown marks layouts it cannot count
  // and also bounds the table.
  kImmNone, kImm1, kImm2, kImmZ, kImmV, kImmJz, kImmMoffs, kImmFar, kImmEnter, kImmUnknown,
};

constexpr uint8_t ImmediateClassOf(const Row& row) {
  uint8_t cls = kImmNone;
  int count = 0;
  for (const Operand& op : row.ops) {
    uint8_t c = kImmNone;
    switch (op.method) {
      case kI: case kIU: case kIS:
        c = op.size == kSzB   ? uint8_t{kImm1}
            : op.size == kSzW ? uint8_t{kImm2}
            : op.size == kSzZ ? uint8_t{kImmZ}
            : op.size == kSzV ? uint8_t{kImmV}
                              : uint8_t{kImmUnknown};
        break;
      case kJ:
        c = op.size == kSzB ? uint8_t{kImm1} : uint8_t{kImmJz};
        break;
      case kO: c = kImmMoffs; break;
      case kA: c = kImmFar; break;
      case kL: c = kImmUnknown; break;
      default: break;
    }
    if (c == kImmNone) continue;
    ++count;
    if (count == 1)
      cls = c;
    else
      cls = cls == kImm2 && c == kImm1 && count == 2 ? uint8_t{kImmEnter} : uint8_t{kImmUnknown};
  }
  return cls;
}

// Methods the rows' checks may reject, or that read fields the fast path does not decode (vvvv,
// the immediate's register). An opcode with any such operand is left to the rows.
constexpr bool ConstrainedMethod(uint8_t method) {
  switch (method) {
    case kR: case kU: case kN: case kKR: case kS: case kC: case kD: case kT: case kTM:
    case kX: case kXH: case kF: case kK: case kKM: case kKH: case kB: case kH: case kL:
    case kTileR: case kTileB: case kTileV:
      return true;
    default:
      return false;
  }
}

// Fast-path information of an opcode: bit 0 ModR/M, bits 1-4 the immediate class, bit 5 memory
// forms only, bit 6 known; bits 8-11 the mandatory prefixes (none, 66h, F3h, F2h) it is
// defined with.
inline constexpr uint16_t kFastModRM = 1, kFastMemoryOnly = 1 << 5, kFastKnown = 1 << 6;

// Per opcode and reg field (reg -1: every reg field alike, else only that one).
template <size_t N>
constexpr uint16_t FastInfo(const Row (&rows)[N], const MapIndex& index, uint8_t opcode, bool mode64,
                            int onlyReg) {
  // covered[pp][reg] records which prefix code and reg field some counted row accepts.
  bool covered[4][8] = {};
  bool any = false, memoryOnly = false;
  uint8_t cls = kImmUnknown;
  for (unsigned i = 0; i < index.count[opcode]; ++i) {
    const Row& row = rows[index.first[opcode] + i];
    // Rows valid only in the other mode do not count.
    if (row.mode == (mode64 ? kModeNot64 : kModeOnly64)) continue;
    if (onlyReg >= 0 && row.reg >= 0 && row.reg != onlyReg) continue;
    // Any condition beyond reg and prefix, or a norip row, needs the rows' checks, so the opcode
    // gets 0.
    if (row.mod != kModAny || row.rm >= 0 || row.w >= 0 || row.prefix == kPfxNoRep ||
        (row.flags & kFlagNoRip))
      return 0;
    for (const Operand& op : row.ops) {
      if (ConstrainedMethod(op.method)) return 0;
      if (op.method == kM) memoryOnly = true;
    }
    // All counted rows must share one immediate class, because the fast path reads the immediate's
    // length from the table without choosing a row.
    const uint8_t c = ImmediateClassOf(row);
    if (!any) {
      any = true;
      cls = c;
    } else if (c != cls) {
      return 0;
    }
    for (int pp = 0; pp < 4; ++pp) {
      const bool match = row.prefix == kPfxAny || (row.prefix == kPfxNone && pp == 0) ||
                         (row.prefix == kPfx66 && pp == 1) || (row.prefix == kPfxF3 && pp == 2) ||
                         (row.prefix == kPfxF2 && pp == 3);
      if (!match) continue;
      for (int reg = 0; reg < 8; ++reg)
        if (row.reg < 0 || row.reg == reg) covered[pp][reg] = true;
    }
  }
  // Example: a single "np" row covering every reg field gives only bit 8. Rows for 66h on reg 0-3
  // alone, asked for every reg field, return 0, because that prefix covers only some reg fields.
  if (!any || cls == kImmUnknown) return 0;
  uint16_t prefixes = 0;
  for (int pp = 0; pp < 4; ++pp) {
    int n = 0;
    for (int reg = 0; reg < 8; ++reg) n += covered[pp][reg] && (onlyReg < 0 || reg == onlyReg);
    if (n == (onlyReg < 0 ? 8 : 1)) prefixes |= static_cast<uint16_t>(1 << (8 + pp));
    else if (n != 0) return 0;  // some reg fields only: the rows decide
  }
  return static_cast<uint16_t>((index.modrm[opcode] ? kFastModRM : 0) | cls << 1 |
                               (memoryOnly ? kFastMemoryOnly : 0) | kFastKnown | prefixes);
}

struct FastTable {
  // map0 is indexed by the reg field as well, because one-byte opcodes often differ by it. 0F
  // opcodes are fast only when all reg fields agree.
  uint16_t map0[256][8] = {};  // by opcode and reg field
  uint16_t map0F[256] = {};
};

constexpr FastTable MakeFastTable(bool mode64) {
  FastTable t;
  for (int op = 0; op < 256; ++op) {
    const uint8_t opcode = static_cast<uint8_t>(op);
    // Opcodes without ModR/M get one entry for every reg field, taken over all rows, because the
    // byte indexed there is not a ModR/M byte.
    for (int reg = 0; reg < 8; ++reg)
      t.map0[op][reg] = kIndex0.modrm[op] ? FastInfo(kMap0, kIndex0, opcode, mode64, reg)
                                          : FastInfo(kMap0, kIndex0, opcode, mode64, -1);
    t.map0F[op] = FastInfo(kMap0F, kIndex0F, opcode, mode64, -1);
  }
  // Escapes and the bytes that start VEX and EVEX prefixes take the rows' path.
  for (int reg = 0; reg < 8; ++reg) {
    t.map0[0x0F][reg] = 0;
    // In 64-bit mode these bytes always begin a VEX or EVEX prefix, so the fast path never takes
    // them.
    if (mode64) t.map0[0xC4][reg] = t.map0[0xC5][reg] = t.map0[0x62][reg] = 0;
  }
  t.map0F[0x38] = t.map0F[0x3A] = 0;
  return t;
}
inline constexpr FastTable kFastTables[2] = {MakeFastTable(false), MakeFastTable(true)};

// Prefix bytes by mode (other, 64-bit): what each sets. 0 for the bytes that are no prefix.
// F3h and F2h set kPrefixRep, F2h also bit 4: bits >> 4 of either is its mandatory prefix code
// (2 F3h, 3 F2h).
enum PrefixBits : uint8_t {
  kPrefixOpsize = 1, kPrefixAddr = 2, kPrefixRex = 4, kPrefixLock = 8, kPrefixRep = 0x20,
  kPrefixF3 = 0x20, kPrefixF2 = 0x30, kPrefixSegment = 0x40,
};
struct PrefixTable {
  uint8_t bits[256] = {};
};
// REX bytes 40h-4Fh are prefixes only in 64-bit mode; other modes read them as opcodes.
constexpr PrefixTable MakePrefixTable(bool mode64) {
  PrefixTable t;
  for (uint8_t b : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65}) t.bits[b] = kPrefixSegment;
  t.bits[0x66] = kPrefixOpsize;
  t.bits[0x67] = kPrefixAddr;
  t.bits[0xF0] = kPrefixLock;
  t.bits[0xF2] = kPrefixF2;
  t.bits[0xF3] = kPrefixF3;
  if (mode64)
    for (int b = 0x40; b < 0x50; ++b) t.bits[b] = kPrefixRex;
  return t;
}
inline constexpr PrefixTable kPrefixTables[2] = {MakePrefixTable(false), MakePrefixTable(true)};

// Bytes of an immediate class by mode (16, 32, 64) and the size prefixes: index
// class * 8 + 66h * 4 + REX.W * 2 + 67h.
struct ImmediateBytesTable {
  // One row per mode. Each class has 8 entries, for the combinations of 66h, REX.W and 67h;
  // kImmUnknown has none.
  uint8_t bytes[3][kImmUnknown * 8] = {};
};
constexpr ImmediateBytesTable MakeImmediateBytesTable() {
  ImmediateBytesTable t;
  for (int m = 0; m < 3; ++m) {
    const int mode = 16 << m;
    const bool mode64 = mode == 64;
    for (int cls = 0; cls < kImmUnknown; ++cls)
      for (int k = 0; k < 8; ++k) {
        // REX.W counts only in 64-bit mode. There the operand size is 64 with REX.W, else 16 with
        // 66h; in other modes 66h flips the mode's default.
        const bool opsize = k & 4, rexW = (k & 2) && mode64, addr = k & 1;
        const int operandSize =
            mode64 ? (rexW ? 64 : opsize ? 16 : 32) : ((mode == 16) != opsize ? 16 : 32);
        const bool addr16 = !mode64 && ((mode == 16) != addr);
        int n = 0;
        switch (cls) {
          case kImm1: n = 1; break;
          case kImm2: n = 2; break;
          case kImmZ: n = operandSize == 16 ? 2 : 4; break;
          case kImmV: n = operandSize / 8; break;
          // Relative branches ignore 66h in 64-bit mode and take 4 bytes.
          case kImmJz: n = operandSize == 16 && !mode64 ? 2 : 4; break;
          // moffs follows the address size: 8 bytes in 64-bit mode (4 with 67h), 2 with 16-bit
          // addressing, else 4. Example: 16-bit mode with 67h addresses with 32 bits, so 4.
          case kImmMoffs: n = mode64 ? (addr ? 4 : 8) : addr16 ? 2 : 4; break;
          case kImmFar: n = operandSize == 16 ? 4 : 6; break;
          case kImmEnter: n = 3; break;
          default: break;
        }
        t.bytes[m][cls * 8 + k] = static_cast<uint8_t>(n);
      }
  }
  return t;
}
inline constexpr ImmediateBytesTable kImmediateBytes = MakeImmediateBytesTable();

// The end of the instruction at start when the fast tables know it, else null. The ModR/M bytes
// are counted without branches on their values.
template <int kMode>
[[gnu::always_inline]] inline const uint8_t* FastLength(const uint8_t* start) {
  constexpr bool mode64 = kMode == 64;
  const PrefixTable& prefixes = kPrefixTables[mode64];
  // Uses only the prefixes, the opcode, the byte after it and the tables. Whatever these cannot
  // settle returns null and goes to the rows.
  const uint8_t* p = start;
  unsigned seen = 0;  // PrefixBits of the legacy prefixes
  unsigned rexW = 0;  // 2 with REX.W
  unsigned rep = 0;   // the mandatory prefix code of the last of F2h, F3h
  for (unsigned bits; (bits = prefixes.bits[*p]) != 0; ++p) {
    // A legacy prefix clears rexW, so only a REX directly before the opcode counts. (b >> 2) & 2
    // is 2 when REX.W is set; example: 48h gives 2.
    if (bits == kPrefixRex) {
      rexW = (*p >> 2) & 2;
      continue;
    }
    // A lock prefix needs the rows' test of the row's lock flag.
    if (bits == kPrefixLock) return nullptr;
    seen |= bits;
    if (bits & kPrefixRep) rep = bits >> 4;
    rexW = 0;
  }
  const FastTable& table = kFastTables[mode64];
  uint16_t info;
  // 0F opcodes are indexed by their second byte alone. 0F 38 and 0F 3A hold 0 and go to the rows.
  const uint8_t opcode = *p++;
  if (opcode == 0x0F)
    info = table.map0F[*p++];
  else
    info = table.map0[opcode][(*p >> 3) & 7];
  // The mandatory prefix code: the last of F2h or F3h, else 1 for 66h, else 0.
  const unsigned pp = rep ? rep : seen & kPrefixOpsize;
  if (!(info >> (8 + pp) & 1)) return nullptr;
  const unsigned addr = (seen >> 1) & 1;
  // The ModR/M byte with its SIB and displacement, or nothing.
  const uint8_t modrm = *p;
  if ((info & kFastMemoryOnly) && modrm >= 0xC0) return nullptr;
  // Index 1 means 16-bit addressing: 16-bit mode without 67h, or 32-bit mode with it. The count is
  // the entry's low seven bits plus one for ModR/M, and four more when bit 7 is set and the next
  // byte's low bits are 5. It is computed even without ModR/M, then dropped.
  unsigned n = kModRMLengths.bytes[!mode64 && ((kMode == 16) != (addr != 0))][modrm];
  n = (n & 0x7F) + ((n >> 7 & ((p[1] & 7) == 5)) << 2) + 1;
  p += info & kFastModRM ? n : 0;
  p += kImmediateBytes
           .bytes[kMode / 32][((info >> 1) & 15) * 8 + (seen & kPrefixOpsize) * 4 + rexW + addr];
  // An instruction longer than 15 bytes goes to the rows, which report it undefined.
  return p - start > kMaxInstructionLength ? nullptr : p;
}

// ---- The decoder -------------------------------------------------------------------------

// The operand size of a legacy encoding: REX.W and the rows' 64-bit defaults, and 66h unless the
// row takes it as its mandatory prefix.
[[gnu::always_inline]] inline uint8_t LegacyOperandSize(const Insn& in, const Row& row,
                                                        bool mode64, bool mode16) {
  // 66h flips the size unless the row uses it as its mandatory prefix. In 64-bit mode, REX.W or
  // f64 gives 64, otherwise 66h gives 16, otherwise d64 gives 64. Elsewhere 66h flips the mode's
  // default; example: 16-bit mode with 66h gives 32.
  const bool flip = in.opsizePrefix && row.prefix != kPfx66;
  if (mode64) {
    if (in.w || (row.flags & kFlagF64)) return 64;
    if (flip) return 16;
    return row.flags & kFlagD64 ? 64 : 32;
  }
  return mode16 != flip ? 16 : 32;
}

// An undefined instruction: its lock and repeat prefix texts, then its first byte.
template <bool kEmit>
[[gnu::noinline, gnu::cold]] const uint8_t* Undefined(const uint8_t* start,
                                                      const uint8_t* prefixEnd,
                                                      DecodeContext& ctx,
                                                      const DecodeOptions& options) {
  // Writes the prefix texts, then "db" and the first byte in hex. The position moves one byte, so
  // the next call starts at the second byte.
  if constexpr (kEmit) {
    LineWriter& out = *ctx.out;
    const Insn in;
    Text(out, in, ctx, options, start, start + 1).Prefixes(prefixEnd, true);
    out.Put("db\t", 3);
    out.PutHex(*start, 2);
  }
  return start + 1;
}

template <bool kEmit>
[[gnu::always_inline]] inline const uint8_t* Decode(const uint8_t* const start, DecodeContext& ctx,
                                                    const DecodeOptions& options) {
  // The order follows the encoding: prefixes, opcode and map, ModR/M, row, operand size, memory
  // operand and immediates, the checks that make an encoding undefined, and, with kEmit, the text.
  // Every failure leaves through undefined, which advances one byte.
  Insn in;
  in.mode = options.mode;
  const bool mode64 = in.mode == 64;
  const uint8_t* p = start;
  const uint8_t* prefixEnd = start;
  auto undefined = [&] { return Undefined<kEmit>(start, prefixEnd, ctx, options); };

  // Legacy prefixes and REX.
  for (;;) {
    const uint8_t b = *p;
    // The prefix table of other modes has no REX bytes, so REX is tested here, and only in 64-bit
    // mode.
    if (!(kPrefixTables[0].bits[b])) [[likely]] {
      if (mode64 && (b & 0xF0) == 0x40) {
        in.rex = b;
        ++p;
        continue;
      }
      break;
    }
    switch (b) {
      case 0x26: case 0x2E: case 0x36: case 0x3E:
        // (b >> 3) & 3 gives 0-3 for es, cs, ss and ds; example 2Eh gives 1. In 64-bit mode these
        // overrides are ignored. Each legacy prefix clears a REX before it.
        if (!mode64) in.segment = (b >> 3) & 3;
        in.rex = 0;
        ++p;
        continue;
      case 0x64: case 0x65:
        in.segment = b - 0x60;
        in.rex = 0;
        ++p;
        continue;
      case 0x66:
        in.opsizePrefix = true;
        in.rex = 0;
        ++p;
        continue;
      case 0x67:
        in.addrPrefix = true;
        in.rex = 0;
        ++p;
        continue;
      case 0xF0:
        in.lock = true;
        in.rex = 0;
        ++p;
        continue;
      default:  // F2h, F3h
        in.rep = b;
        in.rex = 0;
        ++p;
        continue;
    }
  }
  prefixEnd = p;
  // Fifteen prefix bytes leave no room for an opcode.
  if (p - start >= kMaxInstructionLength) return undefined();

  if (mode64) {
    in.addressSize = in.addrPrefix ? 32 : 64;
  } else {
    const int natural = in.mode;
    // 67h swaps 16- and 32-bit addressing; in 64-bit mode it gives 32.
    in.addressSize = in.addrPrefix ? (natural == 16 ? 32 : 16) : natural;
  }
  // Whichever of F3h and F2h came last wins over 66h as the mandatory prefix.
  in.pp = in.rep == 0xF3 ? 2 : in.rep == 0xF2 ? 3 : in.opsizePrefix ? 1 : 0;
  in.w = in.rex & 8;

  Map map = kLegacyMaps[0];
  in.opcode = *p++;
  if (in.opcode == 0x0F) {
    const uint8_t second = *p++;
    if (second == 0x38) {
      map = kLegacyMaps[2];
      in.opcode = *p++;
    } else if (second == 0x3A) {
      map = kLegacyMaps[3];
      in.opcode = *p++;
    } else {
      map = kLegacyMaps[1];
      in.opcode = second;
    }
  } else if ((in.opcode == 0xC4 || in.opcode == 0xC5 || in.opcode == 0x62) &&
             (mode64 || (p[0] & 0xC0) == 0xC0)) {
    // Outside 64-bit mode, C4h, C5h and 62h start VEX or EVEX only when the next byte's top two
    // bits are set. A VEX or EVEX prefix after REX, 66h, F2h, F3h or lock is undefined.
    if (in.rex || in.opsizePrefix || in.rep || in.lock) return undefined();
    const uint8_t b1 = *p++;
    if (in.opcode == 0xC5) {
      in.encoding = kVex;
      // The two-byte form puts the inverted R into REX bit 2. Its map is 0F, and W stays 0.
      in.rex = static_cast<uint8_t>(0x40 | (b1 & 0x80 ? 0 : 4));
      in.vvvv = (~b1 >> 3) & 15;
      in.vl = (b1 >> 2) & 1;
      in.pp = b1 & 3;
      map = kVexMaps[1];
    } else if (in.opcode == 0xC4) {
      const uint8_t b2 = *p++;
      in.encoding = kVex;
      // The inverted R, X and B (bits 7-5 of the first byte) become REX bits 2-0, and W becomes
      // bit 3. Example: first byte E1h has all three set, so none extends, and selects map 1.
      in.rex = static_cast<uint8_t>(0x40 | ((~b1 >> 5) & 7) | (b2 & 0x80 ? 8 : 0));
      in.w = b2 & 0x80;
      in.vvvv = (~b2 >> 3) & 15;
      in.vl = (b2 >> 2) & 1;
      in.pp = b2 & 3;
      const unsigned m = b1 & 0x1F;
      if (m < 1 || m > 3) return undefined();
      map = kVexMaps[m];
    } else {
      const uint8_t b2 = *p++;
      const uint8_t b3 = *p++;
      // Bit 3 of the first payload byte must be 0 and bit 2 of the second must be 1; otherwise the
      // encoding is undefined.
      if ((b1 & 0x08) || !(b2 & 0x04)) return undefined();
      in.encoding = kEvex;
      in.rex = static_cast<uint8_t>(0x40 | ((~b1 >> 5) & 7) | (b2 & 0x80 ? 8 : 0));
      in.evexRPrime = !(b1 & 0x10);
      in.w = b2 & 0x80;
      in.vvvv = (~b2 >> 3) & 15;
      in.pp = b2 & 3;
      in.zeroing = b3 & 0x80;
      // L'L is 0-2 for 128-512 bits. 3 is rejected later unless embedded rounding takes it.
      in.vl = (b3 >> 5) & 3;
      in.bcst = b3 & 0x10;
      in.evexVPrime = !(b3 & 0x08);
      in.aaa = b3 & 7;
      // p is at the opcode here, so p[1] is the ModR/M byte. EVEX.b with mod 3 is rounding
      // control, not broadcast.
      if (in.bcst && p[1] >= 0xC0) {
        // Embedded rounding: the length field is the rounding mode, the length is 512 bits.
        in.rounding = in.vl;
        in.vl = 2;
      }
      const unsigned m = b1 & 7;
      if (!kEvexMaps[m].rows) return undefined();
      map = kEvexMaps[m];
    }
    if (!mode64) {
      // Outside 64-bit mode the inverted bits that select r8-r15 and the upper registers are
      // ignored.
      in.rex &= 0x48;
      // Masking with 48h keeps 40h and W, so R, X and B cannot select registers 8-15.
      in.evexRPrime = false;
      // Outside 64-bit mode the inverted V' must be clear; set, the encoding is undefined.
      if (in.evexVPrime) return undefined();
    }
    // The opcode follows the VEX or EVEX payload.
    in.opcode = *p++;
  } else if (in.opcode >= 0xD8 && in.opcode <= 0xDF) {
    // x87 escapes use their own tables, so the operand size is set here without a row.
    in.operandSize = mode64 ? (in.w ? 64 : in.opsizePrefix ? 16 : 32)
                            : ((in.mode == 16) != in.opsizePrefix ? 16 : 32);
    bool valid = true;
    const uint8_t* end = DecodeX87<kEmit>(in, p, start, prefixEnd, ctx, options, valid);
    if (!valid || end - start > kMaxInstructionLength) return undefined();
    return end;
  }

  // Whether ModR/M follows depends on the opcode, not the row, so it is read before the row search
  // that tests its fields.
  if (map.index->modrm[in.opcode]) {
    in.modrm = *p++;
    in.hasModRM = true;
  }
  // 90h with REX.B exchanges r8 and rax.
  const uint8_t opcode = in.opcode;
  // Searching 91h's rows makes 90h with REX.B an xchg. The opcode is restored afterwards, so a Z
  // operand reads (90h & 7) | 8, which is r8. F3h 90h keeps 90h's rows.
  if (in.encoding == kLegacy && map.rows == kMap0 && opcode == 0x90 && in.rexB() &&
      in.rep != 0xF3)
    in.opcode = 0x91;
  // An opcode with no rows is undefined without a search.
  const Row* row = map.index->count[in.opcode] ? FindRow(in, map) : nullptr;
  in.opcode = opcode;
  if (!row) return undefined();
  in.row = row;

  // Operand size.
  if (in.encoding != kLegacy)
    in.operandSize = mode64 && in.w ? 64 : 32;
  else
    in.operandSize = LegacyOperandSize(in, *row, mode64, in.mode == 16);

  // The summary bits decide which checks below run, so most rows skip them.
  const uint8_t summary = row->summary;
  // Moves to and from control and debug registers ignore the mod field.
  if (summary & kSumControl) in.modrm |= 0xC0;
  in.vsib = summary & kSumVsib;
  // The memory operand is decoded first, because the immediates follow its displacement.
  if (in.hasModRM && !in.regForm()) p = DecodeMemory(in, p);
  in.immediates = p;
  // Immediate bytes are added per operand. Operand later reads them from in.immediates in the same
  // order.
  if (summary & kSumImmediate) {
    for (const full::Operand& op : row->ops) {
      if (op.method == kNoOperand) break;
      p += ImmediateBytes(in, op);
    }
  }
  // The 15-byte limit counts the prefixes too.
  if (p - start > kMaxInstructionLength) return undefined();

  // Encodings that the processor rejects.
  if (in.lock && (!(row->flags & kFlagLock) || in.regForm())) return undefined();
  if ((row->flags & kFlagNoRip) && in.mem.rip) return undefined();
  if ((row->flags & kFlagSib) && in.rm() != 4) return undefined();
  if (summary & kSumChecked) {
    // A segment-register move with reg 1 (cs) as first operand is undefined.
    if (row->ops[0].method == kS && in.reg() == 1) return undefined();  // mov cs
    // 16-bit addressing cannot encode a VSIB or a bound-register memory operand.
    if (in.addressSize == 16 && !in.regForm() &&
        (in.vsib || row->ops[0].method == kT || row->ops[1].method == kT))
      return undefined();
    // With REX.R added, the valid numbers are control registers 0, 2, 3, 4 and 8, debug registers
    // 0-7, segment registers 0-5 and bound registers 0-3.
    const unsigned reg = in.reg() | (in.rexR() ? 8 : 0);
    for (const full::Operand& op : row->ops) {
      if (op.method == kC && !(reg == 0 || reg == 2 || reg == 3 || reg == 4 || reg == 8))
        return undefined();
      if (op.method == kD && reg > 7) return undefined();
      if (in.hasModRM && in.regForm() && IsMemoryOnly(op.method)) return undefined();
      if (in.hasModRM && !in.regForm() && IsRegisterOnly(op.method)) return undefined();
      if (op.method == kS && in.reg() > 5) return undefined();
      if (op.method == kT && reg > 3) return undefined();
      if (op.method == kTM && in.regForm() && (in.rm() | (in.rexB() ? 8 : 0)) > 3)
        return undefined();
    }
  }
  if (in.encoding != kLegacy) {
    const bool vsib = in.vsib;
    const bool usesVvvv = summary & kSumVvvv;
    // vvvv must be 0 (encoded as all ones) when no operand uses it.
    if (!usesVvvv && in.vvvv != 0) return undefined();
    for (const full::Operand& op : row->ops) {
      // Opmask registers are k0-k7.
      if ((op.method == kK && in.rexR()) || (op.method == kKH && in.vvvv > 7 && in.mode == 64))
        return undefined();
      // Tile registers are tmm0-tmm7; a tile operation names three different ones.
      if ((op.method == kTileR && in.rexR()) || (op.method == kTileB && in.rexB()) ||
          (op.method == kTileV && in.vvvv > 7))
        return undefined();
    }
    // A tile operation with a vvvv tile as third operand needs three different tile registers.
    if (row->ops[2].method == kTileV) {
      const unsigned a = in.reg(), b = in.rm(), c = in.vvvv & 7;
      if (a == b || a == c || b == c) return undefined();
    }
    if (vsib) {
      // A vector index needs a SIB byte; destination, index and mask are distinct registers.
      if (in.rm() != 4) return undefined();
      // Both registers are compared with their high bits: the destination from reg, REX.R and R',
      // the index from SIB and V'. Example: destination 3 with index 3 is undefined. VEX also
      // keeps the mask in vvvv apart from both.
      const unsigned dest = in.reg() | (in.rexR() ? 8 : 0) | (in.evexRPrime ? 16 : 0);
      const unsigned index = static_cast<unsigned>(in.mem.index < 0 ? 4 : in.mem.index) |
                             (in.encoding == kEvex && in.evexVPrime ? 16 : 0);
      if (row->ops[0].method == kV) {
        if (dest == index) return undefined();
        const unsigned mask = in.vvvv & (in.mode == 64 ? 15 : 7);
        if (in.encoding == kVex && (dest == mask || index == mask)) return undefined();
      }
    }
    if (in.encoding == kEvex) {
      // With neither a vvvv operand nor VSIB, V' must be clear.
      if (!usesVvvv && !vsib && in.evexVPrime) return undefined();
      // Bit 4 from V' lets the text name index registers 16-31.
      if (vsib && in.mem.index >= 0) in.mem.index |= in.evexVPrime ? 16 : 0;
      if (in.aaa && !(row->flags & kFlagMask)) return undefined();
      if (!in.aaa && (row->flags & kFlagMaskRequired)) return undefined();
      // Zeroing needs the row's kz, a mask register, and no memory destination.
      if (in.zeroing && (!(row->flags & kFlagZero) || !in.aaa ||
                         (!in.regForm() && row->ops[0].method == kW)))
        return undefined();
      // EVEX.R' extends no opmask or general register in the reg field.
      if (in.evexRPrime && (row->ops[0].method == kK || row->ops[1].method == kK ||
                            row->ops[0].method == kG || row->ops[1].method == kG))
        return undefined();
      // For dd rows the destination differs from vvvv and, in a register form, from r/m.
      if (row->flags & kFlagDistinct) {
        const int dest = static_cast<int>(in.reg() | (in.rexR() ? 8 : 0) | (in.evexRPrime ? 16 : 0));
        const int source = static_cast<int>(in.rm() | (in.rexB() ? 8 : 0) | (in.rexX() ? 16 : 0));
        const int vvvv = in.vvvv & (mode64 ? 15 : 7);
        if (dest == (vvvv | (in.evexVPrime ? 16 : 0)) || (in.regForm() && dest == source))
          return undefined();
      }
      // EVEX.b on a register form means rounding or sae, or is ignored with bi. On a memory form
      // it needs a row that broadcasts.
      if (in.bcst) {
        if (in.regForm()) {
          if (!(row->flags & (kFlagSae | kFlagBcstIgnored))) return undefined();
        } else if (!row->broadcast) {
          return undefined();
        }
      }
      // L'L 3 is reserved unless it held a rounding mode.
      if (in.vl == 3) return undefined();
    }
  }
  if (in.encoding == kEvex && !in.regForm() && in.mem.dispBytes == 1) {
    // Compressed displacement: scaled by the memory operand's size.
    int n = 0;
    // The scale is the broadcast element, else the row's n value, else the size of the last
    // memory-capable operand. Example: vaddps on zmm with disp8 2 becomes 128 without broadcast
    // and 8 with {1to16}.
    if (in.bcst && row->broadcast) {
      n = row->broadcast;
    } else if (row->disp8) {
      n = row->disp8;
    } else {
      for (const full::Operand& op : row->ops)
        if (op.method == kW || op.method == kM || op.method == kX || op.method == kXH ||
            op.method == kE || op.method == kKM)
          n = SizeBytes(in, op.size);
    }
    if (n > 0) in.mem.disp *= n;
  }

  if constexpr (kEmit) {
    LineWriter& out = *ctx.out;
    Text text(out, in, ctx, options, start, p);
    // Repeat prefixes show as text when the row takes no mandatory prefix, or when the encoding is
    // VEX or EVEX, whose pp field holds the mandatory prefix.
    text.Prefixes(prefixEnd, row->prefix == kPfxAny || in.encoding != kLegacy);
    text.Mnemonic();
    text.Operands();
    // The rounding or sae mark follows the last operand. er rows show the mode from L'L; sae rows
    // write {sae}.
    if (in.encoding == kEvex && in.bcst && in.regForm() && (row->flags & kFlagSae)) {
      out.Put(',');
      out.Put(row->flags & kFlagRound ? kRoundings[in.rounding] : "{sae}");
    }
  }
  return p;
}

// The text of an instruction that the fast path leaves to the rows.
[[gnu::noinline]] void RowsText(const uint8_t*& position, const uint8_t* origin, LineText* text,
                                uint32_t imageSize, const DecodeOptions& options) {
  // Sets up a context and writer around text, decodes through the rows with text, and finishes the
  // line. position moves past the instruction, or one byte for an undefined one.
  DecodeContext ctx;
  ctx.origin = origin;
  ctx.imageSize = imageSize;
  ctx.mode16 = ctx.addr16 = options.mode == 16;
  LineWriter out(text);
  ctx.out = &out;
  position = Decode<true>(position, ctx, options);
  out.Finish();
}

// The text of the instructions that the fast tables know (legacy encodings whose rows take every
// ModR/M form alike, without lock): their row is found by the reg field, the mandatory prefix and
// the mode alone, and none of the rows' checks can reject them. Any other instruction goes to the
// rows before anything is written. Its callers inline everything it calls, so that the line
// writer stays in registers.
template <int kMode>
[[gnu::always_inline]] inline void FastText(const uint8_t*& position, const uint8_t* origin,
                                            LineText* line, uint32_t imageSize,
                                            const DecodeOptions& options) {
  constexpr bool mode64 = kMode == 64;
  // start is kept, so that any early return hands the same position to the rows.
  const uint8_t* const start = position;
  auto rows = [&] { RowsText(position, origin, line, imageSize, options); };
  const PrefixTable& prefixes = kPrefixTables[mode64];
  const uint8_t* p = start;
  Insn in;
  in.mode = kMode;
  unsigned seen = 0;
  for (unsigned bits; (bits = prefixes.bits[*p]) != 0; ++p) {
    const uint8_t b = *p;
    if (bits == kPrefixRex) {
      in.rex = b;
      continue;
    }
    // lock goes to the rows, which test the row's lock flag.
    if (bits == kPrefixLock) return rows();
    // In 64-bit mode only fs and gs show; es, cs, ss and ds are ignored, as in Decode.
    if (bits == kPrefixSegment) {
      if (b >= 0x64)
        in.segment = static_cast<int8_t>(b - 0x60);
      else if (!mode64)
        in.segment = static_cast<int8_t>((b >> 3) & 3);
    }
    if (bits & kPrefixRep) {
      // The last of F2h or F3h sets the mandatory prefix code, 2 or 3.
      in.rep = b;
      in.pp = static_cast<uint8_t>(bits >> 4);
    }
    seen |= bits;
    // A legacy prefix after REX cancels it.
    in.rex = 0;
  }
  const uint8_t* const prefixEnd = p;
  const FastTable& table = kFastTables[mode64];
  uint16_t info;
  Map map = kLegacyMaps[0];
  in.opcode = *p++;
  if (in.opcode == 0x0F) {
    in.opcode = *p++;
    info = table.map0F[in.opcode];
    map = kLegacyMaps[1];
  } else {
    // 90h's row depends on REX.B and F3h, which Decode handles.
    if (in.opcode == 0x90) return rows();  // nop, pause, or xchg with r8
    info = table.map0[in.opcode][(*p >> 3) & 7];
  }
  in.opsizePrefix = seen & kPrefixOpsize;
  in.addrPrefix = seen & kPrefixAddr;
  // Without F2h or F3h, the prefix code is 1 with 66h and 0 otherwise.
  if (!in.rep) in.pp = in.opsizePrefix;
  // A prefix code that the opcode's rows do not cover for every case here goes to the rows.
  if (!(info >> (8 + in.pp) & 1)) return rows();
  if (info & kFastModRM) {
    in.modrm = *p++;
    in.hasModRM = true;
    // A register form of a memory-only opcode goes to the rows.
    if (in.modrm >= 0xC0 && (info & kFastMemoryOnly)) return rows();
  }
  in.w = in.rex & 8;
  if constexpr (mode64)
    in.addressSize = in.addrPrefix ? 32 : 64;
  else
    in.addressSize = in.addrPrefix != (kMode == 16) ? 16 : 32;

  // Every row of the opcode for this mode and reg field takes any r/m, W and length, and the
  // fast table says that one of them takes this mandatory prefix.
  const MapIndex& index = *map.index;
  // The fast table guarantees that reg field, prefix and mode alone decide the row. The loop has
  // no end test because the table sets this prefix bit only when some row accepts these bits.
  const uint32_t bits = 1u << in.reg() | 1u << (8 + in.pp) | 1u << (27 + mode64);
  const Row* row = map.rows + index.first[in.opcode];
  while ((row->match & bits) != bits) ++row;
  in.row = row;

  in.operandSize = LegacyOperandSize(in, *row, mode64, kMode == 16);
  if (in.hasModRM && !in.regForm()) p = DecodeMemory(in, p);
  in.immediates = p;
  // The same index as in FastLength: class, 66h, 2 from REX.W (bit 3 of the REX byte) and 67h.
  p += kImmediateBytes.bytes[kMode / 32][((info >> 1) & 15) * 8 + (seen & kPrefixOpsize) * 4 +
                                         ((in.rex >> 2) & 2) + in.addrPrefix];
  if (p - start > kMaxInstructionLength) return rows();

  DecodeContext ctx;
  ctx.origin = origin;
  ctx.imageSize = imageSize;
  LineWriter out(line);
  Text text(out, in, ctx, options, start, p);
  // Only repeat prefixes can show here: lock went to the rows, and a mandatory F2h or F3h belongs
  // to the mnemonic.
  if (in.rep && row->prefix == kPfxAny) text.Prefixes(prefixEnd, true);
  text.Mnemonic();
  text.Operands();
  out.Finish();
  // position moves only after the text is complete; every earlier return leaves it to the rows.
  position = p;
}

// The length without text, through Decode, for instructions the fast length tables do not cover.
[[gnu::noinline]] const uint8_t* DecodeFullLengthRows(const uint8_t* position,
                                                      const DecodeOptions& options) {
  DecodeContext ctx;
  ctx.mode16 = ctx.addr16 = options.mode == 16;
  return Decode<false>(position, ctx, options);
}

// One instance per mode, each with the fast path inlined by flatten.
[[gnu::noinline, gnu::flatten]] void FullText32(const uint8_t*& position, const uint8_t* origin,
                                                LineText* text, uint32_t imageSize,
                                                const DecodeOptions& options) {
  FastText<32>(position, origin, text, imageSize, options);
}

[[gnu::noinline, gnu::flatten]] void FullText16(const uint8_t*& position, const uint8_t* origin,
                                                LineText* text, uint32_t imageSize,
                                                const DecodeOptions& options) {
  FastText<16>(position, origin, text, imageSize, options);
}

}  // namespace

// The fast tables first; null means the rows decide the length.
void DecodeFullLength64(const uint8_t*& position, const DecodeOptions& options) {
  const uint8_t* end = FastLength<64>(position);
  position = end ? end : DecodeFullLengthRows(position, options);
}

void DecodeFullLength(const uint8_t*& position, const DecodeOptions& options) {
  if (options.mode == 64) return DecodeFullLength64(position, options);
  // Mode 32 takes the 32-bit tables; any mode other than 64 and 32 takes the 16-bit ones.
  const uint8_t* end = options.mode == 32 ? FastLength<32>(position) : FastLength<16>(position);
  position = end ? end : DecodeFullLengthRows(position, options);
}

[[gnu::flatten]] void DecodeFullText64(const uint8_t*& position, const uint8_t* origin,
                                       LineText* text, uint32_t imageSize,
                                       const DecodeOptions& options) {
  FastText<64>(position, origin, text, imageSize, options);
}

void DecodeFullText(const uint8_t*& position, const uint8_t* origin, LineText* text,
                    uint32_t imageSize, const DecodeOptions& options) {
  // Mode 64 and 32 pick their own instances; any other mode is decoded as 16-bit.
  if (options.mode == 64) return DecodeFullText64(position, origin, text, imageSize, options);
  if (options.mode == 32) return FullText32(position, origin, text, imageSize, options);
  return FullText16(position, origin, text, imageSize, options);
}

void DecodeFullByRows(const uint8_t*& position, const uint8_t* origin, LineText* text,
                      uint32_t imageSize, const DecodeOptions& options) {
  // A null text asks for the length only. Both paths go through the rows and never use the fast
  // tables.
  if (text)
    RowsText(position, origin, text, imageSize, options);
  else
    position = DecodeFullLengthRows(position, options);
}

}  // namespace x86dasm
