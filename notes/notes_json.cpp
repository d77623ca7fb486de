/*
 * Writes and reads the notes of one file as a JSON document. ExportNotes walks the name and
 * comment entries together by offset into one object per offset and writes it to a .part file that
 * is renamed over the target. ReadNotesFile pulls values through JsonReader, a buffered pull
 * reader that throws JsonProblem with a line and column. NotesFileReader checks the members
 * format, version, file and notes against the expected format and the caller's FileKey, and
 * appends one NoteChange per text. It rejects a repeated offset only after the whole text has been
 * read, and any problem leaves the output empty.
 */
#include "notes/notes_json.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace x86dasm {

namespace {

constexpr char kFormat[] = "x86dasm-notes";
constexpr int kFormatVersion = 1;
// The longest text a note may have in bytes: 1000 characters of up to four bytes.
constexpr size_t kMaxTextBytes = kMaxCommentChars * 4;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    const uint8_t c = uint8_t(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%.4X", unsigned(c));
      out += code;
    } else {
      out += ch;
    }
  }
  out += '"';
}

// A problem of the file: its message, where it is.
struct JsonProblem {
  // Already begins with "line L, column C: " or "line L: " and has no full stop; ReadNotesFile
  // adds one.
  std::string message;
};

// What a number's text was.
struct JsonNumber {
  uint64_t value = 0;
  // A '-' clears whole even for -0; value keeps only the integer digits, so 12.5 gives value 12
  // with whole false.
  bool whole = true;  // no sign, fraction or exponent, and below 2^64
};

// A strict reader of JSON text (RFC 8259) that the caller pulls value by value. It keeps a
// buffer of the file and at most one text; every problem is a JsonProblem with its line and column.
class JsonReader {
 public:
  explicit JsonReader(FILE* f) : f_(f) {}

  // A problem where the reader is.
  [[noreturn]] void Fail(const std::string& what) const { FailAt(line_, column_, what); }
  // A problem of the value last begun (by Peek).
  [[noreturn]] void FailValue(const std::string& what) const {
    FailAt(valueLine_, valueColumn_, what);
  }

