/*
 * Checks and quotes the text of notes. DecodeUtf8 reads one strict UTF-8 sequence and is the base
 * of the rest. NoteTextError first scans a printable-ASCII prefix, so common text skips the full
 * decode, and otherwise walks code points through the character-class helpers until the first one
 * that breaks a rule. QuotedNoteText uses the same decoder to build a short quote for messages.
 */
#include "notes/note_text.h"

#include <cstdio>

namespace x86dasm {

namespace {

// C0 controls below 0x20, then DEL and the C1 controls 0x7F to 0x9F.
bool Control(uint32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Format characters that show nothing or turn the text around: zero-width ones, the directional
// marks, embeddings, overrides and isolates, the byte order mark.
bool Invisible(uint32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool LineOrParagraphSeparator(uint32_t c) { return c == 0x2028 || c == 0x2029; }

// Blanks other than the ASCII space: no-break, Ogham, the en quad to the hair space, the narrow
// no-break, the medium mathematical and the ideographic space.
bool Space(uint32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

// byte returns 0 past the end, so a sequence cut short fails cont instead of reading out of range.
// Lead bytes 0xC0 and 0xC1 are never accepted, which rejects two-byte overlong forms. cp may be
// overwritten even when 0 is returned.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
  const auto byte = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : 0; };
  const auto cont = [&](size_t k) { return (byte(k) & 0xC0) == 0x80; };
  const uint8_t c = byte(0);
  if (i >= s.size()) return 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    cp = uint32_t(c & 0x1F) << 6 | (byte(1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    cp = uint32_t(c & 0x0F) << 12 | uint32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    // Overlong and surrogate forms are rejected here, for example E0 80 80 decodes to 0 and gives
    // 0.
    return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    cp = uint32_t(c & 0x07) << 18 | uint32_t(byte(1) & 0x3F) << 12 | uint32_t(byte(2) & 0x3F) << 6 |
         (byte(3) & 0x3F);
    // F4 90 80 80 decodes to 0x110000 and is rejected; F5 and above never pass the lead test.
    return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
  }
  return 0;
}

const char* NoteKindName(NoteKind kind) { return kind == NoteKind::Name ? "name" : "comment"; }

std::string OffsetHex(uint64_t offset) {
  char buf[24];
  // Upper-case and zero-padded to at least eight digits, so 0x1A2B gives "00001A2B"; 24 bytes hold
  // all sixteen digits of a 64-bit value.
  std::snprintf(buf, sizeof buf, "%.8llX", static_cast<unsigned long long>(offset));
  return buf;
}

std::string QuotedNoteText(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string r = "'";
  size_t chars = 0, i = 0;
  // The limit counts characters, not bytes. A byte that does not start valid UTF-8 is shown as
  // \xHH and skipped on its own, so the walk always moves forward.
  for (; i < text.size() && chars < kShown; ++chars) {
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(text, i, cp);
    if (n == 0 || Control(cp)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%.2X", unsigned(uint8_t(text[i])));
      r += hex;
      i += n == 0 ? 1 : n;
      continue;
    }
    r.append(text.substr(i, n));
    i += n;
  }
  // The ellipsis marks bytes left after the 40th character.
  if (i < text.size()) r += "...";
  return r + "'";
}

// The name byte limit comes before any decoding. Empty text passes the ASCII scan with ascii == 0
// and returns no error.
std::string NoteTextError(NoteKind kind, std::string_view text) {
  if (kind == NoteKind::Name && text.size() > kMaxNameBytes)
    return "A name has at most 255 bytes, not " + std::to_string(text.size()) + ".";
  // Printable ASCII, the most common text, at a glance.
  const uint8_t lowest = kind == NoteKind::Name ? 0x21 : 0x20;
  size_t ascii = 0;
  while (ascii < text.size() && uint8_t(text[ascii]) >= lowest && uint8_t(text[ascii]) < 0x7F) ++ascii;
  // Names stop the scan at a space (lowest 0x21), so a space falls through to the full walk and
  // its message.
  if (ascii == text.size() && (kind == NoteKind::Name || ascii <= kMaxCommentChars)) return {};
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++chars) {
    uint32_t cp = 0;
    const size_t n = DecodeUtf8(text, i, cp);
    // The byte position is 1-based, while the later messages count characters.
    if (n == 0)
      return std::string("The ") + NoteKindName(kind) + " is not UTF-8 text (byte " +
             std::to_string(i + 1) + ").";
    // Line breaks are tested before Control, so \n gets the line-break message, not the control
    // one.
    if (cp == '\n' || cp == '\r' || LineOrParagraphSeparator(cp))
      return std::string("A ") + NoteKindName(kind) + " is one line: it cannot hold a line break.";
    if (Control(cp) || Invisible(cp))
      return std::string("A ") + NoteKindName(kind) +
             " cannot hold control or invisible characters (character " +
             std::to_string(chars + 1) + ").";
    if (kind == NoteKind::Name && Space(cp)) return "A name cannot hold spaces.";
    i += n;
  }
  if (kind == NoteKind::Comment && chars > kMaxCommentChars)
    return "A comment has at most 1000 characters, not " + std::to_string(chars) + ".";
  return {};
}

}  // namespace x86dasm
