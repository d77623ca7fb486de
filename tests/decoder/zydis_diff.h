// Differential testing of the full instruction set against Zydis 4, shared by zydis_diff_test
// (a fixed seed in ctest) and the zydis_diff tool (millions of strings, for converging).
//
// Each case is 15 random bytes (followed by 16 zero bytes), decoded at their start by Zydis and
// by us in the full set. Zydis decodes in its default mode (Intel branches, MPX, CET, LZCNT,
// TZCNT; no KNC, so 62h is always EVEX). An instruction that Zydis rejects is undefined here: our
// text is the prefix texts, then "db\t" and the first byte, and the length 1. Instructions of
// the sets that may stay undefined (OptionalSet) may be either undefined or of Zydis's length.
// The bytes are biased so that every opcode map is reached: legacy prefixes, REX, 0F, 0F 38,
// 0F 3A, VEX (C5h, C4h) and EVEX (62h) with plausible payload bits.
#pragma once

#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "tests/decoder/mnemonics.h"

namespace x86dasm::test {

inline constexpr int kCaseBytes = 15;

// ---------------------------------------------------------------------------------------------
// Zydis

inline ZydisMachineMode ZydisMode(int mode) {
  // 16-bit code as in protected mode (VEX and EVEX exist there, as in objdump's and LLVM's
  // 16-bit modes), not real mode.
  return mode == 64 ? ZYDIS_MACHINE_MODE_LONG_64
         : mode == 32 ? ZYDIS_MACHINE_MODE_LEGACY_32
                      : ZYDIS_MACHINE_MODE_LEGACY_16;
}

inline ZydisStackWidth ZydisStack(int mode) {
  return mode == 64 ? ZYDIS_STACK_WIDTH_64 : mode == 32 ? ZYDIS_STACK_WIDTH_32 : ZYDIS_STACK_WIDTH_16;
}

inline const char* ZydisStatusName(ZyanStatus status) {
  switch (status) {
    case ZYDIS_STATUS_NO_MORE_DATA: return "no more data (over 15 bytes)";
    case ZYDIS_STATUS_DECODING_ERROR: return "decoding error";
    case ZYDIS_STATUS_INSTRUCTION_TOO_LONG: return "too long";
    case ZYDIS_STATUS_BAD_REGISTER: return "bad register";
    case ZYDIS_STATUS_ILLEGAL_LOCK: return "illegal lock";
    case ZYDIS_STATUS_ILLEGAL_LEGACY_PFX: return "illegal legacy prefix";
    case ZYDIS_STATUS_ILLEGAL_REX: return "illegal REX";
    case ZYDIS_STATUS_INVALID_MAP: return "invalid map";
    case ZYDIS_STATUS_MALFORMED_EVEX: return "malformed EVEX";
    case ZYDIS_STATUS_MALFORMED_MVEX: return "malformed MVEX";
    case ZYDIS_STATUS_INVALID_MASK: return "invalid mask";
    default: return "error";
  }
}

// The instruction sets that may stay undefined in the full set: AMD's withdrawn 3DNow!, XOP, FMA4,
// TBM and LWP; Knights Corner; VIA's PadLock; the Xeon Phi extensions; Key Locker and TDX, which
// Intel specifies outside its instruction set manual. Null for any other instruction.
inline const char* OptionalSet(const ZydisDecodedInstruction& in) {
  switch (in.meta.isa_set) {
    case ZYDIS_ISA_SET_AMD3DNOW: return "3DNow!";
    case ZYDIS_ISA_SET_XOP: return "XOP";
    case ZYDIS_ISA_SET_FMA4: return "FMA4";
    case ZYDIS_ISA_SET_TBM: return "TBM";
    case ZYDIS_ISA_SET_LWP: return "LWP";
    case ZYDIS_ISA_SET_KNCE: case ZYDIS_ISA_SET_KNCJKBR: case ZYDIS_ISA_SET_KNCSTREAM:
    case ZYDIS_ISA_SET_KNCV: case ZYDIS_ISA_SET_KNC_MISC: case ZYDIS_ISA_SET_KNC_PF_HINT:
      return "KNC";
    case ZYDIS_ISA_SET_PADLOCK_ACE: case ZYDIS_ISA_SET_PADLOCK_PHE:
    case ZYDIS_ISA_SET_PADLOCK_PMM: case ZYDIS_ISA_SET_PADLOCK_RNG:
      return "VIA PadLock";
    case ZYDIS_ISA_SET_AVX512ER_512: case ZYDIS_ISA_SET_AVX512ER_SCALAR:
    case ZYDIS_ISA_SET_AVX512PF_512: case ZYDIS_ISA_SET_AVX512_4FMAPS_512:
    case ZYDIS_ISA_SET_AVX512_4FMAPS_SCALAR: case ZYDIS_ISA_SET_AVX512_4VNNIW_512:
    case ZYDIS_ISA_SET_PREFETCHWT1:
      return "Xeon Phi";
    case ZYDIS_ISA_SET_KEYLOCKER: case ZYDIS_ISA_SET_KEYLOCKER_WIDE: return "Key Locker";
    case ZYDIS_ISA_SET_TDX: return "TDX";
    default: break;
  }
  switch (in.meta.category) {
    case ZYDIS_CATEGORY_AMD3DNOW: return "3DNow!";
    case ZYDIS_CATEGORY_XOP: return "XOP";
    case ZYDIS_CATEGORY_FMA4: return "FMA4";
    case ZYDIS_CATEGORY_TBM: return "TBM";
    case ZYDIS_CATEGORY_KNC: case ZYDIS_CATEGORY_KNCMASK: case ZYDIS_CATEGORY_KNCSCALAR:
      return "KNC";
    default: return nullptr;
  }
}

class ZydisOracle {
 public:
  explicit ZydisOracle(int mode) {
    ZydisDecoderInit(&decoder_, ZydisMode(mode), ZydisStack(mode));
    ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_INTEL);
  }

