// x86dasm-print: writes the listing of a file, or its PE information, to stdout.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "decoder/decoder.h"
#include "decoder/hex.h"
#include "listing/entry_point.h"
#include "listing/file_image.h"
#include "listing/lines.h"
#include "listing/print_text.h"
#include "listing/references.h"
#include "listing/search.h"
#include "listing/xrefs.h"
#include "pe/exports.h"
#include "pe/goto.h"
#include "pe/image_props.h"
#include "pe/imports.h"
#include "pe/labels.h"
#include "pe/pe.h"

namespace x86dasm {
namespace {

constexpr char kUsage[] =
    "Usage: x86dasm-print [--view asm32|asm16|hex] [--strings] [--program-offsets]\n"
    "                     [--from HEX] [--lines N] FILE\n"
    "       x86dasm-print --info FILE\n"
    "       x86dasm-print --find PATTERN FILE | --find-text TEXT FILE\n"
    "       x86dasm-print [--view asm32|asm16] [--strings] [--program-offsets] --xrefs HEX FILE\n"
    "\n"
    "Writes the listing of FILE to stdout, one listing line per output line, from file\n"
    "offset --from (default 0) to the end of the file or for N lines.\n"
    "\n"
    "  --view asm32|asm16|hex  32-bit or 16-bit assembler, or hex dump (default: 32-bit\n"
    "                          for PE images and other files, 16-bit for DOS programs)\n"
    "  --strings               automatic string search: runs of text bytes as strings\n"
    "  --program-offsets       offsets counted from a DOS program's load module\n"
    "  --from HEX              first file offset, hexadecimal\n"
    "  --lines N               at most N lines\n"
    "  --info                  kind, size, entry point, and for a PE image its header\n"
    "                          values, sections, imports and exports\n"
    "  --find PATTERN          the offset of every match of hexadecimal bytes, ?? for any\n"
    "                          byte (\"E8 ?? ?? ?? ??\"); exit code 1 when there is none\n"
    "  --find-text TEXT        the same for the bytes of TEXT, case-sensitive\n"
    "  --xrefs HEX             the line of every instruction of the code that refers to\n"
    "                          file offset HEX; exit code 1 when there is none\n"
    "  --help                  this text\n";

enum class View { Default, Asm32, Asm16, Hex };

constexpr uint64_t kMaxImportItems = 1000000;
constexpr char kImportsCut[] = "cut after 1000000 imports";

struct Options {
  View view = View::Default;
  bool strings = false;
  bool programOffsets = false;
  bool info = false;
  bool help = false;
  std::optional<std::string_view> from;  // the hex digits of --from
  std::optional<uint64_t> lines;
  std::optional<BytePattern> find;         // --find or --find-text
  std::optional<std::string_view> xrefs;  // the hex digits of --xrefs
  const char* file = nullptr;
};

// Length of the UTF-8 sequence at the start of s; 0 when there is none.
size_t Utf8Length(std::string_view s) {
  const auto in = [&](size_t i, uint8_t lo, uint8_t hi) {
    return i < s.size() && uint8_t(s[i]) >= lo && uint8_t(s[i]) <= hi;
  };
  const uint8_t c = s.empty() ? 0 : uint8_t(s[0]);
  if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF)
    return in(1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (c >= 0xF0 && c <= 0xF4)
    return in(1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && in(2, 0x80, 0xBF) &&
                   in(3, 0x80, 0xBF)
               ? 4
               : 0;
  return 0;
}

// A file name or command-line text for stderr: control characters (C0, DEL, C1) and bytes that
// are not UTF-8 as \xHH and a backslash as \\, so that no terminal escape sequence goes out.
std::string Printable(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    if (c == '\\') {
      r += "\\\\";
      ++i;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      r += char(c);
      ++i;
      continue;
    }
    const size_t n = c >= 0x80 ? Utf8Length(s.substr(i)) : 0;
    const bool c1 = n == 2 && c == 0xC2 && uint8_t(s[i + 1]) < 0xA0;
    if (n > 0 && !c1) {
      r.append(s.substr(i, n));
      i += n;
      continue;
    }
    char hex[2];
    PutHex2(hex, c);
    r += "\\x";
    r.append(hex, 2);
    ++i;
  }
  return r;
}

std::string Quoted(std::string_view s) { return "'" + Printable(s) + "'"; }

// The digits of a hexadecimal number without its 0x, any number of them; empty when text is not
// one. An offset of any size is checked against the file later.
std::string_view HexDigitsOf(const char* text) {
  std::string_view s(text);
  if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
  return ReadHexNumber(s).digits == s.size() ? s : std::string_view();
}

// The go-to message's text of an offset: "%.8lX", or all the significant digits of one that
// does not fit 32 bits.
std::string OffsetText(std::string_view digits) {
  const HexNumber n = ReadHexNumber(digits);
  if (!n.overflow) return InvalidGotoAddressText(uint32_t(n.value));
  std::string text(digits.substr(digits.find_first_not_of('0')));
  for (char& c : text) c = char(std::toupper(uint8_t(c)));
  return text;
}

bool ParseDecimal(const char* text, uint64_t& value) {
  const std::string_view s(text);
  uint64_t v = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return false;
  value = v;
  return true;
}

// Returns an error text, empty when the command line is good.
std::string ParseOptions(int argc, char** argv, Options& o) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (o.file) return "only one file can be given";
      o.file = argv[i];
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name=value and --name value
    std::string_view name = arg;
    const char* value = nullptr;
    if (size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = argv[i] + eq + 1;
    }
    auto takeValue = [&]() -> const char* {
      if (value) return value;
      if (i + 1 < argc) return argv[++i];
      return nullptr;
    };
    bool flag = name == "--strings" || name == "--program-offsets" || name == "--info" ||
                name == "--help" || name == "-h";
    if (flag && value) return Printable(name) + " takes no value";
    if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--strings") {
      o.strings = true;
    } else if (name == "--program-offsets") {
      o.programOffsets = true;
    } else if (name == "--info") {
      o.info = true;
    } else if (name == "--view") {
      const char* v = takeValue();
      if (!v) return "--view needs a value";
      std::string_view s(v);
      if (s == "asm32") o.view = View::Asm32;
      else if (s == "asm16") o.view = View::Asm16;
      else if (s == "hex") o.view = View::Hex;
      else return "--view takes asm32, asm16 or hex, not " + Quoted(s);
    } else if (name == "--from") {
      const char* v = takeValue();
      if (!v) return "--from needs a value";
      o.from = HexDigitsOf(v);
      if (o.from->empty()) return "--from takes a hexadecimal offset, not " + Quoted(v);
    } else if (name == "--find" || name == "--find-text") {
      const char* v = takeValue();
      if (!v) return Printable(name) + " needs a value";
      if (o.find) return "only one --find or --find-text can be given";
      if (name == "--find-text") {
        if (!*v) return "--find-text needs a text";
        o.find = MakeTextPattern(v, false, true);
      } else {
        PatternParse p = ParseHexPattern(v);
        if (!p.ok) return "--find takes a hexadecimal byte pattern, not " + Quoted(v) + ": " + p.error;
        o.find = std::move(p.pattern);
      }
    } else if (name == "--xrefs") {
      const char* v = takeValue();
      if (!v) return "--xrefs needs a value";
      o.xrefs = HexDigitsOf(v);
      if (o.xrefs->empty()) return "--xrefs takes a hexadecimal offset, not " + Quoted(v);
    } else if (name == "--lines") {
      const char* v = takeValue();
      uint64_t n;
      if (!v) return "--lines needs a value";
      if (!ParseDecimal(v, n)) return "--lines takes a decimal count, not " + Quoted(v);
      o.lines = n;
    } else {
      return "unknown option " + Quoted(arg);
    }
  }
  if (o.help) return {};
  if (!o.file) return "no file given";
  if (int(o.info) + int(o.find.has_value()) + int(o.xrefs.has_value()) > 1)
    return "--info, --find, --find-text and --xrefs cannot be combined";
  const bool listingOptions = o.view != View::Default || o.strings || o.programOffsets || o.from || o.lines;
  if (o.info && listingOptions) return "--info takes no listing options";
  if (o.find && listingOptions) return "--find and --find-text take no listing options";
  if (o.xrefs && (o.view == View::Hex || o.from || o.lines))
    return "--xrefs lists assembler lines and takes no --view hex, --from or --lines";
  return {};
}

