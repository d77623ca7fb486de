// Mnemonics of three disassemblers brought to one spelling, so that ours, objdump's (-M intel) and
// Zydis's can be compared: the condition aliases (je/jz, cmovae/cmovnb, ...), movzx/movzb,
// movsx/movsb, the x87 size suffixes of our texts (fstpl), string instructions without their
// size letter, the comparison predicates that objdump folds into the name (cmpltps, vcmpeq_oqpd,
// vpcmpnltud, pclmullqhqdq), Zydis's names of x87 aliases (fstpnce, feni8087_nop) and a few plain
// aliases (int3, fwait, movabs, pushfd, ...).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace x86dasm::test {

namespace mnemonic_detail {

inline bool OneOf(std::string_view s, std::initializer_list<std::string_view> list) {
  for (std::string_view x : list)
    if (s == x) return true;
  return false;
}

// Condition suffixes: every alias to the name of our jcc texts.
inline std::string_view Condition(std::string_view c) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kAliases{{
      {"o", "o"},     {"no", "no"},   {"b", "b"},     {"c", "b"},    {"nae", "b"},
      {"nb", "nb"},   {"nc", "nb"},   {"ae", "nb"},   {"z", "z"},    {"e", "z"},
      {"nz", "nz"},   {"ne", "nz"},   {"be", "be"},   {"na", "be"},  {"nbe", "nbe"},
      {"a", "nbe"},   {"s", "s"},     {"ns", "ns"},   {"p", "p"},    {"pe", "p"},
      {"u", "p"},     {"np", "np"},   {"po", "np"},   {"nu", "np"},  {"l", "l"},
      {"nge", "l"},   {"nl", "nl"},   {"ge", "nl"},   {"le", "le"},  {"ng", "le"},
      {"nle", "nle"}, {"g", "nle"},
  }};
  for (const auto& [alias, name] : kAliases)
    if (c == alias) return name;
  return {};
}

// The x87 mnemonics (without our size suffixes).
inline bool X87Name(std::string_view m) {
  return OneOf(m, {"fadd", "fmul", "fcom", "fcomp", "fsub", "fsubr", "fdiv", "fdivr", "fld",
                   "fst", "fstp", "fiadd", "fimul", "ficom", "ficomp", "fisub", "fisubr",
                   "fidiv", "fidivr", "fild", "fist", "fistp", "fisttp", "fbld", "fbstp",
                   "fldenv", "fldcw", "fnstenv", "fnstcw", "frstor", "fnsave", "fnstsw",
                   "fstenv", "fstcw", "fsave", "fstsw"});
}

// Predicates that objdump writes into the names of cmpps, vcmpps (the first eight in cmpps, all
// in vcmpps) and of vpcmpd (eight of their own).
inline bool IntegerPredicate(std::string_view p) {
  return OneOf(p, {"eq", "lt", "le", "false", "neq", "nlt", "nle", "true"});
}
inline bool Predicate(std::string_view p) {
  return OneOf(p, {"eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord", "eq_uq", "nge", "ngt",
                   "false", "neq_oq", "ge", "gt", "true", "eq_os", "lt_oq", "le_oq", "unord_s",
                   "neq_us", "nlt_uq", "nle_uq", "ord_s", "eq_us", "nge_uq", "ngt_uq",
                   "false_os", "neq_os", "ge_oq", "gt_oq", "true_us"});
}

inline bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace mnemonic_detail