  ZyanStatus Decode(const uint8_t* bytes, size_t size, ZydisDecodedInstruction& in) const {
    return ZydisDecoderDecodeInstruction(&decoder_, nullptr, bytes, size, &in);
  }

  // Operands that show in the text, without the opmask (our text writes {k1} at the destination).
  int VisibleOperands(const uint8_t* bytes, size_t size) const {
    ZydisDecodedInstruction in;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, bytes, size, &in, ops))) return -1;
    int n = 0;
    for (int i = 0; i < in.operand_count_visible; ++i)
      n += ops[i].encoding != ZYDIS_OPERAND_ENCODING_MASK;
    return n;
  }

  // Intel text, or the status name.
  std::string Text(const uint8_t* bytes, size_t size) const {
    ZydisDecodedInstruction in;
    ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
    const ZyanStatus status = ZydisDecoderDecodeFull(&decoder_, bytes, size, &in, ops);
    if (!ZYAN_SUCCESS(status)) return ZydisStatusName(status);
    char text[256];
    if (!ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter_, &in, ops,
                                                      in.operand_count_visible, text, sizeof text,
                                                      0, nullptr)))
      return "?";
    return text;
  }

 private:
  ZydisDecoder decoder_;
  ZydisFormatter formatter_;
};

// ---------------------------------------------------------------------------------------------
// The shape of a byte string, read from the bytes alone: which map, mandatory prefix and opcode.

struct Shape {
  std::string map;     // "one-byte", "0F", "0F38", "0F3A", "3DNow!", "x87", "VEX.0F", "EVEX.map5", ...
  uint8_t prefix = 0;  // 66h, F3h, F2h (the mandatory prefix, or VEX/EVEX pp), else 0
  uint8_t opcode = 0;
  int reg = -1;        // ModR/M reg field where it selects the instruction (groups, x87)
  bool memory = false; // ModR/M with a memory operand (groups, x87)
  bool w = false;      // VEX/EVEX W

