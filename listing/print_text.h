// The printed text of listing lines, as x86dasm-print writes it and as the window copies it: each
// line with its tabs, a line feed or carriage return inside it (only a label's text from the file
// can hold one) written as \n or \r, and a line feed at its end. Also the bytes of a range as
// hexadecimal pairs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "listing/lines.h"
#include "listing/work.h"
#include "pe/image_view.h"

namespace x86dasm {

// Appends one line's printed text.
void AppendPrintedLine(std::string& out, std::string_view line);

// What an append of lines did.
struct PrintedLines {
  uint64_t lines = 0;      // lines appended
  uint32_t next = 0;       // file offset of the line after the last one appended
  bool ended = false;      // the listing is over: nothing follows the last line appended
  bool cancelled = false;  // the caller stopped the work; out holds the lines done so far
};

// Appends the printed assembler-view lines that start at from and below to, as listed from
// from, at most maxLines of them.
PrintedLines AppendAsmText(const ListingSettings& settings, uint32_t from, uint64_t to,
                           uint64_t maxLines, std::string& out, const WorkControl& work = {});

// The same for the hex view, whose lines start at from, from + 16, ...; an empty file has one
// blank line at offset 0.
PrintedLines AppendHexText(ImageView image, uint32_t from, uint64_t to, uint64_t maxLines,
                           std::string& out, const WorkControl& work = {});

// The file offset just after the bytes of the line at offset: the next line's offset in the
// assembler view, offset + 16 in the hex view, at most the file size (offset itself when no line is
// there). A selection of lines from first to last covers [first, LineEndOffset(last)).
uint32_t LineEndOffset(const ListingSettings& settings, bool hexView, uint32_t offset);

// Appends the bytes in [from, to), clamped to the file, as upper-case hexadecimal pairs separated
// by single spaces ("E8 00 00 00 00"). Returns false when the caller stopped the work.
bool AppendHexPairs(ImageView image, uint32_t from, uint64_t to, std::string& out,
                    const WorkControl& work = {});

}  // namespace x86dasm