  // The kind of the next value: '{', '[', '"', '0' (a number), 't', 'f', 'n'; fails on anything
  // else.
  char Peek() {
    // The value's start is recorded here so FailValue can point at it after the value has been
    // consumed.
    SkipBlanks();
    valueLine_ = line_;
    valueColumn_ = column_;
    const int c = PeekByte();
    if (c == '{' || c == '[' || c == '"') return char(c);
    // '0' stands for every number start, the minus sign included.
    if (c == '-' || (c >= '0' && c <= '9')) return '0';
    if (c == 't' || c == 'f' || c == 'n') return char(c);
    if (c == EOF) Fail("the text ends where a value should be");
    Fail("a value cannot start with " + Shown(c));
  }
  void Expect(char c) {
    SkipBlanks();
    const int got = PeekByte();
    if (got != c) Fail(std::string("expected '") + c + "', not " + Shown(got));
    Take();
  }
  // After a member or element: true at a ',', false at the closing character.
  bool More(char close) {
    SkipBlanks();
    const int c = PeekByte();
    if (c == ',') {
      Take();
      return true;
    }
    if (c == close) {
      Take();
      return false;
    }
    Fail(std::string("expected ',' or '") + close + "', not " + Shown(c));
  }
  // At '{' or '[' taken: whether the object or array is empty (and then closed).
  bool Empty(char close) {
    SkipBlanks();
    if (PeekByte() != close) return false;
    Take();
    return true;
  }
  // A string of at most maxBytes bytes (after unescaping) into out.
  void String(std::string& out, size_t maxBytes, const char* what) {
    Expect('"');
    out.clear();
    for (;;) {
      // A run of plain ASCII at once.
      size_t run = at_;
      while (run < len_ && uint8_t(buf_[run]) >= 0x20 && uint8_t(buf_[run]) < 0x80 &&
             buf_[run] != '"' && buf_[run] != '\\')
        ++run;
      if (run > at_) {
        if (out.size() + (run - at_) > maxBytes)
          Fail(std::string(what) + " is longer than " + std::to_string(maxBytes) + " bytes");
        out.append(buf_ + at_, run - at_);
        column_ += run - at_;
        at_ = run;
      }
      int c = Take();
      if (c == EOF) Fail("the text ends inside a string");
      if (c == '"') return;
      if (c < 0x20) Fail("a control character inside a string must be escaped");
      if (c == '\\') {
        Escape(out);
      } else if (c < 0x80) {
        out += char(c);
      } else {
        // A UTF-8 sequence: its lead byte tells its length.
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        char seq[4] = {char(c)};
        for (size_t k = 1; k < n; ++k) {
          const int d = PeekByte();
          if (d == EOF || (d & 0xC0) != 0x80) break;
          seq[k] = char(Take());
        }
        uint32_t cp = 0;
        if (DecodeUtf8(std::string_view(seq, n), 0, cp) != n) Fail("a string is not valid UTF-8");
        out.append(seq, n);
      }
      // Checked after every escape or non-ASCII character, since those append outside the run
      // check.
      if (out.size() > maxBytes)
        Fail(std::string(what) + " is longer than " + std::to_string(maxBytes) + " bytes");
    }
  }
  JsonNumber Number() {
    SkipBlanks();
    JsonNumber n;
    if (PeekByte() == '-') {
      Take();
      n.whole = false;
    }
    const int first = PeekByte();
    if (first < '0' || first > '9') Fail("a number needs a digit after '-'");
    Digits(n, true);
    if (first == '0' && n.value != 0) Fail("a number cannot start with 0");
    if (PeekByte() == '.') {
      Take();
      n.whole = false;
      if (!Digits(n, false)) Fail("a fraction needs digits after '.'");
    }
    if (PeekByte() == 'e' || PeekByte() == 'E') {
      Take();
      n.whole = false;
      if (PeekByte() == '+' || PeekByte() == '-') Take();
      if (!Digits(n, false)) Fail("an exponent needs digits");
    }
    return n;
  }
  // true, false or null.
  void Word() {
    SkipBlanks();
    const char* word = PeekByte() == 't' ? "true" : PeekByte() == 'f' ? "false" : "null";
    for (const char* p = word; *p; ++p)
      if (Take() != *p) Fail("unknown word in the text");
  }
  // Nothing but blanks up to the end.
  void End() {
    SkipBlanks();
    if (PeekByte() != EOF) Fail("more text after the notes");
    // Checked after reaching the end because PeekByte gives EOF for a read error too.
    if (std::ferror(f_)) Fail(std::string("couldn't read the file (") + std::strerror(errno) + ")");
  }
  uint64_t Line() const { return line_; }