  std::string Name() const {
    char buf[64];
    const char* p = prefix == 0x66 ? "66" : prefix == 0xF3 ? "F3" : prefix == 0xF2 ? "F2" : "--";
    int n = std::snprintf(buf, sizeof buf, "%-10s %s %.2X", map.c_str(), p, opcode);
    if (reg >= 0) std::snprintf(buf + n, sizeof buf - size_t(n), " /%d%s", reg, memory ? "m" : "r");
    return buf;
  }
};

namespace zydis_detail {

inline bool LegacyPrefix(uint8_t b) {
  switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: case 0x66: case 0x67:
    case 0xF0: case 0xF2: case 0xF3:
      return true;
    default:
      return false;
  }
}

// Opcodes whose ModR/M reg field selects the instruction.
inline bool GroupOpcode(const std::string& map, uint8_t op) {
  if (map == "one-byte")
    return (op >= 0x80 && op <= 0x83) || op == 0x8F || op == 0xC0 || op == 0xC1 || op == 0xC6 ||
           op == 0xC7 || (op >= 0xD0 && op <= 0xD3) || op == 0xF6 || op == 0xF7 || op == 0xFE ||
           op == 0xFF;
  if (map == "0F" || map == "VEX.0F" || map == "EVEX.0F")
    return op == 0x00 || op == 0x01 || op == 0x0D || op == 0x18 || op == 0x1E ||
           (op >= 0x71 && op <= 0x73) || op == 0xAE || op == 0xBA || op == 0xC7;
  if (map == "VEX.0F38" || map == "EVEX.0F38")
    return op == 0xF3 || op == 0xC6 || op == 0xC7 || op == 0x49;
  return false;
}

}  // namespace zydis_detail

