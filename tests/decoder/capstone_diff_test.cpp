// Differential test of instruction lengths against Capstone: real 32-bit code (the code of the
// i686 mingw-w64 runtime libraries) and generated 16-bit code. We walk with our own lengths and
// ask Capstone for the length at each of our positions. Every disagreement must match one of the
// rules below, each of which our tables explain; anything else fails the test.
#include <capstone/capstone.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/decoder.h"
#include "decoder/opcode_tables.h"
#include "tests/decoder/decode_helpers.h"
#include "tests/decoder/mingw_code.h"

namespace x86dasm::test {
namespace {

// Recognizes the legacy prefix bytes: the segment overrides, 66h operand size, 67h address size,
// F0h lock and the F2h/F3h repeats. Compare uses it to skip and count the prefixes before the
// opcode.
bool IsPrefix(uint8_t b) {
  switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: case 0x66: case 0x67:
    case 0xF0: case 0xF2: case 0xF3:
      return true;
    default:
      return false;
  }
}

// The two-byte opcodes that our map defines (written out here independently of the tables).
bool TwoByteDefined(uint8_t op) {
  // Whole ranges first; the list below covers the remaining scattered opcodes that the map
  // defines.
  if (op >= 0x80 && op <= 0x9F) return true;  // jcc, setcc
  if (op >= 0xC8 && op <= 0xCF) return true;  // bswap
  for (uint8_t d : {0x00, 0x01, 0x02, 0x03, 0x06, 0x08, 0x09, 0x20, 0x21, 0x22, 0x23, 0x24, 0x26,
                    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA8, 0xA9, 0xAB, 0xAC, 0xAD, 0xAF,
                    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xBA, 0xBB, 0xBC, 0xBD,
                    0xBE, 0xBF, 0xC0, 0xC1, 0xD0, 0xD1})
    if (op == d) return true;
  return false;
}

// One position where the lengths were compared.
struct Observation {
  const uint8_t* bytes;  // the instruction, followed by at least 16 readable bytes
  size_t left;           // bytes of the code section from here on
  cs_mode mode;
  size_t ours;
  bool oursUndefined;    // our text is "db" (after any prefix texts)
  size_t theirs;         // 0 when Capstone finds no instruction
  std::string mnemonic;  // Capstone's
  // Stays 0 when there is no lock prefix or when Capstone still rejects the bytes after the locks
  // are dropped.
  size_t theirsWithoutLock;  // Capstone's length with the lock prefixes dropped, plus them
  // Shape after the prefixes.
  int operandPrefixes = 0, addressPrefixes = 0;
  // modrm is the byte after the opcode, or the byte after op2 when op is 0Fh; for opcodes without
  // a ModR/M byte it is whatever byte follows.
  uint8_t op = 0, op2 = 0, modrm = 0;
};

// Bits 5..3 of the ModR/M byte, for example 5Ch gives (92 >> 3) & 7 = 3.
unsigned Reg(uint8_t modrm) { return (modrm >> 3) & 7; }
// mod = 11b, the register form, is exactly the values C0h..FFh.
bool RegisterForm(uint8_t modrm) { return modrm >= 0xC0; }

// The explanations, each a difference that our tables make on purpose.
struct Rule {
  const char* name;
  bool (*applies)(const Observation&);
};

// Rules are tried in order and only the first that applies is counted, so the section-end rule
// comes first and takes precedence over every opcode-specific rule.
const Rule kRules[] = {
    {"the instruction runs past the end of its code section (we read the zero bytes after it)",
     [](const Observation& o) { return o.ours > o.left; }},
    {"two-byte opcode left undefined (MMX, SSE, cmov, ud2, cmpxchg8b, ...)",
     [](const Observation& o) {
       // Applies only when we print db for a two-byte opcode absent from TwoByteDefined.
       return o.oursUndefined && o.op == 0x0F && !TwoByteDefined(o.op2);
     }},
    {"group member left undefined (0F 00 /6-7, 0F 01 /5, 0F BA /0-3)",
     [](const Observation& o) {
       const unsigned reg = Reg(o.modrm);
       return o.oursUndefined && o.op == 0x0F &&
              ((o.op2 == 0x00 && reg >= 6) || (o.op2 == 0x01 && reg == 5) ||
               (o.op2 == 0xBA && reg < 4));
     }},
    {"x87 form left undefined (fcmov, fcomi, fucomi, fisttp, ffreep, undocumented aliases)",
     [](const Observation& o) {
       // Limited to the x87 escapes D8h..DFh that we print as db; the decision then rests on
       // Capstone's mnemonic.
       if (!o.oursUndefined || o.op < 0xD8 || o.op > 0xDF) return false;
       const std::string& m = o.mnemonic;
       if (m.rfind("fcmov", 0) == 0 || m == "fcomi" || m == "fucomi" || m == "fcomip" ||
           m == "fucomip" || m == "fisttp" || m == "ffreep")
         return true;
       // These mnemonics only count in the register form; in the memory form they fall through to
       // the later rules or stay unexplained.
       return RegisterForm(o.modrm) && (m == "fcom" || m == "fcomp" || m == "fxch" || m == "fstp" ||
                                        m == "fstpnce");
     }},
    {"D4h/D5h read their base byte as a ModR/M byte",
     [](const Observation& o) { return (o.op == 0xD4 || o.op == 0xD5) && !o.oursUndefined; }},
    {"62h, C4h, C5h with a register operand (bound/les/lds; EVEX and VEX on later CPUs)",
     [](const Observation& o) {
       return (o.op == 0x62 || o.op == 0xC4 || o.op == 0xC5) && RegisterForm(o.modrm);
     }},
    {"lea, lss, lfs, lgs, far call and far jmp with a register operand",
     [](const Observation& o) {
       const bool far = o.op == 0xFF && (Reg(o.modrm) == 3 || Reg(o.modrm) == 5);
       const bool load =
           o.op == 0x8D || (o.op == 0x0F && (o.op2 == 0xB2 || o.op2 == 0xB4 || o.op2 == 0xB5));
       // Requires Capstone to reject the bytes (theirs 0); a disagreement on length alone is not
       // covered.
       return o.theirs == 0 && RegisterForm(o.modrm) && (far || load);
     }},
    {"C6h/C7h/8Fh with a reg field other than 0 (decoded as mov/pop)",
     [](const Observation& o) {
       return (o.op == 0xC6 || o.op == 0xC7 || o.op == 0x8F) && Reg(o.modrm) != 0 && o.theirs == 0;
     }},
    {"8Ch/8Eh with segment register 6 or 7 (<undefined seg>), or 8Eh loading cs",
     [](const Observation& o) {
       return (o.op == 0x8C || o.op == 0x8E) && o.theirs == 0 &&
              (Reg(o.modrm) >= 6 || (o.op == 0x8E && Reg(o.modrm) == 1));
     }},
    {"mov to or from test registers (0F 24, 0F 26)",
     [](const Observation& o) { return o.op == 0x0F && (o.op2 == 0x24 || o.op2 == 0x26); }},
    {"mov to or from control or debug registers with a memory ModR/M form",
     [](const Observation& o) {
       return o.op == 0x0F && o.op2 >= 0x20 && o.op2 <= 0x23 && !RegisterForm(o.modrm);
     }},
    {"0F D0/D1: cmpxchg in its early 486 encoding",
     [](const Observation& o) { return o.op == 0x0F && (o.op2 == 0xD0 || o.op2 == 0xD1); }},
    {"0F 01 with a register operand (system instructions of later CPUs, or none)",
     [](const Observation& o) { return o.op == 0x0F && o.op2 == 0x01 && RegisterForm(o.modrm); }},
    {"lock prefix on an instruction that cannot be locked (lengths agree without it)",
     [](const Observation& o) { return o.theirs == 0 && o.theirsWithoutLock == o.ours; }},
    {"repeated 66h or 67h prefixes toggle the size back",
     [](const Observation& o) { return o.operandPrefixes >= 2 || o.addressPrefixes >= 2; }},
    {"far pointer offset width follows the address size, not the operand size",
     [](const Observation& o) {
       // Either a 66h or a 67h prefix in front of a far call or jmp with an immediate pointer is
       // enough.
       return (o.op == 0x9A || o.op == 0xEA) && (o.operandPrefixes || o.addressPrefixes);
     }},
};

class LengthComparer {
 public:
  explicit LengthComparer(cs_mode mode) : mode_(mode) {
    // A failed open is recorded as a test failure, but construction continues.
    EXPECT_EQ(cs_open(CS_ARCH_X86, mode, &cs_), CS_ERR_OK);
    // One instruction buffer, reused by every cs_disasm_iter call and freed in the destructor.
    insn_ = cs_malloc(cs_);
  }
  ~LengthComparer() {
    cs_free(insn_, 1);
    cs_close(&cs_);
  }

