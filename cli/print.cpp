// x86dasm-print: writes the listing of a file, or its PE information, to stdout.

#include <algorithm>
#include <array>
#include <new>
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
#include "elf/elf_dynamic.h"
#include "listing/entry_point.h"
#include "listing/file_image.h"
#include "listing/lines.h"
#include "listing/print_text.h"
#include "listing/references.h"
#include "listing/search.h"
#include "listing/xrefs.h"
#include "notes/content_hash.h"
#include "notes/file_notes.h"
#include "notes/note_store.h"
#include "notes/notes_json.h"
#include "pe/exports.h"
#include "pe/goto.h"
#include "pe/image_props.h"
#include "pe/imports.h"
#include "pe/labels.h"
#include "pe/pe.h"
#include "x86dasm_version.h"

namespace x86dasm {
namespace {

// Printed to stdout for --help; after a command-line error it follows the error on stderr. Run
// also prints it after the classic-with-default-64-bit refusal, which ParseOptions cannot see
// because the default view is only known once the file is loaded.
constexpr char kUsage[] =
    "Usage: x86dasm-print [--view asm64|asm32|asm16|hex] [--isa classic|full] [--strings]\n"
    "                     [--program-offsets] [--names-as-stored] [--label-lines]\n"
    "                     [--from HEX] [--lines N] FILE\n"
    "       x86dasm-print --info [--json] FILE\n"
    "       x86dasm-print --find PATTERN FILE | --find-text TEXT FILE\n"
    "       x86dasm-print [--view asm64|asm32|asm16] [--isa classic|full] [--strings]\n"
    "                     [--program-offsets] --xrefs HEX FILE\n"
    "       x86dasm-print --export-notes NOTES | --import-notes NOTES [--notes-db DB] FILE\n"
    "\n"
    "Writes the listing of FILE to stdout, one listing line per output line, from file\n"
    "offset --from (default 0) to the end of the file or for N lines.\n"
    "\n"
    "  --view asm64|asm32|asm16|hex\n"
    "                          64-bit, 32-bit or 16-bit assembler, or hex dump (default:\n"
    "                          64-bit for PE32+ images and x86-64 ELF files, 16-bit for\n"
    "                          DOS programs, hex for ELF files of other machines, 32-bit\n"
    "                          for other PE images, i386 ELF files and other files)\n"
    "  --isa classic|full      instruction set of 16-bit and 32-bit code: classic (the\n"
    "                          integer instructions to the 486 and the x87; the default\n"
    "                          but for ELF files)\n"
    "                          or full (MMX, SSE, AVX, AVX-512 and the other instructions\n"
    "                          of today's manuals); 64-bit code is always decoded with\n"
    "                          the full set\n"
    "  --strings               automatic string search: runs of text bytes as strings\n"
    "  --program-offsets       offsets counted from a DOS program's load module\n"
    "  --names-as-stored       C++ names of an ELF file's symbols as stored, not demangled\n"
    "  --label-lines           a PE image's exported names on label lines (\"name:\")\n"
    "                          before their lines, as an ELF file's symbols always are\n"
    "  --from HEX              first file offset, hexadecimal\n"
    "  --lines N               at most N lines\n"
    "  --threads N             list the lines on N threads (default: X86DASM_THREADS,\n"
    "                          or one per core); the output is the same\n"
    "  --info                  kind, size, entry point, and for a PE image its header\n"
    "                          values, sections, imports and exports; for an ELF file its\n"
    "                          header, segments, sections, needed libraries and symbols\n"
    "  --find PATTERN          the offset of every match of hexadecimal bytes, ?? for any\n"
    "                          byte (\"E8 ?? ?? ?? ??\"); exit code 1 when there is none\n"
    "  --find-text TEXT        the same for the bytes of TEXT, case-sensitive\n"
    "  --xrefs HEX             the line of every instruction of the code that refers to\n"
    "                          file offset HEX; exit code 1 when there is none\n"
    "  --json                  with --info: the same items as one JSON object\n"
    "  --no-notes              leave out the user's names and comments, which the\n"
    "                          listing shows by default\n"
    "  --notes-json NOTES      the names and comments of the notes file NOTES instead\n"
    "                          of the database's\n"
    "  --notes-db DB           the notes database DB instead of the user's\n"
    "                          (~/.local/share/x86dasm/notes.sqlite)\n"
    "  --export-notes NOTES    writes the file's names and comments to the notes file\n"
    "                          NOTES (JSON)\n"
    "  --import-notes NOTES    sets the names and comments of the notes file NOTES in\n"
    "                          the database, all of them or, after a problem, none\n"
    "  --help                  this text\n"
    "  --version               the program's name and version\n"
    "\n"
    "Instructions are shown with Intel operand order, upper-case hexadecimal numbers\n"
    "without prefix or suffix and lower-case registers. In 64-bit code call and jump\n"
    "targets are file offsets (call 00001234), a RIP-relative operand shows the memory\n"
    "address it designates with its label (qword ptr [140003010] -> ExitProcess), and\n"
    "addresses and 64-bit values have 8 to 16 digits. README.md lists every form.\n";

// Default means no --view was given. Run turns it into a concrete view through DefaultDecodingOf
// before a listing or --xrefs. ModeOf would read Default, like Hex, as 32.
enum class View { Default, Asm64, Asm32, Asm16, Hex };

// The cap on the number of import lines PrintPeInfo writes. kImportsCut spells the number out, so
// the two must be changed together.
constexpr uint64_t kMaxImportItems = 1000000;
constexpr char kImportsCut[] = "cut after 1000000 imports";

// Filled by ParseOptions. Run copies it into effective to settle the default view and instruction
// set, and keeps the original to test what the user actually typed, as the classic-with-64-bit
// check and ReadListingNotes do.
struct Options {
  View view = View::Default;
  // Unset means --isa was not given. SettingsFor then uses Classic, unless Run has set Full
  // because DefaultDecodingOf asks for the full set.
  std::optional<InstructionSet> isa;  // --isa
  bool strings = false;
  bool programOffsets = false;
  bool namesAsStored = false;
  bool labelLines = false;  // --label-lines
  bool info = false;
  bool json = false;
  bool help = false;
  bool version = false;
  // Points into argv, so it lives as long as the process. The digits are kept unparsed so that Run
  // can check the range against the file and OffsetText can report an oversized offset with all
  // its digits.
  std::optional<std::string_view> from;  // the hex digits of --from
  std::optional<uint64_t> lines;
  std::optional<BytePattern> find;         // --find or --find-text
  std::optional<std::string_view> xrefs;  // the hex digits of --xrefs
  bool noNotes = false;
  const char* notesJson = nullptr;
  const char* notesDb = nullptr;
  const char* exportNotes = nullptr;
  const char* importNotes = nullptr;
  // Only --threads sets its thread count. It is otherwise left as WorkControl constructs it, and
  // it is passed to the listing and xref searches.
  WorkControl work;                       // the threads of --threads
  const char* file = nullptr;
};

// Length of the UTF-8 sequence at the start of s; 0 when there is none.
size_t Utf8Length(std::string_view s) {
  // True only when byte i exists and lies in lo..hi. An index past the end gives false, so a
  // truncated sequence yields 0 rather than reading out of range.
  const auto in = [&](size_t i, uint8_t lo, uint8_t hi) {
    return i < s.size() && uint8_t(s[i]) >= lo && uint8_t(s[i]) <= hi;
  };
  // An empty view gives c = 0, which matches no lead-byte range and falls through to return 0.
  const uint8_t c = s.empty() ? 0 : uint8_t(s[0]);
  // Two-byte lead bytes start at C2 because C0 and C1 could only encode overlong forms of ASCII.
  // For example, C3 A9 gives 2 and C3 41 gives 0.
  if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  // After E0 the second byte must be A0..BF, which refuses overlong three-byte forms. After ED it
  // must be 80..9F, which refuses the surrogate range U+D800..U+DFFF.
  if (c >= 0xE0 && c <= 0xEF)
    return in(1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  // After F0 the second byte must be 90..BF, which refuses overlong forms. After F4 it must be
  // 80..8F, which keeps code points at or below U+10FFFF. Lead bytes F5..FF fall through to 0.
  if (c >= 0xF0 && c <= 0xF4)
    return in(1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && in(2, 0x80, 0xBF) &&
                   in(3, 0x80, 0xBF)
               ? 4
               : 0;
  // ASCII and stray continuation bytes also give 0. Printable only asks about bytes of 0x80 and
  // above.
  return 0;
}

// A file name or command-line text for stderr: control characters (C0, DEL, C1) and bytes that
// are not UTF-8 as \xHH and a backslash as \\, so that no terminal escape sequence goes out.
std::string Printable(std::string_view s) {
  // Built byte by byte. Each input byte either passes, is doubled (a backslash), joins a whole
  // UTF-8 sequence copied as is, or becomes a four-character \xHH escape.
  std::string r;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    // A literal backslash is doubled, so a file name that contains the text \x41 cannot be
    // mistaken for an escaped byte.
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
    // ASCII controls below 0x20 and DEL get n = 0 here and go to the escape below. So do invalid
    // or truncated multi-byte sequences.
    const size_t n = c >= 0x80 ? Utf8Length(s.substr(i)) : 0;
    // C1 controls U+0080..U+009F are valid UTF-8 as C2 80..C2 9F but still act as terminal
    // controls. They are escaped: C2 85 becomes \xC2, and the next byte 85, which has no sequence
    // of its own, becomes \x85. The s[i + 1] read is in range because n == 2.
    const bool c1 = n == 2 && c == 0xC2 && uint8_t(s[i + 1]) < 0xA0;
    if (n > 0 && !c1) {
      r.append(s.substr(i, n));
      i += n;
      continue;
    }
    // For example, ESC (0x1B) becomes \x followed by the two hex digits PutHex2 writes for it.
    char hex[2];
    PutHex2(hex, c);
    r += "\\x";
    r.append(hex, 2);
    ++i;
  }
  return r;
}

// Single quotes around the escaped text, so that an empty or space-only argument is visible in an
// error message.
std::string Quoted(std::string_view s) { return "'" + Printable(s) + "'"; }

// The digits of a hexadecimal number without its 0x, any number of them; empty when text is not
// one. An offset of any size is checked against the file later.
std::string_view HexDigitsOf(const char* text) {
  // A 0x or 0X prefix is optional.
  std::string_view s(text);
  if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
  // The whole remaining text must be hex digits. "12g", "" and a bare "0x" all give an empty view,
  // which ParseOptions reports as an error.
  return ReadHexNumber(s).digits == s.size() ? s : std::string_view();
}

// The go-to message's text of an offset: "%.8lX", or all the significant digits of one that
// does not fit 32 bits.
std::string OffsetText(std::string_view digits) {
  // Short enough values go through the same formatter as the go-to dialog's message. When
  // ReadHexNumber reports overflow, the digits themselves are shown instead.
  const HexNumber n = ReadHexNumber(digits);
  if (!n.overflow) return InvalidGotoAddressText(uint32_t(n.value));
  // Leading zeros are dropped and the digits upper-cased: "00abcdef0123" becomes "ABCDEF0123". An
  // overflowing number always has a nonzero digit, so find_first_not_of finds one.
  std::string text(digits.substr(digits.find_first_not_of('0')));
  for (char& c : text) c = char(std::toupper(uint8_t(c)));
  return text;
}

// Plain decimal only. from_chars for an unsigned type refuses a sign, and the end check refuses
// trailing text such as "10k". A value above UINT64_MAX gives an error. value is untouched on
// failure.
bool ParseDecimal(const char* text, uint64_t& value) {
  const std::string_view s(text);
  uint64_t v = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return false;
  value = v;
  return true;
}

// --isa classic with 64-bit code, given or by default.
constexpr char kClassic64[] =
    "--isa classic cannot decode 64-bit code: --view asm64 always decodes the full instruction set";
// The wording for a PE32+ image whose default view is asm64, used by Run after the default is
// known.
constexpr char kClassicDefault64[] =
    "--isa classic cannot decode 64-bit code: a PE32+ image is shown as --view asm64 by default "
    "(give --view asm32 to decode it as 32-bit code)";
// The same refusal for an x86-64 ELF file's default view.
constexpr char kClassicDefault64Elf[] =
    "--isa classic cannot decode 64-bit code: an x86-64 ELF file is shown as --view asm64 by "
    "default (give --view asm32 to decode it as 32-bit code)";

// Returns an error text, empty when the command line is good.
std::string ParseOptions(int argc, char** argv, Options& o) {
  // After "--", every argument is taken as the file, even one that starts with '-'.
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    // An empty argument and a lone "-" count as file names, not options. A second file name is an
    // error.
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
    // In "--lines=10", name is "--lines" and value points into argv just after the '='. "--lines="
    // gives an empty but non-null value, which each option then refuses as it would refuse bad
    // text.
    if (size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = argv[i] + eq + 1;
    }
    // A value written after '=' wins. Otherwise the next argument is consumed and i is advanced,
    // so that argument is not read again as a file, even if it starts with '-'. "--lines --info"
    // therefore reports "--lines takes a decimal count, not '--info'".
    auto takeValue = [&]() -> const char* {
      if (value) return value;
      if (i + 1 < argc) return argv[++i];
      return nullptr;
    };
    // The options that take no value. For these, a "=value" is an error at the check below.
    bool flag = name == "--strings" || name == "--program-offsets" || name == "--info" ||
                name == "--json" || name == "--help" || name == "-h" || name == "--version" ||
                name == "--no-notes" || name == "--names-as-stored" || name == "--label-lines";
    // The options that name a file of notes.
    const std::pair<const char*, const char**> notesFiles[] = {{"--notes-json", &o.notesJson},
                                                               {"--notes-db", &o.notesDb},
                                                               {"--export-notes", &o.exportNotes},
                                                               {"--import-notes", &o.importNotes}};
    // Finds the notes option by name. Its second member points at the Options field to set, so the
    // four file options share one branch.
    const auto notesFile = std::find_if(std::begin(notesFiles), std::end(notesFiles),
                                        [&](const auto& f) { return name == f.first; });
    if (flag && value) return Printable(name) + " takes no value";
    if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (name == "--strings") {
      o.strings = true;
    } else if (name == "--program-offsets") {
      o.programOffsets = true;
    } else if (name == "--names-as-stored") {
      o.namesAsStored = true;
    } else if (name == "--label-lines") {
      o.labelLines = true;
    } else if (name == "--info") {
      o.info = true;
    } else if (name == "--json") {
      o.json = true;
    } else if (name == "--no-notes") {
      o.noNotes = true;
    } else if (notesFile != std::end(notesFiles)) {
      const char* v = takeValue();
      // An empty file name is refused. A repeated notes option replaces the earlier value.
      if (!v || !*v) return Printable(name) + " needs a file";
      *notesFile->second = v;
    } else if (name == "--view") {
      const char* v = takeValue();
      if (!v) return "--view needs a value";
      std::string_view s(v);
      // A repeated --view replaces the earlier one, as does a repeated --isa.
      if (s == "asm64") o.view = View::Asm64;
      else if (s == "asm32") o.view = View::Asm32;
      else if (s == "asm16") o.view = View::Asm16;
      else if (s == "hex") o.view = View::Hex;
      else return "--view takes asm64, asm32, asm16 or hex, not " + Quoted(s);
    } else if (name == "--isa") {
      const char* v = takeValue();
      if (!v) return "--isa needs a value";
      std::string_view s(v);
      if (s == "classic") o.isa = InstructionSet::Classic;
      else if (s == "full") o.isa = InstructionSet::Full;
      else return "--isa takes classic or full, not " + Quoted(s);
    } else if (name == "--from") {
      const char* v = takeValue();
      if (!v) return "--from needs a value";
      // Only the form is checked here. Whether the offset lies in the file is checked in Run once
      // the file is loaded.
      o.from = HexDigitsOf(v);
      if (o.from->empty()) return "--from takes a hexadecimal offset, not " + Quoted(v);
    } else if (name == "--find" || name == "--find-text") {
      const char* v = takeValue();
      if (!v) return Printable(name) + " needs a value";
      // A second --find or --find-text is refused, whichever of the two came first.
      if (o.find) return "only one --find or --find-text can be given";
      if (name == "--find-text") {
        // An empty text is refused before a pattern is made from it.
        if (!*v) return "--find-text needs a text";
        o.find = MakeTextPattern(v, false, true);
      } else {
        PatternParse p = ParseHexPattern(v);
        // The parser's own error text follows the quoted argument.
        if (!p.ok) return "--find takes a hexadecimal byte pattern, not " + Quoted(v) + ": " + p.error;
        o.find = std::move(p.pattern);
      }
    } else if (name == "--xrefs") {
      const char* v = takeValue();
      if (!v) return "--xrefs needs a value";
      o.xrefs = HexDigitsOf(v);
      if (o.xrefs->empty()) return "--xrefs takes a hexadecimal offset, not " + Quoted(v);
    } else if (name == "--threads") {
      const char* v = takeValue();
      uint64_t n;
      if (!v) return "--threads needs a value";
      // ParseDecimal already refuses "-1" and "4x". Zero and counts above 256 are refused here.
      if (!ParseDecimal(v, n) || n == 0 || n > 256)
        return "--threads takes a number of threads from 1 to 256, not " + Quoted(v);
      o.work.threads = unsigned(n);
    } else if (name == "--lines") {
      const char* v = takeValue();
      uint64_t n;
      if (!v) return "--lines needs a value";
      if (!ParseDecimal(v, n)) return "--lines takes a decimal count, not " + Quoted(v);
      // Any decimal count is kept, 0 included. It becomes the line limit passed to
      // WritePrintedLines.
      o.lines = n;
    } else {
      return "unknown option " + Quoted(arg);
    }
  }
  // --help and --version skip every later check, so they work without a file and with otherwise
  // conflicting options.
  if (o.help || o.version) return {};
  if (!o.file) return "no file given";
  // Counts the modes as integers: at most one of --info, a byte or text search, and --xrefs.
  if (int(o.info) + int(o.find.has_value()) + int(o.xrefs.has_value()) > 1)
    return "--info, --find, --find-text and --xrefs cannot be combined";
  // The options that shape a listing. --names-as-stored, --label-lines, --threads and the notes
  // options are not among them, so these checks do not refuse them.
  const bool listingOptions =
      o.view != View::Default || o.isa || o.strings || o.programOffsets || o.from || o.lines;
  if (o.info && listingOptions) return "--info takes no listing options";
  if (o.find && listingOptions) return "--find and --find-text take no listing options";
  // --xrefs still accepts --view asm64/asm32/asm16, --isa, --strings and --program-offsets,
  // because it decodes the code as a listing would.
  if (o.xrefs && (o.view == View::Hex || o.from || o.lines))
    return "--xrefs lists assembler lines and takes no --view hex, --from or --lines";
  if (o.json && !o.info) return "--json needs --info";
  if (o.exportNotes && o.importNotes) return "--export-notes and --import-notes cannot be combined";
  // Exporting or importing notes works on the database alone, so the other modes, the listing
  // options, --no-notes and --notes-json are refused. --notes-db may choose the database.
  if ((o.exportNotes || o.importNotes) &&
      (o.info || o.find || o.xrefs || listingOptions || o.noNotes || o.notesJson))
    return "--export-notes and --import-notes take no other options than --notes-db";
  if (o.notesJson && (o.noNotes || o.notesDb))
    return "--notes-json cannot be combined with --no-notes or --notes-db";
  // Only an explicit --view asm64 is refused here. A default 64-bit view is refused in Run once
  // the file's kind is known.
  if (o.view == View::Asm64 && o.isa == InstructionSet::Classic) return kClassic64;
  return {};
}

// Buffered output to stdout. After the first failed write nothing more is written; the failure
// and its errno are kept for the message.
class Output {
 public:
  // Flushes whatever is still buffered. Because Run keeps its Output in static storage, this runs
  // at exit, after the explicit Finish.
  ~Output() { Flush(); }
  void Write(std::string_view s) {
    // Once a write has failed, everything after it is dropped, so later output cannot appear after
    // a gap.
    if (failed_ || s.empty()) return;  // an empty view may have no data to copy
    // Pieces of 64 KiB and more skip the buffer. The buffered bytes go out first so the output
    // keeps its order.
    if (s.size() >= kDirect) {  // a chunk of lines goes out as it is
      Flush();
      Put(s.data(), s.size());
      return;
    }
    // When the piece does not fit the free space, the buffer is emptied first. For example, with
    // 1,048,000 bytes buffered, a 1,000-byte write finds 576 free, so it flushes and then copies.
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
  // Empties the buffer through Put, which writes nothing after a failure or when nothing is
  // buffered.
  void Flush() {
    Put(buf_, len_);
    len_ = 0;
  }
  // Flushes everything, stdio's buffer too; false when any write failed.
  bool Finish() {
    Flush();
    // fwrite only fills stdio's buffer, so an error such as a full disk may first appear at
    // fflush. It is recorded like any other write failure.
    if (!failed_ && std::fflush(stdout) != 0) Fail();
    return !failed_;
  }
  bool Failed() const { return failed_; }
  int Error() const { return error_; }

 private:
  void Put(const char* p, size_t n) {
    if (failed_ || n == 0) return;
    // A short fwrite counts as failure. Fail keeps the errno the failed call left behind, for
    // Run's message.
    if (std::fwrite(p, 1, n, stdout) != n) Fail();
  }
  void Fail() {
    failed_ = true;
    error_ = errno;
  }
  // The size from which Write bypasses the buffer.
  static constexpr size_t kDirect = 64 << 10;
  // One MiB. This is why Run keeps its Output in static storage.
  char buf_[1 << 20];
  size_t len_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// The decoding mode of an assembler view.
int ModeOf(View view) { return view == View::Asm64 ? 64 : view == View::Asm16 ? 16 : 32; }

// The settings of the assembler view that the options name, with the image's labels for its mode.
ListingSettings SettingsFor(const Options& o, const LoadResult& load, ImageView image,
                            const FileImage& file) {
  // Without --isa, 16-bit and 32-bit code is decoded with the classic set.
  const int mode = ModeOf(o.view);
  return MakeListingSettings(image, mode, ImageLabels(file, mode, o.namesAsStored), o.strings,
                             o.programOffsets,
                             load.programOffsetsAvailable, o.isa.value_or(InstructionSet::Classic));
}

// From file offset from on, with the names and notes; stops at the first failed write.
void PrintListing(const Options& o, uint32_t from, const LoadResult& load, ImageView image,
                  const FileImage& file, const NoteIndex* notes, Output& out) {
  // Each line can show notes and names on top of the settings. notes is null when the index is
  // empty.
  ListingSettings settings = SettingsFor(o, load, image, file);
  settings.notes = notes;
  settings.names = ImageLineNames(file, o.namesAsStored, o.labelLines);
  WritePrintedLines(
      settings, o.view == View::Hex, from, UINT64_MAX, o.lines.value_or(UINT64_MAX),
      [&out](std::string_view text) {
        out.Write(text);
        // Returning false stops WritePrintedLines at the first failed write instead of decoding
        // the rest of the file.
        return !out.Failed();
      },
      o.work);
}

// --find, --find-text: exit code 0 with a match, 1 without (or after a failed write).
int PrintMatches(const BytePattern& pattern, ImageView image, Output& out) {
  // Set before the write, but Run returns 1 on a write failure, so the match does not hide that
  // error.
  bool found = false;
  ForEachMatch(image, pattern, 0, [&](uint32_t at) {
    found = true;
    char line[9];
    // Each match is one nine-byte line: the offset as eight hex digits, for example "00001234",
    // then a newline.
    PutHex8(line, at);
    line[8] = '\n';
    out.Write(std::string_view(line, 9));
    // False stops ForEachMatch after a failed write.
    return !out.Failed();
  });
  return found ? 0 : 1;
}

// --xrefs: the lines that refer to target in the code; exit code 0 with one, 1 without.
int PrintXrefs(const Options& o, uint32_t target, const LoadResult& load, ImageView image,
               const FileImage& file, Output& out) {
  // The same decoding as the listing, so the lines printed match those of the listing in that
  // view.
  const ListingSettings settings = SettingsFor(o, load, image, file);
  const ReferenceContext context =
      MakeReferenceContext(image, settings.mode, load.IsPe(), load.programOffsetsAvailable,
                           file.Elf() ? &file.Elf()->File() : nullptr);
  // Only the code ranges are scanned for references. FindXrefsTo fills sources with the offsets of
  // the referring instructions.
  const std::vector<CodeRange> ranges = FindCodeRanges(image, load.kind);
  std::vector<uint32_t> sources;
  FindXrefsTo(settings, context, ranges, target, sources, o.work);
  std::string text;
  ListingLine line;
  for (uint32_t source : sources) {
    // Each referring line is decoded again from its source offset to get its text. After a failed
    // write, Output drops the rest, and the loop still ends normally.
    BuildAsmLine(settings, source, line);
    text.clear();
    AppendPrintedLine(text, line.text.View());
    out.Write(text);
  }
  return sources.empty() ? 1 : 0;
}

// The ELF text is owned by load, so the pointer stays valid while load lives.
const char* KindName(const LoadResult& load) {
  if (load.kind == ImageKind::PeImage) return load.pe32Plus ? "PE32+ image" : "PE image";
  if (load.kind == ImageKind::DosProgram) return "DOS program";
  if (load.IsElf()) return load.elfDescription.c_str();
  return "other";
}

// Shown for an ELF file whose entry point is not found, for the statuses Nothing and Disabled.
constexpr char kNoElfEntryPoint[] = "No entry point: e_entry is 0";
constexpr char kNoEntryPoint[] =
    "No entry point: neither a PE image nor a DOS program with its entry in the file";

// A section's flags in the order they are listed.
std::array<std::pair<bool, const char*>, 6> SectionFlags(const SectionDetails& d) {
  // The order of this array is the order of the flags in both the lines and the JSON.
  return {{{d.code, "Code"},
           {d.executable, "Executable"},
           {d.initData, "Init. data"},
           {d.readable, "Readable"},
           {d.uninitData, "Uninit. data"},
           {d.writeable, "Writeable"}}};
}

// A field of a record of --info: a text, or a number with the text that the lines show.
struct InfoField {
  // The line writer uses only key-free text. The JSON writer uses key as the member name and
  // writes number, when set, as a decimal instead of text.
  std::string_view key;
  std::string_view text;
  std::optional<uint64_t> number;
};

// The items of --info, written as they are read: one per line with tab-separated fields, or the
// members of one JSON object (InfoJson).
class InfoWriter {
 public:
  // PrintInfo calls Begin, then the items in their order, then End. Each writer writes straight to
  // out_ as the items come, so nothing is collected in memory.
  explicit InfoWriter(Output& out) : out_(out) {}
  virtual ~InfoWriter() = default;
  virtual void Begin() {}
  virtual void End() {}
  // kind, clr, and the messages that stand for an item: entry, header, imports, exports.
  virtual void Text(std::string_view item, std::string_view text) = 0;
  virtual void Number(std::string_view item, uint64_t value, std::string_view text) = 0;
  virtual void Header(std::string_view field, uint64_t value, std::string_view text) = 0;
  // d.valid false: the header is not wholly enough in the file.
  virtual void Section(std::string_view name, ImageView image, int64_t headerOffset,
                       const SectionDetails& d) = 0;
  virtual void Import(std::string_view module, ImageView image, const ListName& function) = 0;
  virtual void Export(ImageView image, const ListName& name, uint32_t fileOffset) = 0;
  // One entry of a list (an ELF file's segments, sections, libraries, imports and exports): a
  // line "item<TAB>field..." or an object in the array named array.
  virtual void Record(std::string_view item, const char* array,
                      std::initializer_list<InfoField> fields) = 0;

 protected:
  Output& out_;
};

// Each item is one line: the item name, then tab-separated fields.
class InfoLines : public InfoWriter {
 public:
  using InfoWriter::InfoWriter;
  void Text(std::string_view item, std::string_view text) override { Line({item, text}); }
  void Number(std::string_view item, uint64_t, std::string_view text) override {
    Line({item, text});
  }
  void Header(std::string_view field, uint64_t, std::string_view text) override {
    Line({"header", field, text});
  }
  // A header that is not wholly in the file gets the fixed invalid texts and "-" as its flags.
  // Otherwise the flags are joined by commas, for example "Code,Executable,Readable", or "-" when
  // none is set.
  void Section(std::string_view name, ImageView, int64_t, const SectionDetails& d) override {
    out_.Write("section\t");
    Field(name);
    if (!d.valid) {
      out_.Write("\t" + std::string(kInvalidSectionText) + "\t" + kInvalidSectionText2 + "\t" +
                 kInvalidSectionText3 + "\t\t-\n");
      return;
    }
    std::string flags;
    for (const auto& [on, flag] : SectionFlags(d)) {
      if (!on) continue;
      if (!flags.empty()) flags += ',';
      flags += flag;
    }
    if (flags.empty()) flags = "-";
    out_.Write("\t" + d.virtualSize + "\t" + d.virtualAddress + "\t" + d.sizeOfRawData + "\t" +
               d.fileOffset + "\t" + flags + "\n");
  }
  void Import(std::string_view module, ImageView image, const ListName& function) override {
    out_.Write("import\t");
    Field(module);
    out_.Write("\t");
    Name(image, function);
    out_.Write("\n");
  }
  void Export(ImageView image, const ListName& name, uint32_t fileOffset) override {
    out_.Write("export\t");
    Name(image, name);
    out_.Write("\t");
    out_.Write(FormatHex8(fileOffset).View());
    out_.Write("\n");
  }

  void Record(std::string_view item, const char*, std::initializer_list<InfoField> fields) override {
    out_.Write(item);
    for (const InfoField& f : fields) {
      out_.Write("\t");
      Field(f.text);
    }
    out_.Write("\n");
  }

  // Bytes below 0x20 and 0x7F in texts from the file show as ".", so that each item is one line.
  void Field(std::string_view text) {
    // Only controls are replaced, so "a\tb" becomes "a.b". Bytes of 0x80 and above pass unchanged,
    // and a tab inside a name cannot split the line.
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (uint8_t(text[i]) >= 0x20 && text[i] != 0x7F) continue;
      out_.Write(text.substr(from, i - from));
      out_.Write(".");
      from = i + 1;
    }
    out_.Write(text.substr(from));
  }

 private:
  void Line(std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (std::string_view f : fields) {
      if (!first) out_.Write("\t");
      out_.Write(f);
      first = false;
    }
    out_.Write("\n");
  }
  // Names read from the file go through Field. The other kinds come from ListNameText and are
  // written as they are.
  void Name(ImageView image, const ListName& name) {
    if (name.kind == ListName::Kind::Text)
      Field(ListNameBytes(image, name));
    else
      out_.Write(ListNameText(image, name));
  }
};

// One JSON object. Texts are JSON strings in which each byte of the file stands for the code point
// of its value (U+0000 to U+00FF): printable ASCII as itself (with \" and \\), every other byte
// as \u00XX. The items that repeat are arrays: sections, imports, exports.
class InfoJson : public InfoWriter {
 public:
  using InfoWriter::InfoWriter;
  // The state below lets items arrive one by one. Key closes an open array and an open header
  // object before the next top-level member, and End closes a last open array.
  void Begin() override { out_.Write("{"); }
  void End() override {
    CloseArray();
    out_.Write("}\n");
  }
  void Text(std::string_view item, std::string_view text) override {
    Key(MessageKey(item));
    String(text);
  }
  void Number(std::string_view item, uint64_t value, std::string_view) override {
    Key(item);
    Decimal(value);
  }
  void Header(std::string_view field, uint64_t value, std::string_view) override {
    // The first header field opens a "header" object. Later fields add ",name:value" to it until
    // the next Key closes it.
    if (!inHeader_) {
      Key("header");
      out_.Write("{");
      inHeader_ = true;
    } else {
      out_.Write(",");
    }
    String(field);
    out_.Write(":");
    Decimal(value);
  }
  void Section(std::string_view name, ImageView image, int64_t headerOffset,
               const SectionDetails& d) override {
    Element("sections");
    out_.Write("{\"name\":");
    String(name);
    if (!d.valid) {
      out_.Write(",\"invalid\":true}");
      return;
    }
    // The four numbers are read again from the raw section header, at offsets 0x08, 0x0C, 0x10 and
    // 0x14 of the PE section header layout. JSON gets the stored values, not the display texts of
    // SectionDetails.
    const uint64_t h = uint64_t(headerOffset);
    const std::pair<const char*, uint32_t> values[] = {{"VirtualSize", image.U32(h + 0x08)},
                                                       {"VirtualAddress", image.U32(h + 0x0C)},
                                                       {"SizeOfRawData", image.U32(h + 0x10)},
                                                       {"PointerToRawData", image.U32(h + 0x14)}};
    for (const auto& [key, value] : values) {
      out_.Write(",\"");
      out_.Write(key);
      out_.Write("\":");
      Decimal(value);
    }
    out_.Write(",\"flags\":[");
    bool first = true;
    for (const auto& [on, flag] : SectionFlags(d)) {
      if (!on) continue;
      if (!first) out_.Write(",");
      String(flag);
      first = false;
    }
    out_.Write("]}");
  }
  void Import(std::string_view module, ImageView image, const ListName& function) override {
    Element("imports");
    out_.Write("{\"module\":");
    String(module);
    Name(image, function, "function");
    out_.Write("}");
  }
  void Export(ImageView image, const ListName& name, uint32_t fileOffset) override {
    Element("exports");
    out_.Write("{");
    Name(image, name, "name");
    out_.Write(",\"offset\":");
    Decimal(fileOffset);
    out_.Write("}");
  }
  void Record(std::string_view, const char* array, std::initializer_list<InfoField> fields) override {
    Element(array);
    out_.Write("{");
    bool first = true;
    for (const InfoField& f : fields) {
      if (!first) out_.Write(",");
      first = false;
      String(f.key);
      out_.Write(":");
      if (f.number)
        Decimal(*f.number);
      else
        String(f.text);
    }
    out_.Write("}");
  }

