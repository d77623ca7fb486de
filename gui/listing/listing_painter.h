// Drawing one screen of the listing from the core's lines: the assembler view with its references
// in their colours (recorded in the reference table), or the hex dump view. Paints on any
// QPainter, so that tests and benchmarks can draw into an image.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>
#include <string_view>

#include "listing/lines.h"
#include "listing/references.h"

class QPainter;

namespace x86dasm {

// The listing font: DejaVu Sans Mono at 14 pixels (any fixed-pitch font when it is missing), its
// advance made a whole number of pixels so that every character takes one cell of charWidth.
struct ListingFont {
  QFont font;
  int charWidth = 9;
  int lineHeight = 16;  // height plus external leading
  int ascent = 12;

  static ListingFont Make();
  // Tab stops every eight average character widths from x = 0.
  FixedPitchMeasure Measure() const { return FixedPitchMeasure(charWidth, 8); }
};

QColor ToQColor(Rgb c);

// Draws text from the file (bytes in the ANSI code page, tabs expanded from x = 0) at (x, y) of
// the top of its line, in a colour; with a background colour, fills the text's cell first.
// Returns the width drawn.
int DrawListingText(QPainter& p, const ListingFont& font, std::string_view text, int x, int y,
                    QColor colour, const QColor* background = nullptr);

struct ScreenRequest {
  ListingSettings settings;  // the locked image, decoding mode, strings and offsets
  ReferenceContext references;
  uint32_t top = 0;
  int linesPerPage = 0;
  bool hexMode = false;
};

// Draws the screen at request.top and fills refs with its references (emptied first).
void PaintScreen(QPainter& p, const ListingFont& font, const ScreenRequest& request,
                 ReferenceTable& refs);

}  // namespace x86dasm