// Buffered output to stdout. After the first failed write nothing more is written; the failure
// and its errno are kept for the message.
class Output {
 public:
  ~Output() { Flush(); }
  void Write(std::string_view s) {
    if (failed_) return;
    if (s.size() >= kDirect) {  // a chunk of lines goes out as it is
      Flush();
      Put(s.data(), s.size());
      return;
    }
    if (s.size() > sizeof(buf_) - len_) {
      Flush();
      if (s.size() > sizeof(buf_)) {
        Put(s.data(), s.size());
        return;
      }
    }
    std::memcpy(buf_ + len_, s.data(), s.size());
    len_ += s.size();
  }
  void Flush() {
    Put(buf_, len_);
    len_ = 0;
  }
  // Flushes everything, stdio's buffer too; false when any write failed.
  bool Finish() {
    Flush();
    if (!failed_ && std::fflush(stdout) != 0) Fail();
    return !failed_;
  }
  bool Failed() const { return failed_; }
  int Error() const { return error_; }

 private:
  void Put(const char* p, size_t n) {
    if (failed_ || n == 0) return;
    if (std::fwrite(p, 1, n, stdout) != n) Fail();
  }
  void Fail() {
    failed_ = true;
    error_ = errno;
  }
  static constexpr size_t kDirect = 64 << 10;
  char buf_[1 << 20];
  size_t len_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// From file offset from on; stops at the first failed write.
void PrintListing(const Options& o, uint32_t from, const LoadResult& load, ImageView image,
                  LabelSource labels, Output& out) {
  constexpr uint64_t kChunkLines = 8192;
  uint64_t remaining = o.lines.value_or(UINT64_MAX);
  const ListingSettings settings =
      MakeListingSettings(image, o.view == View::Asm16 ? 16 : 32, labels, o.strings,
                          o.programOffsets, load.programOffsetsAvailable);
  std::string text;
  uint32_t offset = from;
  while (remaining > 0 && !out.Failed()) {
    text.clear();
    const uint64_t n = std::min(remaining, kChunkLines);
    const PrintedLines r = o.view == View::Hex ? AppendHexText(image, offset, UINT64_MAX, n, text)
                                               : AppendAsmText(settings, offset, UINT64_MAX, n, text);
    out.Write(text);
    if (r.ended || r.lines == 0) break;
    remaining -= r.lines;
    offset = r.next;
  }
}

// --find, --find-text: exit code 0 with a match, 1 without (or after a failed write).
int PrintMatches(const BytePattern& pattern, ImageView image, Output& out) {
  bool found = false;
  ForEachMatch(image, pattern, 0, [&](uint32_t at) {
    found = true;
    char line[9];
    PutHex8(line, at);
    line[8] = '\n';
    out.Write(std::string_view(line, 9));
    return !out.Failed();
  });
  return found ? 0 : 1;
}

// --xrefs: the lines that refer to target in the code; exit code 0 with one, 1 without.
int PrintXrefs(const Options& o, uint32_t target, const LoadResult& load, ImageView image,
               LabelSource labels, Output& out) {
  const int mode = o.view == View::Asm16 ? 16 : 32;
  const ListingSettings settings = MakeListingSettings(image, mode, labels, o.strings,
                                                       o.programOffsets, load.programOffsetsAvailable);
  const ReferenceContext context =
      MakeReferenceContext(image, mode, load.IsPe(), load.programOffsetsAvailable);
  const std::vector<CodeRange> ranges = FindCodeRanges(image, load.kind);
  std::vector<uint32_t> sources;
  FindXrefsTo(settings, context, ranges, target, sources);
  std::string text;
  ListingLine line;
  for (uint32_t source : sources) {
    BuildAsmLine(settings, source, line);
    text.clear();
    AppendPrintedLine(text, line.text.View());
    out.Write(text);
  }
  return sources.empty() ? 1 : 0;
}

// One item per line: bytes below 0x20 and 0x7F in texts from the file show as ".".
std::string Field(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (uint8_t(c) < 0x20 || c == 0x7F) c = '.';
  return s;
}

void Item(Output& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out.Write("\t");
    out.Write(f);
    first = false;
  }
  out.Write("\n");
}

