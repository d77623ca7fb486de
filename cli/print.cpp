// x86dasm-print: writes the listing of a file, or its PE information, to stdout.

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
  std::optional<uint32_t> from;
  std::optional<uint64_t> lines;
  const char* file = nullptr;
};

// Strict number reading for the command line: the whole text must be a number.
bool ParseHex(const char* text, uint64_t max, uint64_t& value) {
  std::string_view s(text);
  if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
  const HexNumber n = ReadHexNumber(s, max);
  if (s.empty() || n.digits != s.size() || n.overflow) return false;
  value = n.value;
  return true;
}

bool ParseDecimal(const char* text, uint64_t& value) {
  const std::string_view s(text);
  uint64_t v = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return false;
  value = v;
  return true;
}

// Returns an error text, or nullptr when the command line is good.
const char* ParseOptions(int argc, char** argv, Options& o) {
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
    if (flag && value) return "this option takes no value";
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
      else return "--view takes asm32, asm16 or hex";
    } else if (name == "--from") {
      const char* v = takeValue();
      uint64_t n;
      if (!v || !ParseHex(v, 0xFFFFFFFFu, n)) return "--from takes a hexadecimal offset";
      o.from = uint32_t(n);
    } else if (name == "--lines") {
      const char* v = takeValue();
      uint64_t n;
      if (!v || !ParseDecimal(v, n)) return "--lines takes a decimal count";
      o.lines = n;
    } else {
      return "unknown option";
    }
  }
  if (o.help) return nullptr;
  if (!o.file) return "no file given";
  if (o.info && (o.view != View::Default || o.strings || o.programOffsets || o.from || o.lines))
    return "--info takes no listing options";
  return nullptr;
}

// Buffered output to stdout; a failed write is remembered and reported at the end.
class Output {
 public:
  ~Output() { Flush(); }
  void Write(std::string_view s) {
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
  void Line(std::string_view s) {
    Write(s);
    Write("\n");
  }
  void Flush() {
    Put(buf_, len_);
    len_ = 0;
  }
  bool Failed() const { return failed_; }

 private:
  void Put(const char* p, size_t n) {
    if (failed_ || n == 0) return;
    if (std::fwrite(p, 1, n, stdout) != n) failed_ = true;
  }
  char buf_[1 << 20];
  size_t len_ = 0;
  bool failed_ = false;
};

void PrintListing(const Options& o, const LoadResult& load, ImageView image, Output& out) {
  bool hex = o.view == View::Hex;
  uint32_t offset = o.from.value_or(0);
  uint64_t remaining = o.lines.value_or(UINT64_MAX);
  if (hex) {
    HexLine line;
    for (; remaining > 0 && BuildHexLine(image, offset, line); --remaining) {
      out.Line(line.View());
      if (line.last) break;
      offset += kHexLineBytes;
    }
    return;
  }
  ListingSettings settings =
      MakeListingSettings(image, o.strings, o.programOffsets, load.programOffsetsAvailable);
  ListingLine line;
  for (; remaining > 0; --remaining) {
    LineKind kind = BuildAsmLine(settings, offset, line);
    if (kind == LineKind::End) break;
    out.Line(line.text.View());
    if (kind == LineKind::Tail) break;
    offset = line.next;
  }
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
    for (size_t i = 0; i < modules.modules.size() && !cut; ++i) {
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
    for (const ExportItem& e : exports.items)
      Item(out, {"export", Field(e.name), FormatOffset(e.fileOffset)});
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

int Run(int argc, char** argv) {
  Options o;
  if (const char* error = ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "x86dasm-print: %s\n\n%s", error, kUsage);
    return 2;
  }
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  FileImage file;
  LoadResult load = LoadFile(file, o.file);
  if (!load.Ok()) {
    MessageText m = LoadErrorText(load.error);
    std::fprintf(stderr, "x86dasm-print: %s: %s\n", o.file, m.message);
    return 1;
  }
  ImageLock lock(file);
  if (!lock) {
    std::fprintf(stderr, "x86dasm-print: %s: %s\n", o.file, kCouldntLockMemory);
    return 1;
  }
  ImageView image = lock.View();
  if (o.from && !GotoOffsetInFile(*o.from, image)) {
    std::fprintf(stderr, "x86dasm-print: %s %s\n", kInvalidGotoTitle,
                 InvalidGotoAddressText(*o.from).c_str());
    return 1;
  }

  InstallLabelFunctions();
  static Output out;
  if (o.info) {
    PrintInfo(load, image, out);
  } else {
    View view = o.view;
    if (view == View::Default) view = load.kind == ImageKind::DosProgram ? View::Asm16 : View::Asm32;
    if (view != View::Hex) SetDecodingMode(view == View::Asm16 ? 16 : 32);
    Options effective = o;
    effective.view = view;
    PrintListing(effective, load, image, out);
  }
  out.Flush();
  if (out.Failed() || std::fflush(stdout) != 0) {
    if (errno != EPIPE) std::fprintf(stderr, "x86dasm-print: write error: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace x86dasm

int main(int argc, char** argv) { return x86dasm::Run(argc, argv); }