 private:
  [[noreturn]] static void FailAt(uint64_t line, uint64_t column, const std::string& what) {
    throw JsonProblem{"line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                      what};
  }
  // fread returning 0 means end of file or an error; End tells the two apart.
  int PeekByte() {
    if (at_ == len_) {
      len_ = std::fread(buf_, 1, sizeof buf_, f_);
      at_ = 0;
      if (len_ == 0) return EOF;
    }
    return uint8_t(buf_[at_]);
  }
  int Take() {
    const int c = PeekByte();
    if (c == EOF) return c;
    ++at_;
    // Columns count characters: UTF-8 continuation bytes do not advance it, so é (C3 A9) adds one.
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column_;
    }
    return c;
  }
  void SkipBlanks() {
    // Only the four JSON blanks are skipped.
    for (int c = PeekByte(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = PeekByte()) Take();
  }
  static std::string Shown(int c) {
    if (c == EOF) return "the end of the text";
    if (c >= 0x21 && c < 0x7F) return std::string("'") + char(c) + "'";
    char hex[16];
    std::snprintf(hex, sizeof hex, "byte %.2X", unsigned(c) & 0xFF);
    return hex;
  }
  // Reads digits into n (its value while whole and below 2^64); false when there is none.
  bool Digits(JsonNumber& n, bool value) {
    bool any = false;
    for (int c = PeekByte(); c >= '0' && c <= '9'; c = PeekByte()) {
      Take();
      any = true;
      if (!value) continue;
      const uint64_t d = uint64_t(c - '0');
      // Stops before overflow. With value 1844674407370955161, digit 5 gives 18446744073709551615,
      // while digit 6 clears whole and freezes value.
      if (n.value > (UINT64_MAX - d) / 10) n.whole = false;
      else n.value = n.value * 10 + d;
    }
    return any;
  }
  uint32_t Hex4() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const int c = Take();
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else Fail("\\u needs four hexadecimal digits");
      v = v << 4 | uint32_t(d);
    }
    return v;
  }
  void Escape(std::string& out) {
    const int c = Take();
    switch (c) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      default: Fail("unknown escape in a string");
    }
    uint32_t cp = Hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) Fail("a string holds half of a surrogate pair");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (Take() != '\\' || Take() != 'u') Fail("a string holds half of a surrogate pair");
      const uint32_t low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) Fail("a string holds half of a surrogate pair");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    // The code point is written back as one to four UTF-8 bytes.
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | cp >> 18);
      out += char(0x80 | (cp >> 12 & 0x3F));
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  FILE* f_;
  // A 64 KiB inline buffer; ReadNotesFile creates the reader with make_unique, so it lives on the
  // heap.
  char buf_[64 << 10];
  size_t at_ = 0, len_ = 0;
  uint64_t line_ = 1, column_ = 1;
  uint64_t valueLine_ = 1, valueColumn_ = 1;
};

// Turns Peek's codes into words for messages; 't' and 'f' share the default.
const char* KindOf(char peeked) {
  switch (peeked) {
    case '{': return "an object";
    case '[': return "an array";
    case '"': return "a string";
    case '0': return "a number";
    case 'n': return "null";
    default: return "true or false";
  }
}

// Reads the notes file's members; the notes go to notes.
class NotesFileReader {
 public:
  NotesFileReader(JsonReader& json, const FileKey& key, std::vector<NoteChange>& notes)
      : json_(json), key_(key), notes_(notes) {}

  void Read() {
    // Returning false makes Object fail with "unknown member". The required list is checked only
    // after the closing brace.
    Object("the notes file", [&](const std::string& member) {
      if (member == "format") {
        std::string format;
        String(format, 64, "\"format\"");
        if (format != kFormat)
          json_.FailValue("\"format\" is " + QuotedNoteText(format) + ", not \"x86dasm-notes\": this is not a notes file of x86dasm");
      } else if (member == "version") {
        const uint64_t v = Whole("\"version\"");
        if (v != kFormatVersion)
          json_.FailValue("version " + std::to_string(v) + " of the notes file is not known (this program reads version 1)");
      } else if (member == "file") {
        FileMember();
      } else if (member == "notes") {
        Notes();
      } else {
        return false;
      }
      return true;
    }, {"format", "version", "file", "notes"});
    // End comes before Duplicates, so trailing text or a read error is reported ahead of a
    // repeated offset.
    json_.End();
    Duplicates();
  }