const char* KindName(const LoadResult& load) {
  if (load.kind == ImageKind::PeImage) return "PE image";
  if (load.kind == ImageKind::DosProgram) return "DOS program";
  return "other";
}

void PrintPeInfo(ImageView image, Output& out) {
  ImageProps props = ReadImageProps(image);
  if (!props.valid) {
    Item(out, {"header", props.caption});
  } else {
    Item(out, {"header", "NumberOfSections", props.numberOfSections});
    Item(out, {"header", "AddressOfEntryPoint", props.entryPoint});
    Item(out, {"header", "ImageBase", props.imageBase});
    Item(out, {"header", "SectionAlignment", props.sectionAlignment});
    Item(out, {"header", "FileAlignment", props.fileAlignment});
    Item(out, {"header", "NumberOfRvaAndSizes", props.numberOfRvaAndSizes});
    for (const SectionListItem& s : props.sections) {
      if (out.Failed()) break;
      SectionDetails d = ReadSectionDetails(image, s.headerOffset);
      if (!d.valid) {
        Item(out, {"section", Field(s.name), kInvalidSectionText, kInvalidSectionText2,
                   kInvalidSectionText3, "", "-"});
        continue;
      }
      std::string flags;
      auto flag = [&](bool on, const char* name) {
        if (!on) return;
        if (!flags.empty()) flags += ',';
        flags += name;
      };
      flag(d.code, "Code");
      flag(d.executable, "Executable");
      flag(d.initData, "Init. data");
      flag(d.readable, "Readable");
      flag(d.uninitData, "Uninit. data");
      flag(d.writeable, "Writeable");
      if (flags.empty()) flags = "-";
      Item(out, {"section", Field(s.name), d.virtualSize, d.virtualAddress, d.sizeOfRawData,
                 d.fileOffset, flags});
    }
  }

  ImportModules modules = ReadImportModules(image);
  if (modules.status == DirectoryStatus::NoDirectory) {
    Item(out, {"imports", kNoImportsMessage});
  } else if (modules.status == DirectoryStatus::Ok) {
    // Descriptors of a damaged image may share one long lookup table, which makes the list
    // quadratic in the file size; it is cut after kMaxImportItems items.
    uint64_t items = 0;
    bool cut = false;
    for (size_t i = 0; i < modules.modules.size() && !cut && !out.Failed(); ++i) {
      std::string module = Field(modules.modules[i]);
      for (const std::string& f : ReadImportFunctions(image, modules.directory, int(i))) {
        if (items++ == kMaxImportItems) {
          cut = true;
          break;
        }
        Item(out, {"import", module, Field(f)});
      }
    }
    if (cut) Item(out, {"imports", kImportsCut});
  }

  ExportList exports = ReadExports(image);
  if (exports.status == DirectoryStatus::NoDirectory) {
    Item(out, {"exports", kNoExportsMessage});
  } else if (exports.status == DirectoryStatus::Ok) {
    for (size_t i = 0; i < exports.items.size() && !out.Failed(); ++i)
      Item(out, {"export", Field(exports.items[i].name), FormatOffset(exports.items[i].fileOffset)});
  }
}