inline Shape ShapeOf(const uint8_t* b, int mode) {
  using namespace zydis_detail;
  Shape s;
  int i = 0;
  uint8_t rep = 0;
  bool opsize = false;
  while (i < kCaseBytes - 1 && (LegacyPrefix(b[i]) || (mode == 64 && (b[i] & 0xF0) == 0x40))) {
    if (b[i] == 0xF2 || b[i] == 0xF3) rep = b[i];
    if (b[i] == 0x66) opsize = true;
    ++i;
  }
  s.prefix = rep ? rep : opsize ? 0x66 : 0;
  const uint8_t op = b[i];
  const uint8_t next = b[i + 1];
  const bool vexForm = mode == 64 || (next & 0xC0) == 0xC0;
  static const uint8_t kPp[4] = {0, 0x66, 0xF3, 0xF2};
  static const char* const kVexMaps[4] = {"map0", "0F", "0F38", "0F3A"};
  int modrmAt = -1;
  if (op == 0x0F) {
    if (next == 0x38 || next == 0x3A) {
      s.map = next == 0x38 ? "0F38" : "0F3A";
      s.opcode = b[i + 2];
    } else if (next == 0x0F) {
      s.map = "3DNow!";
      s.opcode = 0x0F;
    } else {
      s.map = "0F";
      s.opcode = next;
      modrmAt = i + 2;
    }
  } else if (op == 0xC5 && vexForm) {
    s.map = "VEX.0F";
    s.prefix = kPp[next & 3];
    s.opcode = b[i + 2];
    modrmAt = i + 3;
  } else if (op == 0xC4 && vexForm) {
    const int m = next & 0x1F;
    s.map = m < 4 ? std::string("VEX.") + kVexMaps[m] : "VEX.map" + std::to_string(m);
    s.prefix = kPp[b[i + 2] & 3];
    s.w = b[i + 2] & 0x80;
    s.opcode = b[i + 3];
    modrmAt = i + 4;
  } else if (op == 0x62 && vexForm) {
    const int m = next & 7;
    s.map = m < 4 ? std::string("EVEX.") + kVexMaps[m] : "EVEX.map" + std::to_string(m);
    s.prefix = kPp[b[i + 2] & 3];
    s.w = b[i + 2] & 0x80;
    s.opcode = b[i + 4];
    modrmAt = i + 5;
  } else if (op == 0x8F && (next & 0x1F) >= 8) {
    s.map = "XOP.map" + std::to_string(next & 0x1F);
    s.opcode = b[i + 3];
  } else if (op >= 0xD8 && op <= 0xDF) {
    s.map = "x87";
    s.opcode = op;
    s.reg = (next >> 3) & 7;
    s.memory = next < 0xC0;
  } else {
    s.map = "one-byte";
    s.opcode = op;
    modrmAt = i + 1;
  }
  if (modrmAt >= 0 && modrmAt < kCaseBytes && GroupOpcode(s.map, s.opcode)) {
    s.reg = (b[modrmAt] >> 3) & 7;
    s.memory = b[modrmAt] < 0xC0;
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Byte strings

// Random byte strings. Most are shaped: prefixes, then an opcode of one of the maps. Random opcode
// and payload bytes of the 0F38, 0F3A, VEX and EVEX maps are mostly undefined, so such a string
// that the oracle rejects is drawn again up to five times (and then kept).
class CaseGenerator {
 public:
  CaseGenerator(int mode, uint32_t seed, const ZydisOracle* oracle = nullptr)
      : mode_(mode), rng_(seed), oracle_(oracle) {}

  // Writes kCaseBytes bytes.
  void Next(uint8_t* out) {
    const uint32_t shape = Below(100);
    for (int attempt = 0;; ++attempt) {
      for (int k = 0; k < kCaseBytes; ++k) out[k] = Byte();
      if (shape < 10) return;  // plain random bytes
      Shaped(out, shape);
      ZydisDecodedInstruction in;
      if (!oracle_ || shape < 50 || attempt == 5 ||
          ZYAN_SUCCESS(oracle_->Decode(out, kCaseBytes, in)))
        return;
    }
  }

 private:
  void Shaped(uint8_t* out, uint32_t shape) {
    int n = 0;
    if (Below(40) == 0) {  // a long run of prefixes: the 15-byte limit
      const int count = 8 + int(Below(7));
      while (n < count) n = PutLegacyPrefix(out, n);
    }
    const bool vector = shape >= 65;
    if (!vector) {
      // Legacy maps: a few prefixes, mostly the mandatory ones.
      for (uint32_t k = Below(4) == 0 ? 1 + Below(3) : 0; k > 0; --k) n = PutLegacyPrefix(out, n);
      static const uint8_t kMandatory[] = {0, 0, 0x66, 0xF3, 0xF2};
      if (const uint8_t p = kMandatory[Below(5)]) out[n++] = p;
      if (mode_ == 64 && Below(5) < 2) out[n++] = uint8_t(0x40 | Below(16));
      if (shape < 30) {
        out[n++] = Byte();
      } else if (shape < 50) {
        out[n++] = 0x0F;
        out[n++] = Byte();
      } else {
        out[n++] = 0x0F;
        out[n++] = shape < 58 ? 0x38 : 0x3A;
        out[n++] = Byte();
      }
      return;
    }
    // VEX and EVEX: a prefix or REX before them is rare (and illegal).
    if (Below(20) == 0) n = PutLegacyPrefix(out, n);
    if (mode_ == 64 && Below(30) == 0) out[n++] = uint8_t(0x40 | Below(16));
    const bool legacyMode = mode_ != 64;
    if (shape < 72) {  // VEX, two bytes: R vvvv L pp
      out[n++] = 0xC5;
      uint8_t p = Byte();
      if (legacyMode && Below(10)) p |= 0xC0;
      if (Below(2)) p |= 0x78;
      out[n++] = p;
    } else if (shape < 82) {  // VEX, three bytes: R X B mmmmm, W vvvv L pp
      out[n++] = 0xC4;
      uint8_t p0 = uint8_t((Byte() & 0xE0) | (Below(10) ? 1 + Below(3) : Below(32)));
      if (legacyMode && Below(10)) p0 |= 0xC0;
      uint8_t p1 = Byte();
      if (Below(2)) p1 |= 0x78;
      if (Below(2)) p1 = uint8_t((p1 & 0xFC) | 1);
      out[n++] = p0;
      out[n++] = p1;
    } else {  // EVEX: R X B R' 0 mmm, W vvvv 1 pp, z L'L b V' aaa
      out[n++] = 0x62;
      static const uint8_t kMaps[] = {1, 2, 3, 5, 6};
      uint8_t p0 = uint8_t((Byte() & 0xF0) | (Below(10) ? kMaps[Below(5)] : Below(16)));
      if (legacyMode && Below(10)) p0 |= 0xD0;
      uint8_t p1 = Byte();
      if (Below(20)) p1 |= 0x04;
      if (Below(5) < 2) p1 |= 0x78;
      if (Below(2)) p1 = uint8_t((p1 & 0xFC) | 1);  // 66h, the usual one in 0F38 and 0F3A
      if (Below(3) == 0) p1 &= 0x7F;  // W0: most of FP16
      uint8_t p2 = Byte();
      if (Below(10) < 7) p2 |= 0x08;
      if ((p2 & 0x60) == 0x60 && Below(5)) p2 &= uint8_t(~(Below(2) ? 0x20 : 0x40));
      if (Below(5) < 2) p2 &= 0xF8;
      if (Below(5)) p2 &= 0x7F;  // zeroing is rarely allowed
      out[n++] = p0;
      out[n++] = p1;
      out[n++] = p2;
    }
    out[n++] = Byte();  // the opcode; ModR/M and the rest stay random
  }

  uint8_t Byte() { return uint8_t(rng_()); }
  uint32_t Below(uint32_t n) { return uint32_t(rng_() % n); }
  int PutLegacyPrefix(uint8_t* out, int n) {
    static const uint8_t kPrefixes[] = {0x66, 0x66, 0xF2, 0xF3, 0xF0, 0x67, 0x2E, 0x3E,
                                        0x26, 0x36, 0x64, 0x65};
    if (n < kCaseBytes - 1) out[n++] = kPrefixes[Below(sizeof kPrefixes)];
    return n;
  }

  int mode_;
  std::mt19937 rng_;
  const ZydisOracle* oracle_;
};

// ---------------------------------------------------------------------------------------------
// Comparison

namespace zydis_detail {

inline std::string Hex(const uint8_t* b, size_t n) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %.2X" : "%.2X", b[i]);
    s += buf;
  }
  return s;
}

inline std::string Escaped(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c == '\t') s += "\\t";
    else if (c == '"' || c == '\\') s += std::string("\\") + c;
    else if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%.2X", uint8_t(c));
      s += buf;
    } else s += c;
  }
  return s;
}

}  // namespace zydis_detail