 private:
  // An object whose members member reads (false: an unknown one); each of required must be there.
  template <class F>
  void Object(const std::string& what, F member, std::initializer_list<const char*> required) {
    Want('{', what);
    json_.Expect('{');
    std::vector<std::string> seen;
    if (!json_.Empty('}')) {
      do {
        std::string name;
        json_.String(name, 64, "a member's name");
        // A repeated member name fails at its second appearance, before its value is read.
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
          json_.Fail(what + " has the member " + QuotedNoteText(name) + " twice");
        json_.Expect(':');
        if (!member(name)) json_.Fail(what + " has an unknown member " + QuotedNoteText(name));
        seen.push_back(std::move(name));
      } while (json_.More('}'));
    }
    for (const char* r : required)
      if (std::find(seen.begin(), seen.end(), r) == seen.end())
        json_.Fail(what + " has no member \"" + r + "\"");
  }
  void Want(char kind, const std::string& what) {
    const char got = json_.Peek();
    // Peek only looks, so a value of the wrong kind is reported at its start without being
    // consumed.
    if (got != kind) json_.Fail(what + " must be " + KindOf(kind) + ", not " + KindOf(got));
  }
  void String(std::string& out, size_t maxBytes, const std::string& what) {
    Want('"', what);
    json_.String(out, maxBytes, what.c_str());
  }
  uint64_t Whole(const std::string& what) {
    Want('0', what);
    const JsonNumber n = json_.Number();
    // FailValue points at the number itself rather than past it.
    if (!n.whole) json_.FailValue(what + " must be a whole number from 0 up, without fraction or exponent");
    return n.value;
  }
  void FileMember() {
    bool sizeSeen = false, hashSeen = false;
    FileKey made;
    Object("\"file\"", [&](const std::string& member) {
      if (member == "size") {
        made.size = Whole("\"size\"");
        sizeSeen = true;
      } else if (member == "xxh3_128") {
        std::string hex;
        String(hex, 64, "\"xxh3_128\"");
        if (!ParseHashHex(hex, made)) json_.FailValue("\"xxh3_128\" must be 32 hexadecimal digits");
        hashSeen = true;
      } else {
        return false;
      }
      return true;
    }, {"size", "xxh3_128"});
    // Compared with the key of the file the caller opened, not with what the notes file claims.
    if (sizeSeen && hashSeen && !(made == key_))
      json_.Fail("the notes were made for another file (size " + std::to_string(made.size) +
                 ", xxh3_128 " + made.HashHex() + "), not this one (size " +
                 std::to_string(key_.size) + ", xxh3_128 " + key_.HashHex() + ")");
  }
  void Notes() {
    Want('[', "\"notes\"");
    json_.Expect('[');
    if (json_.Empty(']')) return;
    uint64_t number = 0;
    do {
      ++number;
      const std::string what = "note " + std::to_string(number);
      // Kept for the duplicate message, which gives a line but no column.
      const uint64_t line = json_.Line();
      bool hasOffset = false, hasText = false;
      uint64_t offset = 0;
      std::string texts[kNoteKinds];
      bool seenKind[kNoteKinds] = {false, false};
      Object(what, [&](const std::string& member) {
        if (member == "offset") {
          offset = Whole(what + ": \"offset\"");
          // Offsets are checked against the caller's key, whatever the order of "file" and "notes"
          // in the text.
          if (offset >= key_.size)
            json_.FailValue(what + ": offset " + std::to_string(offset) + " lies past the end of the file (size " +
                       std::to_string(key_.size) + ")");
          hasOffset = true;
          return true;
        }
        for (int k = 0; k < kNoteKinds; ++k) {
          // Member names are matched against NoteKindName, so "name" and "comment" select the
          // kind.
          if (member != NoteKindName(NoteKind(k))) continue;
          String(texts[k], kMaxTextBytes, what + ": \"" + member + "\"");
          // Needed here because NoteTextError accepts empty text.
          if (texts[k].empty()) json_.FailValue(what + ": \"" + member + "\" is empty");
          if (std::string error = NoteTextError(NoteKind(k), texts[k]); !error.empty())
            json_.FailValue(what + ": " + error.substr(0, error.size() - 1));
          seenKind[k] = hasText = true;
          return true;
        }
        return false;
      }, {"offset"});
      (void)hasOffset;
      if (!hasText) json_.Fail(what + " has neither \"name\" nor \"comment\"");
      // A note holding both texts yields two NoteChanges with the same offset and an empty before
      // text.
      for (int k = 0; k < kNoteKinds; ++k)
        if (seenKind[k])
          notes_.push_back(NoteChange{NoteKind(k), uint32_t(offset), {}, std::move(texts[k])});
      offsets_.push_back(Seen{uint32_t(offset), number, line});
    } while (json_.More(']'));
  }
  // Two notes of one offset: the first such one by its place in the file.
  void Duplicates() {
    std::sort(offsets_.begin(), offsets_.end(), [](const Seen& a, const Seen& b) {
      return a.offset != b.offset ? a.offset < b.offset : a.number < b.number;
    });
    const Seen* first = nullptr;
    for (size_t i = 1; i < offsets_.size(); ++i)
      if (offsets_[i].offset == offsets_[i - 1].offset && (!first || offsets_[i].number < first->number))
        first = &offsets_[i];
    if (first)
      throw JsonProblem{"line " + std::to_string(first->line) + ": note " + std::to_string(first->number) +
                        ": offset " + std::to_string(first->offset) + " has a note already"};
  }

