// The printed text of listing lines, as x86dasm-print writes it and as the window copies it: each
// line with its tabs, a line feed or carriage return inside it (only a label's text from the file
// can hold one) written as \n or \r, and a line feed at its end. Also the bytes of a range as
// hexadecimal pairs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "listing/line_names.h"
#include "listing/lines.h"
#include "listing/note_index.h"
#include "listing/work.h"
#include "pe/image_view.h"

namespace x86dasm {

// Appends one line's printed text.
void AppendPrintedLine(std::string& out, std::string_view line);
// The same for a line of the caller's, whose terminator stands in for the line feed meanwhile.
void AppendPrintedLine(std::string& out, LineText& line);
// Whether the text holds a line feed or carriage return.
bool HasLineBreak(std::string_view line);

// Appends a label line's text: the name (a line feed or carriage return in it as \n or \r) and a
// colon, without a line feed.
void AppendLabelText(std::string& out, std::string_view name);
// Appends the user's comments of the offsets [offset, next), each as "  ; text", from notes.
void AppendCommentText(std::string& out, NoteCursor& notes, uint32_t offset, uint32_t next);

// Appends the printed text of the line that covers the file offsets [offset, next) with its
// names and the user's notes of those offsets: each name on a label line of its own before it,
// "name:" (LineLabels: the file's names from names, when given, and the user's), and each comment
// after its text, "  ; text" (two blanks, a semicolon, a blank), in offset order. A line without
// names or notes is AppendPrintedLine's text.
void AppendNotedLine(std::string& out, std::string_view line, uint32_t offset, uint32_t next,
                     NoteCursor& notes, FileNameCursor* names = nullptr);

// What an append of lines did.
struct PrintedLines {
  uint64_t lines = 0;      // lines appended
  uint32_t next = 0;       // file offset of the line after the last one appended
  bool ended = false;      // the listing is over: nothing follows the last line appended
  bool cancelled = false;  // the caller stopped the work; out holds the lines done so far
};

// Appends the printed assembler-view lines that start at from and below to, as listed from
// from, at most maxLines of them, with the names of settings.names and the notes of
// settings.notes.
PrintedLines AppendAsmText(const ListingSettings& settings, uint32_t from, uint64_t to,
                           uint64_t maxLines, std::string& out, const WorkControl& work = {});

// The same for the hex view, whose lines start at from, from + 16, ...; an empty file has one
// blank line at offset 0.
PrintedLines AppendHexText(ImageView image, uint32_t from, uint64_t to, uint64_t maxLines,
                           std::string& out, const WorkControl& work = {},
                           const NoteIndex* notes = nullptr);

// The printed lines of the assembler view (hexView false) or the hex view from the line at from,
// those that start below to, at most maxLines of them, handed to sink in order a few hundred KiB
// at a time while sink returns true. The lines are listed on work.threads worker threads
// (RunSweep); memory stays bounded whatever their number.
PrintedLines WritePrintedLines(const ListingSettings& settings, bool hexView, uint32_t from,
                               uint64_t to, uint64_t maxLines,
                               const std::function<bool(std::string_view)>& sink,
                               const WorkControl& work = {});

// The file offset just after the bytes of the line at offset: the next line's offset in the
// assembler view, offset + 16 in the hex view, at most the file size (offset itself when no line is
// there). A selection of lines from first to last covers [first, LineEndOffset(last)).
uint32_t LineEndOffset(const ListingSettings& settings, bool hexView, uint32_t offset);

// Appends the bytes in [from, to), clamped to the file, as upper-case hexadecimal pairs separated
// by single spaces ("E8 00 00 00 00"). Returns false when the caller stopped the work.
bool AppendHexPairs(ImageView image, uint32_t from, uint64_t to, std::string& out,
                    const WorkControl& work = {});

// The text of a copy of lines: the printed assembler-view lines or hex-view lines that start in
// [begin, end), listed from begin, or the bytes of [begin, end) as hexadecimal pairs.
enum class SelectionText { AsmLines, HexLines, HexPairs };

struct SelectionTextWritten {
  uint64_t size = 0;       // bytes of text handed to the sink
  bool tooLarge = false;   // the text would be longer than maxBytes; stopped before passing it
  bool cancelled = false;  // the caller stopped the work
};

// Writes the text of what for [begin, end) to sink, in order, in pieces of at most a few hundred
// KiB, and never more than maxBytes in all: when the text would be longer it stops with tooLarge
// before handing over the piece that passes the limit (at once when [begin, end) holds more bytes
// than maxBytes, since every kind of text has at least one character per byte). Progress and
// cancellation are checked between the pieces.
SelectionTextWritten WriteSelectionText(const ListingSettings& settings, SelectionText what,
                                        uint32_t begin, uint32_t end, uint64_t maxBytes,
                                        const std::function<void(std::string_view)>& sink,
                                        const WorkControl& work = {});

}  // namespace x86dasm