// Our text of an undefined byte: the prefix texts, then "db\t" and the byte.
inline bool UndefinedText(std::string_view text, uint8_t first) {
  const OurText t = SplitOurText(text);
  char db[8];
  std::snprintf(db, sizeof db, "db\t%.2X", first);
  return text.substr(t.prefixes.size()) == db;
}

// Operands in our text: commas outside brackets and braces; a last "{rn-sae}" or "{sae}" is a
// decoration, not an operand.
inline int OurOperandCount(std::string_view operands) {
  int count = 0, depth = 0;
  bool any = false, decorationOnly = true;
  auto finish = [&] {
    if (any && !decorationOnly) ++count;
    any = false;
    decorationOnly = true;
  };
  int brace = 0;
  for (char c : operands) {
    if (c == '[' || c == '{') ++depth;
    if (c == '{') ++brace;
    if (c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      finish();
      continue;
    }
    any = true;
    if (brace == 0 && c != '}') decorationOnly = false;
    if (c == '}') --brace;
  }
  finish();
  return count;
}

struct Mismatch {
  std::string kind;
  std::string mnemonic;  // Zydis's, grouped within the kind and shape
};

struct Example {
  uint8_t bytes[kCaseBytes];
  uint32_t ours;
  std::string text;
  int theirs;  // 0 when Zydis rejects the bytes
  std::string theirText;
};

// Mismatches grouped by kind and shape, with the Zydis mnemonics of each group and one example.
class MismatchGroups {
 public:
  void Add(const std::string& key, const std::string& mnemonic, const Example& example) {
    Group& g = groups_[key];
    if (g.count++ == 0) g.example = example;
    if (g.mnemonics.size() < 12 || g.mnemonics.count(mnemonic)) ++g.mnemonics[mnemonic];
    else ++g.mnemonics["(others)"];
    ++total_;
  }
  size_t total() const { return total_; }
  size_t groups() const { return groups_.size(); }

