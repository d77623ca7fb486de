// Instruction starts and mnemonics of a PE image's .text against objdump -d -M intel: the image's
// code section, objdump's listing of it, and the comparison of that listing with a walk by a
// decoder's own lengths.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/decoder/mnemonics.h"
#include "tests/decoder/pe_text.h"

namespace x86dasm::test {

// One instruction of objdump's listing (-d -M intel --no-show-raw-insn).
struct ObjdumpInstruction {
  uint64_t address;
  std::string mnemonic;  // canonical (CanonicalMnemonic); "(bad)" for bytes objdump rejects
  std::string text;      // as objdump shows it
};

namespace objdump_detail {

inline bool PrefixWord(const std::string& w) {
  static const char* const kWords[] = {"lock",  "rep",    "repz",   "repe",   "repnz",  "repne",
                                       "bnd",   "notrack", "data16", "data32", "addr16", "addr32",
                                       "cs",    "ds",     "es",     "ss",     "fs",     "gs",
                                       "xacquire", "xrelease", "{vex}", "{vex3}", "{evex}",
                                       "{disp8}", "{disp32}", "{load}", "{store}"};
  for (const char* k : kWords)
    if (w == k) return true;
  return w == "rex" || w.rfind("rex.", 0) == 0;
}

}  // namespace objdump_detail

// Parses objdump's listing text.
inline std::vector<ObjdumpInstruction> ParseObjdump(const std::string& listing) {
  std::vector<ObjdumpInstruction> out;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    // "   140001000:\tpush   rbp"
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos) continue;
    const size_t colon = line.find(":\t", i);
    if (colon == std::string::npos || colon == i) continue;
    const std::string hex = line.substr(i, colon - i);
    if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    ObjdumpInstruction insn{std::stoull(hex, nullptr, 16), {}, line.substr(colon + 2)};
    while (!insn.text.empty() && (insn.text.back() == ' ' || insn.text.back() == '\t'))
      insn.text.pop_back();
    if (insn.text.empty()) continue;
    std::istringstream words(insn.text);
    std::string word, mnemonic;
    while (words >> word) {
      if (!objdump_detail::PrefixWord(word)) {
        mnemonic = word;
        break;
      }
    }
    if (mnemonic.empty()) mnemonic = word;  // a prefix alone
    const bool string = mnemonic == "movs" || mnemonic == "cmps" || mnemonic == "stos" ||
                        mnemonic == "lods" || mnemonic == "scas" || mnemonic == "ins" ||
                        mnemonic == "outs";
    insn.mnemonic = mnemonic == "(bad)" || mnemonic == ".byte"
                        ? "(bad)"
                        : CanonicalMnemonic(mnemonic, string);
    // objdump shows wait (9Bh) and the x87 control instruction after it as one instruction
    // (fstsw = wait + fnstsw); our decoders show two.
    if (insn.mnemonic == "fstsw" || insn.mnemonic == "fstcw" || insn.mnemonic == "fstenv" ||
        insn.mnemonic == "fsave" || insn.mnemonic == "fclex" || insn.mnemonic == "finit") {
      out.push_back({insn.address, "wait", "fwait"});
      insn.mnemonic.insert(1, "n");
      insn.text.insert(1, "n");
      ++insn.address;
    }
    out.push_back(std::move(insn));
  }
  return out;
}

// Runs a command and returns its standard output.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
  return out;
}

// One decoded instruction: its length and text.
struct DecodedText {
  uint32_t length;
  std::string text;
};
// Decodes the instruction at a file offset of the image.
using TextDecoder = std::function<DecodedText(const PeText& image, uint32_t fileOffset)>;