  // Walks code[0, size) with our lengths; code is followed by 16 zero bytes.
  void Walk(const uint8_t* code, size_t size) {
    // The walk advances only by our lengths, so Capstone is asked at each of our boundaries and
    // one disagreement cannot shift the positions that follow.
    for (size_t pos = 0; pos < size;) {
      const uint8_t* p = code + pos;
      DecodeInstruction(p, 0, code, nullptr, static_cast<uint32_t>(size), TestOptions());
      // Our length is how far DecodeInstruction advanced p.
      const auto ours = static_cast<size_t>(p - (code + pos));
      Compare(code + pos, size - pos, ours, code);
      pos += ours;
    }
  }

  // Prints the agreement counts and each rule's tally, turns every stored unexplained case into a
  // failure and then checks the full unexplained count, which includes the cases not stored.
  void Report(const char* corpus) const {
    std::cout << corpus << ": " << compared_ << " instructions, " << agreed_ << " lengths agree\n";
    for (const auto& [name, count] : explained_) std::cout << "  " << count << "  " << name << "\n";
    for (const std::string& u : unexplained_) ADD_FAILURE() << "unexplained: " << u;
    EXPECT_EQ(unexplainedCount_, 0u);
  }
  size_t compared() const { return compared_; }
  size_t agreed() const { return agreed_; }