void PrintInfo(const LoadResult& load, ImageView image, Output& out) {
  Item(out, {"kind", KindName(load)});
  Item(out, {"size", std::to_string(load.size)});
  EntryPoint ep = FindEntryPoint(image, load.IsPe(), load.programOffsetsAvailable);
  switch (ep.status) {
    case EntryPoint::Status::Found:
      if (GotoOffsetInFile(ep.offset, image))
        Item(out, {"entry", FormatOffset(ep.offset)});
      else
        Item(out, {"entry", std::string(kInvalidGotoTitle) + " " + InvalidGotoAddressText(ep.offset)});
      break;
    case EntryPoint::Status::Message:
      Item(out, {"entry", ep.message});
      break;
    case EntryPoint::Status::Nothing:
    case EntryPoint::Status::Disabled:
      Item(out, {"entry", "No entry point: neither a PE image nor a DOS program with its entry in the file"});
      break;
  }
  if (load.IsPe()) PrintPeInfo(image, out);
}

// Exit code 0, or 1 after a failed write (reported unless the reader went away).
int Finish(Output& out) {
  if (out.Finish()) return 0;
  if (out.Error() != EPIPE)
    std::fprintf(stderr, "x86dasm-print: write error: %s\n", std::strerror(out.Error()));
  return 1;
}