 private:
  // The messages that stand for an item have keys of their own.
  static std::string MessageKey(std::string_view item) {
    // "entry" becomes "entry_message", so a message and a number never share one key.
    if (item == "kind" || item == "clr") return std::string(item);
    return std::string(item) + "_message";
  }
  void Key(std::string_view key) {
    CloseArray();
    if (inHeader_) {
      out_.Write("}");
      inHeader_ = false;
    }
    // members_ counts the object's top-level members so that only the first goes out without a
    // comma.
    if (members_++ > 0) out_.Write(",");
    String(key);
    out_.Write(":");
  }
  // array_ holds the pointer of the open array's name. A call with the same pointer adds a comma
  // and an element, and any other pointer starts a new member with its own array.
  void Element(const char* array) {
    if (array_ != array) {
      Key(array);
      out_.Write("[");
      array_ = array;
    } else {
      out_.Write(",");
    }
  }
  void CloseArray() {
    if (!array_) return;
    out_.Write("]");
    array_ = nullptr;
  }
  // "key":"name", "ordinal":n or "address_error":true; the first member when key is "name".
  void Name(ImageView image, const ListName& name, const char* key) {
    // In an export object the name is the first member and needs no comma. In an import object it
    // follows "module" and does.
    const bool first = std::string_view(key) == "name";
    if (!first) out_.Write(",");
    switch (name.kind) {
      case ListName::Kind::Text:
        String(key);
        out_.Write(":");
        String(ListNameBytes(image, name));
        break;
      case ListName::Kind::Ordinal:
        out_.Write("\"ordinal\":");
        // An ordinal is the low 16 bits of the name's offset field.
        Decimal(name.offset & 0xFFFF);
        break;
      case ListName::Kind::AddressError:
        out_.Write("\"address_error\":true");
        break;
    }
  }
  void Decimal(uint64_t value) {
    // 24 chars hold the 20 digits of the largest uint64_t.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out_.Write(std::string_view(digits, size_t(r.ptr - digits)));
  }
  void String(std::string_view text) {
    out_.Write("\"");
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const uint8_t c = uint8_t(text[i]);
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') continue;
      out_.Write(text.substr(from, i - from));
      if (c == '"' || c == '\\') {
        const char escaped[2] = {'\\', char(c)};
        out_.Write(std::string_view(escaped, 2));
      } else {
        char code[6] = {'\\', 'u', '0', '0', 0, 0};
        PutHex2(code + 4, c);
        out_.Write(std::string_view(code, 6));
      }
      from = i + 1;
    }
    out_.Write(text.substr(from));
    out_.Write("\"");
  }