 private:
  // cs_disasm_iter advances local copies of the pointer, size and address, so the caller's values
  // are untouched. The address only feeds Capstone's output and plays no part in the size; 0 means
  // Capstone found no instruction.
  size_t CapstoneLength(const uint8_t* bytes, size_t left, std::string* mnemonic) {
    const uint8_t* code = bytes;
    size_t n = left;
    uint64_t address = 0;
    if (!cs_disasm_iter(cs_, &code, &n, &address, insn_)) return 0;
    if (mnemonic) *mnemonic = insn_->mnemonic;
    return insn_->size;
  }

  void Compare(const uint8_t* bytes, size_t left, size_t ours, const uint8_t* origin) {
    ++compared_;
    // The aggregate sets the first eight fields; theirs and mnemonic are filled just below, and
    // the prefix counts and opcode bytes keep their defaults until a disagreement needs them.
    Observation o{bytes, left, mode_, ours, false, 0, {}, 0};
    o.theirs = CapstoneLength(bytes, left, &o.mnemonic);
    LineText line;
    const uint8_t* p = bytes;
    // A second decode, this time producing text, decides whether we treat the bytes as undefined.
    DecodeInstruction(p, 1, origin, &line, 0, TestOptions());
    o.oursUndefined = line.View().find("db\t") != std::string_view::npos;
    // Equal lengths agree, and so do bytes that both sides reject, because our db length is not
    // compared with Capstone's 0.
    if (o.theirs == ours || (o.theirs == 0 && o.oursUndefined)) {  // both undefined agree too
      ++agreed_;
      return;
    }
    size_t i = 0;
    std::vector<uint8_t> unlocked;
    // At most 15 leading bytes are taken as prefixes; the copy keeps every prefix except the
    // locks, followed by the next 16 bytes.
    for (; i < 15 && IsPrefix(bytes[i]); ++i) {
      o.operandPrefixes += bytes[i] == 0x66;
      o.addressPrefixes += bytes[i] == 0x67;
      if (bytes[i] != 0xF0) unlocked.push_back(bytes[i]);
    }
    unlocked.insert(unlocked.end(), bytes + i, bytes + i + 16);
    // Dropped locks are what the copy lost, for example F0 F0 66 gives i = 3 and a 17-byte copy,
    // so locks = 3 - 1 = 2.
    const size_t locks = i - (unlocked.size() - 16);
    if (locks) {
      const size_t n = CapstoneLength(unlocked.data(), left - locks, nullptr);
      // The dropped locks are added back so the length is comparable to ours.
      o.theirsWithoutLock = n ? n + locks : 0;
    }
    // Shape fields are read at the first byte after the prefixes.
    o.op = bytes[i];
    o.op2 = bytes[i + 1];
    o.modrm = o.op == 0x0F ? bytes[i + 2] : bytes[i + 1];
    for (const Rule& rule : kRules) {
      if (rule.applies(o)) {
        ++explained_[rule.name];
        return;
      }
    }
    ++unexplainedCount_;
    // Every unexplained case is counted, but only the first 60 are kept with their text.
    if (unexplained_.size() < 60) {
      char hex[64] = {};
      // Each byte takes three characters ("XX "); the size of 4 leaves room for snprintf's
      // terminator, and 12 bytes fill 36 of the 64 characters.
      for (int k = 0; k < 12; ++k) std::snprintf(hex + 3 * k, 4, "%02X ", bytes[k]);
      unexplained_.push_back(std::string(hex) + "ours " + std::to_string(ours) + " \"" +
                             std::string(line.View()) + "\", capstone " + std::to_string(o.theirs) +
                             " " + o.mnemonic);
    }
  }