  // The top groups by count, two lines each.
  std::string Report(size_t top) const {
    using namespace zydis_detail;
    std::vector<const std::pair<const std::string, Group>*> order;
    for (const auto& g : groups_) order.push_back(&g);
    std::stable_sort(order.begin(), order.end(),
                     [](auto* a, auto* b) { return a->second.count > b->second.count; });
    std::ostringstream os;
    char line[96];
    std::snprintf(line, sizeof line, "%8s  %-32s %-30s %s\n", "count", "mismatch", "map  prefix opcode",
                  "Zydis mnemonics");
    os << line;
    for (size_t i = 0; i < order.size() && i < top; ++i) {
      const auto& [key, g] = *order[i];
      std::vector<std::pair<size_t, std::string>> names;
      for (const auto& [name, n] : g.mnemonics) names.emplace_back(n, name);
      std::sort(names.rbegin(), names.rend());
      std::string list;
      for (size_t k = 0; k < names.size() && k < 5; ++k)
        list += (k ? ", " : "") + names[k].second + " " + std::to_string(names[k].first);
      std::snprintf(line, sizeof line, "%8zu  ", g.count);
      os << line << key << "  " << list << "\n";
      const Example& e = g.example;
      // The instruction's bytes, or all of them when Zydis rejects them.
      const size_t shown = e.theirs ? std::max<size_t>(e.ours, size_t(e.theirs)) : kCaseBytes;
      os << "          " << Hex(e.bytes, std::min<size_t>(shown, kCaseBytes)) << "  | ours "
         << e.ours << " \"" << Escaped(e.text) << "\" | Zydis ";
      if (e.theirs) os << e.theirs << " ";
      os << e.theirText << "\n";
    }
    if (order.size() > top) os << "  ... and " << order.size() - top << " more groups\n";
    return os.str();
  }

 private:
  struct Group {
    size_t count = 0;
    std::map<std::string, size_t> mnemonics;
    Example example;
  };
  std::map<std::string, Group> groups_;
  size_t total_ = 0;
};

struct DiffOptions {
  bool operands = true;    // compare the operand count of VEX and EVEX instructions
  bool mnemonics = false;  // compare mnemonics (our names brought to Zydis's)
};

// Runs cases through both decoders and keeps the statistics and the mismatch groups of one mode.
class ZydisDiff {
 public:
  ZydisDiff(int mode, DiffOptions options = {})
      : mode_(mode), options_(options), oracle_(mode),
        decodeOptions_{mode, InstructionSet::Full, {}} {}