  // Null while no array is open.
  const char* array_ = nullptr;  // the array being written
  // True while the "header" object is open.
  bool inHeader_ = false;
  // The number of top-level members written, used for the commas.
  int members_ = 0;
};

// When the headers cannot be read, only the header message is written, and the sections, imports
// and exports are still read. The out.Failed checks stop the long loops after a write error.
void PrintPeInfo(ImageView image, InfoWriter& info, const Output& out) {
  const ImageProps props = ReadImageProps(image);
  if (!props.valid) {
    info.Text("header", props.caption);
  } else {
    const PeHeaderFields f = ReadPeHeaderFields(image);
    info.Header("NumberOfSections", f.numberOfSections, props.numberOfSections);
    info.Header("AddressOfEntryPoint", f.addressOfEntryPoint, props.entryPoint);
    info.Header("ImageBase", f.imageBase, props.imageBase);
    info.Header("SectionAlignment", f.sectionAlignment, props.sectionAlignment);
    info.Header("FileAlignment", f.fileAlignment, props.fileAlignment);
    info.Header("NumberOfRvaAndSizes", f.numberOfRvaAndSizes, props.numberOfRvaAndSizes);
    if (props.dotNet) info.Text("clr", kDotNetNote);
  }
  for (const SectionListItem& s : props.sections) {
    if (out.Failed()) break;
    info.Section(s.name, image, s.headerOffset, ReadSectionDetails(image, s.headerOffset));
  }

  const ImportDirectory imports = ReadImportDirectory(image);
  if (imports.status == DirectoryStatus::NoDirectory) {
    info.Text("imports", kNoImportsMessage);
  } else if (imports.status == DirectoryStatus::Ok) {
    // Descriptors of a damaged image may share one long lookup table, which makes the list
    // quadratic in the file size; it is cut after kMaxImportItems items.
    uint64_t items = 0;
    bool cut = false;
    // moduleText keeps a converted name alive while module views it for all of the module's
    // functions. A name stored as text is viewed in the image's bytes without a copy.
    for (uint32_t i = 0; i < imports.moduleCount && !cut && !out.Failed(); ++i) {
      const ListName moduleName = ImportModuleName(image, imports, i);
      const std::string moduleText = moduleName.kind == ListName::Kind::Text
                                         ? std::string()
                                         : ListNameText(image, moduleName);
      const std::string_view module = moduleName.kind == ListName::Kind::Text
                                          ? ListNameBytes(image, moduleName)
                                          : std::string_view(moduleText);
      const ImportFunctionTable table = ReadImportFunctionTable(image, imports, i);
      for (uint32_t k = 0; k < table.count && !out.Failed(); ++k) {
        // items counts lines over all modules. With the cap at 1,000,000, the 1,000,000th line is
        // written, and on the next one items equals the cap, so the cut flag is set and that line
        // is not written.
        if (items++ == kMaxImportItems) {
          cut = true;
          break;
        }
        info.Import(module, image, ImportFunctionName(image, table, k));
      }
    }
    // The cut note comes only when more lines remained. A directory whose status is neither
    // NoDirectory nor Ok writes nothing for imports, and the same holds for exports below.
    if (cut) info.Text("imports", kImportsCut);
  }

  const ExportTable exports = ReadExportTable(image);
  if (exports.status == DirectoryStatus::NoDirectory) {
    info.Text("exports", kNoExportsMessage);
  } else if (exports.status == DirectoryStatus::Ok) {
    // Exports have no cap; the only stop is a failed write.
    for (uint32_t i = 0; i < exports.count && !out.Failed(); ++i) {
      const ExportEntry e = ReadExportEntry(image, exports, i);
      info.Export(image, e.name, e.fileOffset);
    }
  }
}

// Upper-case hex without prefix, as in "140000000".
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

// Flags as letters, "-" for each one clear.
std::string FlagLetters(uint64_t flags, std::initializer_list<std::pair<uint64_t, char>> letters) {
  // With R=4, W=2, X=1, flags 5 give "R-X".
  std::string text;
  for (const auto& [bit, letter] : letters) text += flags & bit ? letter : '-';
  return text;
}

void PrintElfInfo(const ElfIndex& index, InfoWriter& info, const Output& out) {
  const ElfFile& f = index.File();
  const std::pair<const char*, uint64_t> header[] = {
      {"Type", f.Type()},           {"Machine", f.Machine()},   {"Entry", f.Entry()},
      {"PhOff", f.PhOff()},         {"ShOff", f.ShOff()},       {"Flags", f.Flags()},
      {"PhNum", f.SegmentCount()},  {"ShNum", f.SectionCount()}, {"ShStrNdx", f.SectionNameIndex()}};
  // Lines show the hex text; JSON writes the number.
  for (const auto& [field, value] : header) info.Header(field, value, Hex(value));
  for (const std::string& note : f.Notes()) info.Record("note", "notes", {{"text", note, {}}});
  for (const ElfSegment& p : f.Segments()) {
    if (out.Failed()) return;
    const std::string type = ElfSegmentTypeName(p.type), offset = Hex(p.offset),
                      address = Hex(p.vaddr), filesz = Hex(p.filesz), memsz = Hex(p.memsz),
                      flags = FlagLetters(p.flags, {{4, 'R'}, {2, 'W'}, {1, 'X'}});
    info.Record("segment", "segments",
                {{"type", type, {}}, {"offset", offset, p.offset}, {"address", address, p.vaddr},
                 {"filesz", filesz, p.filesz}, {"memsz", memsz, p.memsz}, {"flags", flags, {}}});
  }
  // Starts at 1 because ELF section index 0 is the null entry.
  for (size_t i = 1; i < f.Sections().size(); ++i) {
    if (out.Failed()) return;
    const ElfSection& s = f.Sections()[i];
    const std::string type = ElfSectionTypeName(s.type), address = Hex(s.addr),
                      offset = Hex(s.offset), size = Hex(s.size),
                      flags = FlagLetters(s.flags, {{1, 'W'}, {kShfAlloc, 'A'}, {kShfExecInstr, 'X'}});
    info.Record("section", "sections",
                {{"name", f.SectionName(s), {}}, {"type", type, {}}, {"address", address, s.addr},
                 {"offset", offset, s.offset}, {"size", size, s.size}, {"flags", flags, {}}});
  }
  const ElfDynamicInfo dynamic = ReadElfDynamicInfo(index);
  if (!dynamic.soname.empty()) info.Record("soname", "soname", {{"name", dynamic.soname, {}}});
  if (dynamic.noDynamicEnd) info.Record("note", "notes", {{"text", "the dynamic section has no DT_NULL", {}}});
  for (const ElfLibrary& l : dynamic.libraries) {
    // The pseudo-library that gathers imports bound to no library is not a needed library. Its
    // imports are still listed by the loop below.
    if (l.name != kElfUnboundImports) info.Record("needed", "needed", {{"name", l.name, {}}});
  }
  for (const ElfLibrary& l : dynamic.libraries) {
    for (const ElfImport& i : l.imports) {
      if (out.Failed()) return;
      info.Record("import", "imports",
                  {{"library", l.name, {}}, {"name", i.name, {}}, {"version", i.version, {}}});
    }
  }
  for (const ElfExport& e : dynamic.exports) {
    if (out.Failed()) return;
    const std::string address = Hex(e.address);
    // "-" when the symbol's address is not in the file. Without a number, JSON then writes the
    // string "-".
    const std::string offset = e.inFile ? std::string(FormatHex8(uint32_t(e.fileOffset)).View()) : "-";
    info.Record("export", "exports",
                {{"name", e.name, {}}, {"version", e.version, {}}, {"address", address, e.address},
                 {"offset", offset, e.inFile ? std::optional<uint64_t>(e.fileOffset) : std::nullopt}});
  }
}

// The order is kind, size and entry point for every file, then the PE or ELF items, and Begin and
// End wrap them for JSON.
void PrintInfo(const LoadResult& load, const FileImage& file, ImageView image, InfoWriter& info,
               const Output& out) {
  info.Begin();
  info.Text("kind", KindName(load));
  info.Number("size", load.size, std::to_string(load.size));
  EntryPoint ep = file.Elf() ? FindElfEntryPoint(file.Elf()->File())
                             : FindEntryPoint(image, load.IsPe(), load.programOffsetsAvailable);
  switch (ep.status) {
    case EntryPoint::Status::Found:
      // A found entry point outside the file is written as the go-to error text, not as an offset.
      if (GotoOffsetInFile(ep.offset, image))
        info.Number("entry", ep.offset, FormatOffset(ep.offset));
      else
        info.Text("entry", std::string(kInvalidGotoTitle) + " " + InvalidGotoAddressText(ep.offset));
      break;
    case EntryPoint::Status::Message:
      info.Text("entry", ep.message);
      break;
    case EntryPoint::Status::Nothing:
    case EntryPoint::Status::Disabled:
      info.Text("entry", file.Elf() ? kNoElfEntryPoint : kNoEntryPoint);
      break;
  }
  if (load.IsPe()) PrintPeInfo(image, info, out);
  if (file.Elf()) PrintElfInfo(*file.Elf(), info, out);
  info.End();
}

// The whole file's content hash identifies its notes, so notes follow the content whatever the
// file's path is.
FileKey KeyOf(ImageView image) { return *HashContent(image.data, image.size); }

std::string NotesDbPath(const Options& o) {
  return o.notesDb ? std::string(o.notesDb) : NoteStore::DefaultPath();
}

// --export-notes, --import-notes: exit code 0, or 1 with the message on stderr.
int ExportOrImportNotes(const Options& o, ImageView image, Output& out) {
  // Both directions first load the file's current notes from the database.
  const FileKey key = KeyOf(image);
  FileNotes notes(key, NotesDbPath(o));
  NoteStatus s = notes.Load();
  if (o.exportNotes) {
    if (s) s = ExportNotes(o.exportNotes, key, notes.Index());
  } else {
    std::vector<NoteChange> changes;
    size_t changed = 0;
    if (s) s = ReadNotesFile(o.importNotes, key, changes);
    if (s) s = notes.SetMany(std::move(changes), &changed);
    // Not saved is not done: the printer keeps nothing in memory.
    if (s.message.ends_with(kEditKept)) s.message.resize(s.message.size() - strlen(kEditKept));
    // Changes still pending after SetMany were not saved, so they count as a failure, and the
    // message says none were imported.
    if (!s || notes.Pending() > 0) {
      s = NoteStatus::Error(s.message + " Nothing was imported.");
    } else {
      // The count goes to stdout through out, and messages go to stderr.
      out.Write(std::to_string(changed) + (changed == 1 ? " note" : " notes") + " set in " +
                notes.Path() + "\n");
    }
  }
  if (!s.message.empty())
    std::fprintf(stderr, "x86dasm-print: %s\n", Printable(s.message).c_str());
  return s ? 0 : 1;
}

// The notes the listing shows into index: none with --no-notes, those of --notes-json, or those
// of the database (only read: a missing one is not created). False after a message on stderr that
// stops the printer; a problem of the user's own database is a warning, and the listing goes on
// without notes.
bool ReadListingNotes(const Options& o, ImageView image, NoteIndex& index) {
  // --no-notes leaves the index empty, so the listing gets no notes pointer.
  if (o.noNotes) return true;
  NoteStatus s;
  if (o.notesJson) {
    std::vector<NoteChange> changes;
    s = ReadNotesFile(o.notesJson, KeyOf(image), changes);
    index.Apply(changes);
  } else {
    std::unique_ptr<NoteStore> store;
    // Opened read-only. When the database does not exist, store may stay null without an error,
    // and the listing then has no notes.
    s = NoteStore::Open(NotesDbPath(o), NoteOpenMode::Read, store);
    if (s && store) s = store->Load(KeyOf(image), index);
    // A problem with the default database is only a warning. A database named with --notes-db
    // stops the printer with exit code 1.
    if (!s && !o.notesDb) {
      std::fprintf(stderr, "x86dasm-print: notes not shown: %s\n", Printable(s.message).c_str());
      return true;
    }
  }
  if (!s.message.empty())
    std::fprintf(stderr, "x86dasm-print: %s\n", Printable(s.message).c_str());
  return bool(s);
}

// Exit code 0, or 1 after a failed write (reported unless the reader went away).
int Finish(Output& out) {
  // EPIPE is silent, since the reader has closed the pipe on purpose, as with "| head".
  if (out.Finish()) return 0;
  if (out.Error() != EPIPE)
    std::fprintf(stderr, "x86dasm-print: write error: %s\n", std::strerror(out.Error()));
  return 1;
}

int Run(int argc, char** argv) {
  Options o;
  // A bad command line prints the reason and the usage and exits with 2, before any file is
  // opened.
  if (std::string error = ParseOptions(argc, argv, o); !error.empty()) {
    std::fprintf(stderr, "x86dasm-print: %s\n\n%s", error.c_str(), kUsage);
    return 2;
  }
  // Static storage keeps Output's 1 MiB buffer off the stack.
  static Output out;
  if (o.help) {
    out.Write(kUsage);
    return Finish(out);
  }
  if (o.version) {
    out.Write(std::string("x86dasm-print ") + kVersion + "\n");
    return Finish(out);
  }

  // Every message about the file uses the escaped name.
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
  // The image view is used only while the lock lives, and the lock lives to the end of Run.
  ImageLock lock(file);
  if (!lock) {
    std::fprintf(stderr, "x86dasm-print: %s: %s\n", name.c_str(), kCouldntLockMemory);
    return 1;
  }
  ImageView image = lock.View();
  // --from and --xrefs take an offset inside the file.
  uint32_t from = 0;
  // ParseOptions refuses --from with --xrefs, so the digits come from whichever was given.
  if (o.from || o.xrefs) {
    const std::string_view digits = o.from ? *o.from : *o.xrefs;
    const HexNumber n = ReadHexNumber(digits);
    // The offset must have been read without overflow and lie in the file. The message repeats it
    // through OffsetText.
    if (n.overflow || !GotoOffsetInFile(uint32_t(n.value), image)) {
      std::fprintf(stderr, "x86dasm-print: %s %s\n", kInvalidGotoTitle, OffsetText(digits).c_str());
      return 1;
    }
    from = uint32_t(n.value);
  }

  // The modes are tried in this order. ParseOptions already keeps them apart, so at most one
  // applies.
  if (o.info) {
    if (o.json) {
      InfoJson json(out);
      PrintInfo(load, file, image, json, out);
    } else {
      InfoLines lines(out);
      PrintInfo(load, file, image, lines, out);
    }
    return Finish(out);
  }
  if (o.find) {
    const int found = PrintMatches(*o.find, image, out);
    // Finish gives 0 or 1, so a write failure turns even a found match into exit code 1.
    return Finish(out) == 0 ? found : 1;
  }
  if (o.exportNotes || o.importNotes) {
    const int done = ExportOrImportNotes(o, image, out);
    return Finish(out) == 0 ? done : 1;
  }
  // effective carries the settled view and instruction set. o keeps what was given for the checks
  // below.
  Options effective = o;
  if (o.view == View::Default) {
    const DefaultDecoding d = DefaultDecodingOf(load);
    switch (d.view) {
      case DefaultView::Hex: effective.view = View::Hex; break;
      case DefaultView::Asm16: effective.view = View::Asm16; break;
      case DefaultView::Asm64: effective.view = View::Asm64; break;
      case DefaultView::Asm32:
      case DefaultView::Keep: effective.view = View::Asm32; break;
    }
    // The full set is chosen by the file only when --isa was not given.
    if (d.fullSet && !o.isa) effective.isa = InstructionSet::Full;
    // An explicit --isa classic with a default 64-bit view is refused with exit code 2, like other
    // command-line errors.
    if (effective.view == View::Asm64 && o.isa == InstructionSet::Classic) {
      std::fprintf(stderr, "x86dasm-print: %s\n\n%s",
                   load.IsElf() ? kClassicDefault64Elf : kClassicDefault64, kUsage);
      return 2;
    }
  }
  if (o.xrefs) {
    const int found = PrintXrefs(effective, from, load, image, file, out);
    return Finish(out) == 0 ? found : 1;
  }
  NoteIndex notes;
  if (!ReadListingNotes(o, image, notes)) return 1;
  // An empty index is passed as null.
  PrintListing(effective, from, load, image, file, notes.Empty() ? nullptr : &notes, out);
  return Finish(out);
}

}  // namespace
}  // namespace x86dasm

// Any allocation failure inside Run ends here with a message and exit code 1.
int main(int argc, char** argv) {
  try {
    return x86dasm::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "x86dasm-print: Not enough memory\n");
    return 1;
  }
}