  struct Seen {
    uint32_t offset;
    uint64_t number, line;
  };
  JsonReader& json_;
  const FileKey& key_;
  std::vector<NoteChange>& notes_;
  std::vector<Seen> offsets_;
};

}  // namespace

NoteStatus ExportNotes(const std::string& path, const FileKey& key, const NoteIndex& index) {
  // The text goes to path.part and replaces path only by rename after every write, the flush and
  // the close succeed, so a failed export leaves an existing file as it was.
  const std::string temp = path + ".part";
  File f(std::fopen(temp.c_str(), "wb"));
  if (!f) return NoteStatus::Error("Couldn't write " + path + " (" + std::strerror(errno) + ").");
  std::string out = std::string("{\"format\":\"") + kFormat + "\",\"version\":" +
                    std::to_string(kFormatVersion) + ",\n \"file\":{\"size\":" +
                    std::to_string(key.size) + ",\"xxh3_128\":\"" + key.HashHex() +
                    "\"},\n \"notes\":[";
  const std::vector<NoteEntry>& names = index.Entries(NoteKind::Name);
  const std::vector<NoteEntry>& comments = index.Entries(NoteKind::Comment);
  bool ok = true;
  size_t n = 0, c = 0;
  // Each step takes the smaller next offset of the two lists, with UINT32_MAX standing for a list
  // used up. Names at 16 and comments at 8 and 16 give {offset 8, comment} then {offset 16, name,
  // comment}.
  for (bool first = true; n < names.size() || c < comments.size(); first = false) {
    const uint32_t offset = std::min(n < names.size() ? names[n].offset : UINT32_MAX,
                                     c < comments.size() ? comments[c].offset : UINT32_MAX);
    out += first ? "\n  {\"offset\":" : ",\n  {\"offset\":";
    out += std::to_string(offset);
    if (n < names.size() && names[n].offset == offset) {
      out += ",\"name\":";
      AppendJsonString(out, names[n++].text);
    }
    if (c < comments.size() && comments[c].offset == offset) {
      out += ",\"comment\":";
      AppendJsonString(out, comments[c++].text);
    }
    out += '}';
    // The text is written in pieces of about 1 MiB; once ok is false, the && skips every later
    // write.
    if (out.size() >= (1 << 20)) {
      ok = ok && std::fwrite(out.data(), 1, out.size(), f.get()) == out.size();
      out.clear();
    }
  }
  out += "\n ]}\n";
  ok = ok && std::fwrite(out.data(), 1, out.size(), f.get()) == out.size();
  ok = ok && std::fflush(f.get()) == 0;
  // errno from the write steps is saved before fclose can change it; when only rename fails, its
  // own errno is reported.
  const int error = errno;
  ok = std::fclose(f.release()) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = ok ? errno : error;
    std::remove(temp.c_str());
    return NoteStatus::Error("Couldn't write " + path + " (" + std::strerror(e) + ").");
  }
  return {};
}

NoteStatus ReadNotesFile(const std::string& path, const FileKey& key,
                         std::vector<NoteChange>& notes) {
  // notes is emptied on entry and again on any problem, so callers see all of the file's notes or
  // none.
  notes.clear();
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return NoteStatus::Error("Couldn't open " + path + " (" + std::strerror(errno) + ").");
  auto json = std::make_unique<JsonReader>(f.get());
  try {
    NotesFileReader(*json, key, notes).Read();
  } catch (const JsonProblem& p) {
    // shrink_to_fit also frees the memory of a large rejected file.
    notes.clear();
    notes.shrink_to_fit();
    return NoteStatus::Error(path + ": " + p.message + ".");  // messages have no full stop
  }
  return {};
}

}  // namespace x86dasm