  // bytes: kCaseBytes bytes followed by 16 zero bytes.
  void Check(const uint8_t* bytes) {
    using namespace zydis_detail;
    ++cases_;
    const Shape shape = ShapeOf(bytes, mode_);
    Coverage& cover = coverage_[shape.map];
    ++cover.cases;

    const uint8_t* quiet = bytes;
    DecodeInstruction(quiet, 0, bytes, nullptr, kCaseBytes, decodeOptions_);
    const uint8_t* loud = bytes;
    line_.Clear();
    DecodeInstruction(loud, 1, bytes, &line_, kCaseBytes, decodeOptions_);
    const auto ours = uint32_t(loud - bytes);
    const std::string_view text = line_.View();

    ZydisDecodedInstruction in;
    const ZyanStatus status = oracle_.Decode(bytes, kCaseBytes, in);
    const bool defined = ZYAN_SUCCESS(status);
    const int theirs = defined ? in.length : 0;
    const std::string mnemonic = defined ? ZydisMnemonicGetString(in.mnemonic) : "-";
    cover.defined += defined;

    auto report = [&](const std::string& kind) {
      Example e{{}, ours, std::string(text), theirs, oracle_.Text(bytes, kCaseBytes)};
      std::memcpy(e.bytes, bytes, kCaseBytes);
      groups_.Add(Pad(kind) + "  " + shape.Name(), mnemonic, e);
    };

    // Our own invariants first.
    if (quiet != loud) return report("length differs with text");
    if (ours < 1 || ours > 15) return report("length beyond 1..15");
    if (text.empty() || line_.buf[line_.len] != 0) return report("no text");
    if (line_.len >= kLineCapacity - 1) return report("text cut");
    const bool undefined = UndefinedText(text, bytes[0]);
    if (undefined != (SplitOurText(text).mnemonic == "db")) return report("db text malformed");
    if (undefined && ours != 1) return report("db of length " + std::to_string(ours));

    if (!defined) {
      if (undefined) {
        ++agreed_;
        return;
      }
      return report(std::string("decoded, Zydis: ") + ZydisStatusName(status));
    }
    if (const char* set = OptionalSet(in)) {
      ++optional_[set];
      if (!undefined && ours != uint32_t(theirs)) return report(std::string("length (") + set + ")");
      ++agreed_;
      ++cover.agreed;
      return;
    }
    if (undefined) return report("undefined, Zydis decodes");
    if (ours != uint32_t(theirs)) return report("length");
    ++agreed_;
    ++cover.agreed;

    const bool vector = in.encoding == ZYDIS_INSTRUCTION_ENCODING_VEX ||
                        in.encoding == ZYDIS_INSTRUCTION_ENCODING_EVEX;
    if (options_.operands && vector) {
      ++operandsCompared_;
      const int theirCount = oracle_.VisibleOperands(bytes, kCaseBytes);
      if (OurOperandCount(SplitOurText(text).operands) != theirCount)
        return report("operand count");
    }
    if (options_.mnemonics) {
      const bool string = in.meta.category == ZYDIS_CATEGORY_STRINGOP ||
                          in.meta.category == ZYDIS_CATEGORY_IOSTRINGOP;
      // Zydis names a far return "ret" (its text "ret far").
      const bool far = in.meta.branch_type == ZYDIS_BRANCH_TYPE_FAR && mnemonic == "ret";
      if (OurCanonicalMnemonic(text) != CanonicalMnemonic(far ? "retf" : mnemonic, string))
        return report("mnemonic");
    }
  }

  size_t cases() const { return cases_; }
  size_t agreed() const { return agreed_; }
  const MismatchGroups& groups() const { return groups_; }

  struct Coverage {
    size_t cases = 0, defined = 0, agreed = 0;
  };
  const std::map<std::string, Coverage>& coverage() const { return coverage_; }

  // Totals, the maps reached and the optional sets met.
  std::string Summary() const {
    std::ostringstream os;
    os << "mode " << mode_ << ": " << cases_ << " byte strings, " << agreed_ << " agree, "
       << groups_.total() << " mismatches in " << groups_.groups() << " groups";
    if (options_.operands) os << "; operand counts compared on " << operandsCompared_;
    os << "\n  map (strings / Zydis decodes / agree):";
    int k = 0;
    for (const auto& [map, c] : coverage_) {
      if (c.cases < cases_ / 2000) continue;  // stray shapes of the random bytes
      os << (k++ % 4 ? "   " : "\n    ");
      char buf[80];
      std::snprintf(buf, sizeof buf, "%-10s %7zu %7zu %7zu", map.c_str(), c.cases, c.defined, c.agreed);
      os << buf;
    }
    if (!optional_.empty()) {
      os << "\n  optional sets (undefined or Zydis's length):";
      for (const auto& [set, n] : optional_) os << " " << set << " " << n;
    }
    os << "\n";
    return os.str();
  }

 private:
  static std::string Pad(const std::string& s) {
    return s.size() >= 32 ? s : s + std::string(32 - s.size(), ' ');
  }

  int mode_;
  DiffOptions options_;
  ZydisOracle oracle_;
  DecodeOptions decodeOptions_;
  LineText line_;
  size_t cases_ = 0, agreed_ = 0, operandsCompared_ = 0;
  std::map<std::string, Coverage> coverage_;
  std::map<std::string, size_t> optional_;
  MismatchGroups groups_;
};

}  // namespace x86dasm::test