  cs_mode mode_;
  csh cs_ = 0;
  cs_insn* insn_ = nullptr;
  size_t compared_ = 0, agreed_ = 0, unexplainedCount_ = 0;
  std::map<std::string, size_t> explained_;
  std::vector<std::string> unexplained_;
};

TEST(CapstoneDiffTest, MingwRuntimeCode32) {
  const std::vector<CodeSection> sections = ReadLibrariesCode(MINGW_CODE_LIBS);
  size_t bytes = 0;
  for (const CodeSection& s : sections) bytes += s.bytes.size();
  // Under 100000 bytes of code, the runtime libraries count as missing and the test is skipped
  // rather than failed.
  if (bytes < 100000) GTEST_SKIP() << "the i686 mingw-w64 runtime libraries are not installed";

  ModeScope mode(32);
  LengthComparer comparer(CS_MODE_32);
  for (const CodeSection& s : sections) {
    // A padded copy: the 16 trailing zero bytes let the walk and Capstone read past the section
    // end, while Walk still sees only the real size.
    std::vector<uint8_t> image = s.bytes;
    image.resize(image.size() + 16);
    comparer.Walk(image.data(), s.bytes.size());
  }
  std::cout << sections.size() << " code sections, " << bytes << " bytes\n";
  comparer.Report("mingw-w64 runtime, 32-bit");
  // Nearly all of real compiler output is within our tables.
  EXPECT_GT(comparer.agreed(), comparer.compared() * 99 / 100);
}

// Random instructions from the opcodes that our tables define, with random prefixes, ModR/M,
// SIB, displacement and immediate bytes.
std::vector<uint8_t> GenerateCode(size_t count, uint32_t seed) {
  // The fixed seed from the caller makes the generated corpus the same on every run.
  std::mt19937 rng(seed);
  auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
  std::vector<uint8_t> oneByte, twoByte;
  for (int b = 0; b < 256; ++b) {
    const bool x87 = b >= 0xD8 && b <= 0xDF;
    // The one-byte opcodes that count as defined are those with a mnemonic or a group, plus the
    // whole x87 escape range.
    if (kOneByteMap[b].mnemonic[0] || kOneByteMap[b].extension.group || x87)
      oneByte.push_back(static_cast<uint8_t>(b));
    const OpcodeEntry& e = TwoByteEntry(static_cast<uint8_t>(b));
    if (e.mnemonic[0] || e.extension.group) twoByte.push_back(static_cast<uint8_t>(b));
  }
  // The lock prefix F0h is not among the random prefixes.
  const uint8_t prefixes[] = {0x66, 0x67, 0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0xF2, 0xF3};

  std::vector<uint8_t> code;
  std::vector<uint8_t> candidate(32);
  ModeScope mode(16);
  while (count) {
    size_t n = 0;
    while (rng() % 4 == 0 && n < 3) candidate[n++] = prefixes[rng() % std::size(prefixes)];
    if (rng() % 4 == 0) {
      candidate[n++] = 0x0F;
      candidate[n++] = twoByte[rng() % twoByte.size()];
    } else {
      candidate[n++] = oneByte[rng() % oneByte.size()];
    }
    // The rest of the 32-byte candidate is random, supplying ModR/M, SIB, displacement and
    // immediate bytes.
    for (size_t k = n; k < candidate.size(); ++k) candidate[k] = byte();
    const Decoded d = DecodeAt(16, candidate);
    // A candidate we decode as db is discarded and does not count toward count.
    if (d.text.find("db\t") != std::string::npos) continue;  // an undefined group member
    // Only the decoded length is appended, so instruction boundaries in the result are exactly
    // where our decoder puts them.
    code.insert(code.end(), candidate.begin(), candidate.begin() + d.length);
    --count;
  }
  return code;
}

TEST(CapstoneDiffTest, GeneratedCode16) {
  std::vector<uint8_t> image = GenerateCode(200000, 1234);
  const size_t size = image.size();
  image.resize(size + 16);
  ModeScope mode(16);
  LengthComparer comparer(CS_MODE_16);
  comparer.Walk(image.data(), size);
  comparer.Report("generated, 16-bit");
  // Exactly 200000 comparisons shows the walk re-found every generated boundary and never drifted
  // into the middle of an instruction.
  EXPECT_EQ(comparer.compared(), 200000u);  // our walk stays on the generated boundaries
}

}  // namespace
}  // namespace x86dasm::test