// The common spelling of mnemonic m. stringInstruction: m is a string instruction (movs, cmps,
// stos, lods, scas, ins, outs with or without a size letter), as opposed to the SSE movsd/cmpsd or
// to our movsb/movsw, which are movsx.
inline std::string CanonicalMnemonic(std::string_view m, bool stringInstruction) {
  using namespace mnemonic_detail;
  if (stringInstruction) {
    for (std::string_view base : {"movs", "cmps", "stos", "lods", "scas", "ins", "outs"}) {
      if (m.substr(0, base.size()) == base &&
          (m.size() == base.size() ||
           (m.size() == base.size() + 1 && std::string_view("bwdq").find(m.back()) != std::string_view::npos)))
        return std::string(base);
    }
  }
  if (m == "movzb" || m == "movzw") return "movzx";
  if (m == "movsb" || m == "movsw") return "movsx";  // not a string instruction here
  if (m == "movabs") return "mov";
  if (m == "int3") return "int";
  if (m == "icebp") return "int1";
  if (m == "fwait") return "wait";
  if (m == "xlatb") return "xlat";
  if (m == "sal") return "shl";
  if (m == "fstpnce") return "fstp";
  if (m == "feni8087_nop") return "feni";
  if (m == "fdisi8087_nop") return "fdisi";
  if (m == "fsetpm287_nop") return "fsetpm";
  if (OneOf(m, {"iretd", "iretq", "iretw"})) return "iret";
  if (OneOf(m, {"pushad", "pushaw"})) return "pusha";
  if (OneOf(m, {"popad", "popaw"})) return "popa";
  if (OneOf(m, {"pushfd", "pushfq", "pushfw"})) return "pushf";
  if (OneOf(m, {"popfd", "popfq", "popfw"})) return "popf";
  if (OneOf(m, {"retn", "retq", "retl"})) return "ret";
  if (OneOf(m, {"lret", "retfq", "retfd", "retfw"})) return "retf";

  for (std::string_view head : {"j", "set", "cmov", "fcmov"}) {
    if (m.substr(0, head.size()) != head) continue;
    const std::string_view c = Condition(m.substr(head.size()));
    if (!c.empty()) return std::string(head) + std::string(c);
  }

  // x87 memory forms in our texts carry a size letter: fstpl, fiadds, fldt, fildq.
  if (m.size() > 2 && m[0] == 'f' && !X87Name(m) &&
      std::string_view("slqt").find(m.back()) != std::string_view::npos &&
      X87Name(m.substr(0, m.size() - 1)))
    return std::string(m.substr(0, m.size() - 1));

  // Comparison predicates folded into the name.
  for (std::string_view head : {"cmp", "vcmp"}) {
    if (m.substr(0, head.size()) != head) continue;
    for (std::string_view type : {"ps", "pd", "ss", "sd", "ph", "sh"}) {
      if (!EndsWith(m, type) || m.size() <= head.size() + type.size()) continue;
      if (Predicate(m.substr(head.size(), m.size() - head.size() - type.size())))
        return std::string(head) + std::string(type);
    }
  }
  if (m.substr(0, 5) == "vpcmp") {
    for (std::string_view type : {"ub", "uw", "ud", "uq", "b", "w", "d", "q"}) {
      if (!EndsWith(m, type) || m.size() <= 5 + type.size()) continue;
      if (IntegerPredicate(m.substr(5, m.size() - 5 - type.size())))
        return "vpcmp" + std::string(type);
    }
  }
  for (std::string_view head : {"pclmul", "vpclmul"}) {
    if (m.substr(0, head.size()) == head && EndsWith(m, "qdq")) return std::string(head) + "qdq";
  }
  return std::string(m);
}

// One of our instruction texts in its parts: prefix texts ("lock ", "repne ", "repe ", "rep "),
// mnemonic, operands (after the tab).
struct OurText {
  std::string_view prefixes;
  std::string_view mnemonic;
  std::string_view operands;
};

inline OurText SplitOurText(std::string_view text) {
  OurText t;
  size_t at = 0;
  for (bool more = true; more;) {
    more = false;
    for (std::string_view p : {"lock ", "repne ", "repe ", "rep "}) {
      if (text.substr(at, p.size()) == p) {
        at += p.size();
        more = true;
      }
    }
  }
  t.prefixes = text.substr(0, at);
  const size_t tab = text.find('\t', at);
  t.mnemonic = text.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
  if (tab != std::string_view::npos) t.operands = text.substr(tab + 1);
  return t;
}

// Whether our text t is a string instruction: movsb and movsw are also our names of movsx, movsd
// and cmpsd also SSE instructions. A string instruction's first operand is memory, or dx for outs.
inline bool OurStringInstruction(const OurText& t) {
  bool named = false;
  for (std::string_view base : {"movs", "cmps", "stos", "lods", "scas", "ins", "outs"})
    named = named || t.mnemonic.substr(0, base.size()) == base;
  if (!named || t.mnemonic.size() > 5 || t.operands.find("xmm") != std::string_view::npos)
    return false;
  const std::string_view first = t.operands.substr(0, t.operands.find(','));
  return first.empty() || (first == "dx" && t.mnemonic.substr(0, 4) == "outs") ||
         first.find('[') != std::string_view::npos;
}

// The common spelling of the mnemonic of our text.
inline std::string OurCanonicalMnemonic(std::string_view text) {
  const OurText t = SplitOurText(text);
  return CanonicalMnemonic(t.mnemonic, OurStringInstruction(t));
}

}  // namespace x86dasm::test
