// Drawing the screen model of the listing: the lines with their references in their colours and
// the highlighted reference. Paints on any QPainter, so that tests and benchmarks can draw into an
// image.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>
#include <string_view>

#include "listing/references.h"
#include "listing/screen.h"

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

// Draws a screen of the listing: every line's pieces in their colours, and the highlighted
// reference (an index into the screen's references, -1 for none) in white on its colour.
// Draws only; the screen is built by the core.
void PaintScreen(QPainter& p, const ListingFont& font, const Screen& screen, int highlighted);

}  // namespace x86dasm
