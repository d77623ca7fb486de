// The screen model: what the listing shows for a top offset, a view and a height. Its lines with
// their pieces (text, colour, x) and the references of the screen, computed from the line builder
// and the reference analysis. The painter draws it, the mouse's hit test and the tests read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listing/lines.h"
#include "listing/references.h"

namespace x86dasm {

struct ScreenPiece {
  uint32_t begin = 0;  // in the line's pieceText
  uint32_t length = 0;
  Rgb colour;
  int32_t x = 0;
};

// A label line ("name:") belongs to the line it stands before: it has that line's offset and
// covers no bytes (next is its offset), so that a click, a selection or a goto treats the two as
// one.
struct ScreenLine {
  uint32_t offset = 0;  // file offset of the line's first byte
  uint32_t next = 0;    // file offset of the following line (hex view: offset + 16)
  int32_t y = 0;        // top of the line in pixels
  LineKind kind = LineKind::End;  // Instruction, String or Tail; End for a hex-view line
  bool label = false;             // a label line
  std::string text;               // the line's text, tabs kept
  std::string pieceText;          // the pieces' texts one after the other; empty: the line's text
  std::vector<ScreenPiece> pieces;

  std::string_view PieceTextOf(const ScreenPiece& p) const {
    return std::string_view(pieceText.empty() ? text : pieceText).substr(p.begin, p.length);
  }
};

struct ScreenRequest {
  // The locked image, decoding mode, labels, strings, offsets, names and notes.
  ListingSettings settings;
  ReferenceContext references;
  uint32_t top = 0;
  int32_t linesPerPage = 0;
  int32_t lineHeight = 16;
  bool hexMode = false;
};

struct Screen {
  std::vector<ScreenLine> lines;
  ReferenceTable references;
  int mode = 32;  // the decoding mode of the lines

  // The line whose pixel rows hold y, or -1.
  int LineAt(int32_t y, int32_t lineHeight) const;
};

// Builds the screen of a request; the measure places the pieces (tab stops from x = 0).
// Reuses the storage of screen.
void BuildScreen(const ScreenRequest& request, const TextMeasure& measure, Screen& screen);

}  // namespace x86dasm
