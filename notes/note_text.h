// The rules of the user's notes: what a name and a comment may hold, and the result of a notes
// operation (an error is a value with its message).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "listing/note_index.h"

namespace x86dasm {

// A name: printable UTF-8 text without spaces, 1 to 255 bytes.
inline constexpr size_t kMaxNameBytes = 255;
// A comment: one line of printable UTF-8 text, 1 to 1000 characters.
inline constexpr size_t kMaxCommentChars = 1000;

// What a notes operation did: ok, or not (error) with a message for the user. A message may also
// come with ok, as a warning (an edit made in memory that could not be saved yet).
struct NoteStatus {
  bool ok = true;
  std::string message;

  static NoteStatus Error(std::string message) { return {false, std::move(message)}; }
  static NoteStatus Warning(std::string message) { return {true, std::move(message)}; }
  explicit operator bool() const { return ok; }
};

// Why a text cannot be a note of the kind, or empty when it can. An empty text (no note) is
// accepted.
std::string NoteTextError(NoteKind kind, std::string_view text);

// "name" or "comment".
const char* NoteKindName(NoteKind kind);

// A text for a message: at most 40 characters of it, quoted, with control characters as \xHH.
std::string QuotedNoteText(std::string_view text);

// "%.8X".
std::string OffsetHex(uint64_t offset);

// The length of the UTF-8 sequence at text[i] and its code point; 0 when none is there (a bad
// lead byte, a continuation missing, an overlong form, a surrogate or a value past U+10FFFF).
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t& codePoint);

}  // namespace x86dasm