int Run(int argc, char** argv) {
  Options o;
  if (std::string error = ParseOptions(argc, argv, o); !error.empty()) {
    std::fprintf(stderr, "x86dasm-print: %s\n\n%s", error.c_str(), kUsage);
    return 2;
  }
  static Output out;
  if (o.help) {
    out.Write(kUsage);
    return Finish(out);
  }

  const std::string name = Printable(o.file);
  FileImage file;
  LoadResult load = LoadFile(file, o.file);
  if (!load.Ok()) {
    MessageText m = LoadErrorText(load.error);
    if (load.sysError != 0)
      std::fprintf(stderr, "x86dasm-print: %s: %s (%s)\n", name.c_str(), m.message,
                   std::strerror(load.sysError));
    else
      std::fprintf(stderr, "x86dasm-print: %s: %s\n", name.c_str(), m.message);
    return 1;
  }
  ImageLock lock(file);
  if (!lock) {
    std::fprintf(stderr, "x86dasm-print: %s: %s\n", name.c_str(), kCouldntLockMemory);
    return 1;
  }
  ImageView image = lock.View();
  // --from and --xrefs take an offset inside the file.
  uint32_t from = 0;
  if (o.from || o.xrefs) {
    const std::string_view digits = o.from ? *o.from : *o.xrefs;
    const HexNumber n = ReadHexNumber(digits);
    if (n.overflow || !GotoOffsetInFile(uint32_t(n.value), image)) {
      std::fprintf(stderr, "x86dasm-print: %s %s\n", kInvalidGotoTitle, OffsetText(digits).c_str());
      return 1;
    }
    from = uint32_t(n.value);
  }

  if (o.info) {
    PrintInfo(load, image, out);
    return Finish(out);
  }
  if (o.find) {
    const int found = PrintMatches(*o.find, image, out);
    return Finish(out) == 0 ? found : 1;
  }
  View view = o.view;
  if (view == View::Default) view = load.kind == ImageKind::DosProgram ? View::Asm16 : View::Asm32;
  Options effective = o;
  effective.view = view;
  const LabelSource labels = PeLabels(file.Labels());
  if (o.xrefs) {
    const int found = PrintXrefs(effective, from, load, image, labels, out);
    return Finish(out) == 0 ? found : 1;
  }
  PrintListing(effective, from, load, image, labels, out);
  return Finish(out);
}

}  // namespace
}  // namespace x86dasm

int main(int argc, char** argv) { return x86dasm::Run(argc, argv); }
