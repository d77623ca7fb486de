// Find: byte patterns (hexadecimal with ?? for any byte, or text) searched forward and backward in
// the file image, and listing text searched in the printed lines. Each search runs over a
// read-only image with no global state, reports progress and can be stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/lines.h"
#include "listing/work.h"
#include "pe/image_view.h"

namespace x86dasm {

// A sequence of byte tests: file byte b matches pattern byte i when (b & mask[i]) == value[i].
// Mask 0xFF is an exact byte, 0x00 any byte (??), 0xDF an ASCII letter in either case.
struct BytePattern {
  std::vector<uint8_t> value, mask;

  size_t size() const { return value.size(); }
  bool empty() const { return value.empty(); }
  void Add(uint8_t v, uint8_t m) {
    value.push_back(uint8_t(v & m));
    mask.push_back(m);
  }
};

struct PatternParse {
  bool ok = false;
  BytePattern pattern;
  std::string error;  // why the text is not a pattern, when !ok
};

// Hexadecimal bytes, each two digits of either case or "??" for any byte, with or without blanks
// between the bytes: "E8 ?? ?? ?? ??", "e8????????".
PatternParse ParseHexPattern(std::string_view text);

// The bytes of a text as given (ASCII, or UTF-8 for other characters), or with utf16le its
// characters as UTF-16LE code units (bytes that are not UTF-8 count as Latin-1 characters).
// Without matchCase an ASCII letter matches in either case. An empty text gives an empty pattern.
BytePattern MakeTextPattern(std::string_view text, bool utf16le, bool matchCase);

struct SearchHit {
  bool found = false;
  bool cancelled = false;
  uint32_t offset = 0;  // where the match starts, or the line that holds the text
};

// The first match that starts at from or after it (matches may overlap).
SearchHit FindForward(ImageView image, const BytePattern& pattern, uint32_t from,
                      const WorkControl& work = {});
// The last match that starts before `before`.
SearchHit FindBackward(ImageView image, const BytePattern& pattern, uint32_t before,
                       const WorkControl& work = {});
// Calls visit with the start of every match at from or after it, in file order, overlapping
// matches included, until visit returns false. Returns false when the caller stopped the work.
bool ForEachMatch(ImageView image, const BytePattern& pattern, uint32_t from,
                  const std::function<bool(uint32_t)>& visit, const WorkControl& work = {});

// Listing text: a case-insensitive (ASCII) substring of a line's printed text (AppendPrintedLine,
// without the line feed) or of one of its label lines ("name:"), in the assembler view (hexView
// false, lines built with settings) or the hex view. An empty text is never found.
//
// Forward: the lines as listed from listFrom; the first line after the one at listFrom (with
// withFirst, from the one at listFrom itself) that holds the text.
SearchHit FindListingTextForward(const ListingSettings& settings, bool hexView,
                                 std::string_view text, uint32_t listFrom, bool withFirst = false,
                                 const WorkControl& work = {});
// Backward: the lines as listed from the start of the file; the last line that starts before
// `before` and holds the text.
SearchHit FindListingTextBackward(const ListingSettings& settings, bool hexView,
                                  std::string_view text, uint32_t before,
                                  const WorkControl& work = {});

// The window's find: what was asked for, parsed once, and run from the listing's top line. F3 and
// Shift+F3 run the same search again forward and backward.
enum class FindKind {
  Bytes,        // hexadecimal bytes with ?? wildcards
  Text,         // the bytes of a text (UTF-16LE and case options)
  ListingText,  // a case-insensitive substring of the printed listing lines
};
struct FindRequest {
  FindKind kind = FindKind::Bytes;
  std::string text;        // as typed
  bool utf16le = false;    // Text only
  bool matchCase = false;  // Text only
};
struct PreparedFind {
  bool ok = false;
  std::string error;  // when !ok: why the request cannot be searched for
  FindKind kind = FindKind::Bytes;
  BytePattern pattern;  // Bytes, Text
  std::string text;     // ListingText
};
PreparedFind PrepareFind(const FindRequest& request);

// Forward: a byte or text match from just after top to the end of the file (its offset), or the
// first line after the top line, listed from top, that holds the listing text; withTop searches
// from top itself, the top line included (a search that is not the next one after a hit there).
// Backward: the last match that starts before top, or the last line before top, listed from the
// start of the file, that holds the text. hexView chooses the listing's lines for ListingText.
SearchHit RunFind(const PreparedFind& find, const ListingSettings& settings, bool hexView,
                  uint32_t top, bool forward, bool withTop, const WorkControl& work = {});

}  // namespace x86dasm