// The comparison of one image's code.
class ObjdumpDiff {
 public:
  // Walks the code with decode's lengths and compares with objdump's instructions.
  void Compare(const PeText& image, const std::vector<ObjdumpInstruction>& theirs,
               const TextDecoder& decode) {
    std::vector<ObjdumpInstruction> listed;
    for (const ObjdumpInstruction& t : theirs)
      if (t.address >= image.address && t.address < image.address + image.size) listed.push_back(t);
    theirCount_ += listed.size();
    size_t j = 0;
    for (uint32_t pos = 0; pos < image.size;) {
      const DecodedText ours = decode(image, image.offset + pos);
      ++ourCount_;
      const uint64_t address = image.address + pos;
      while (j < listed.size() && listed[j].address < address) ++j;
      if (j < listed.size() && listed[j].address == address) {
        ++commonStarts_;
        const uint64_t theirEnd = j + 1 < listed.size() ? listed[j + 1].address
                                                        : image.address + image.size;
        const auto theirLength = uint32_t(theirEnd - address);
        const ObjdumpInstruction& t = listed[j];
        const bool weUndefined = SplitOurText(ours.text).mnemonic == "db";
        const bool theyUndefined = t.mnemonic == "(bad)";
        if (pos + ours.length <= image.size) {  // not cut by the end of the section
          if (ours.length != theirLength) {
            Add("length", image, pos, ours, theirLength, t);
          } else if (weUndefined != theyUndefined) {
            Add(weUndefined ? "undefined here" : "undefined in objdump", image, pos, ours,
                theirLength, t);
          } else if (!weUndefined && OurCanonicalMnemonic(ours.text) != TheirMnemonic(image, pos, t)) {
            Add("mnemonic", image, pos, ours, theirLength, t);
          } else {
            ++agreed_;
          }
        }
      }
      pos += std::max<uint32_t>(ours.length, 1);
    }
  }

  size_t ourCount() const { return ourCount_; }
  size_t theirCount() const { return theirCount_; }
  size_t commonStarts() const { return commonStarts_; }
  size_t agreed() const { return agreed_; }
  size_t mismatches() const { return mismatches_; }

  // The groups by count: kind and objdump's mnemonic, with one example each.
  std::string Report(size_t top) const {
    std::vector<const std::pair<const std::string, Group>*> order;
    for (const auto& g : groups_) order.push_back(&g);
    std::stable_sort(order.begin(), order.end(),
                     [](auto* a, auto* b) { return a->second.count > b->second.count; });
    std::ostringstream os;
    for (size_t i = 0; i < order.size() && i < top; ++i) {
      char count[16];
      std::snprintf(count, sizeof count, "%7zu  ", order[i]->second.count);
      os << count << order[i]->first << "\n          " << order[i]->second.example << "\n";
    }
    if (order.size() > top) os << "  ... and " << order.size() - top << " more groups\n";
    return os.str();
  }

 private:
  struct Group {
    size_t count = 0;
    std::string example;
  };

  // objdump's mnemonic, except that 66h 90h (which objdump shows as "xchg ax,ax") is nop.
  static std::string TheirMnemonic(const PeText& image, uint32_t pos, const ObjdumpInstruction& t) {
    const uint8_t* b = &image.file[image.offset + pos];
    return t.mnemonic == "xchg" && b[0] == 0x66 && b[1] == 0x90 ? "nop" : t.mnemonic;
  }

  void Add(const std::string& kind, const PeText& image, uint32_t pos, const DecodedText& ours,
           uint32_t theirLength, const ObjdumpInstruction& t) {
    ++mismatches_;
    std::string key = kind + ": objdump " + t.mnemonic;
    if (kind == "mnemonic") key += ", ours " + OurCanonicalMnemonic(ours.text);
    Group& g = groups_[key];
    if (g.count++ == 0) {
      std::ostringstream e;
      char buf[40];
      std::snprintf(buf, sizeof buf, "%llX:", static_cast<unsigned long long>(t.address));
      e << buf;
      const uint32_t shown = std::min<uint32_t>(std::max(ours.length, theirLength), 15);
      for (uint32_t k = 0; k < shown; ++k) {
        std::snprintf(buf, sizeof buf, " %.2X", image.file[image.offset + pos + k]);
        e << buf;
      }
      std::string text = ours.text;
      for (size_t k; (k = text.find('\t')) != std::string::npos;) text.replace(k, 1, "\\t");
      e << "  | ours " << ours.length << " \"" << text << "\" | objdump " << theirLength << " "
        << t.text;
      g.example = e.str();
    }
  }

  size_t ourCount_ = 0, theirCount_ = 0, commonStarts_ = 0, agreed_ = 0, mismatches_ = 0;
  std::map<std::string, Group> groups_;
};

}  // namespace x86dasm::test
