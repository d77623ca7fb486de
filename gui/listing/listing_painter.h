// Drawing the screen model of the listing: the lines with their references in their colours and
// the highlighted reference. Paints on any QPainter, so that tests and benchmarks can draw into an
// image.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <cstdint>
#include <string_view>

#include "listing/references.h"
#include "listing/screen.h"

class QPainter;

namespace x86dasm {

// The listing font: DejaVu Sans Mono at 14 pixels (any fixed-pitch font when it is missing), its
// advance made a whole number of pixels so that every character takes one cell of charWidth.
// Zoom takes it from 8 to 40 pixels.
inline constexpr int kDefaultFontPixels = 14;
inline constexpr int kMinFontPixels = 8;
inline constexpr int kMaxFontPixels = 40;

struct ListingFont {
  QFont font;
  int pixels = kDefaultFontPixels;
  int charWidth = 9;
  int lineHeight = 16;  // height plus external leading
  int ascent = 12;

  static ListingFont Make(int pixels = kDefaultFontPixels);
  // Tab stops every eight average character widths from x = 0.
  FixedPitchMeasure Measure() const { return FixedPitchMeasure(charWidth, 8); }
};

QColor ToQColor(Rgb c);

// The listing's colours on a palette: its text and background, and the reference colours. On a
// light background they are the listing's own (black text, the reference colours as they are);
// on a dark one the text is the palette's and each reference colour keeps its hue, made lighter
// until it has a contrast of at least 4.5:1 with the background.
struct ListingColours {
  QColor background;
  QColor text;
  QColor highlightText;  // a highlighted reference: this on its reference colour
  QColor references[5];  // by RefKind
  QColor selection;      // the background of selected lines (the palette's highlight)
  QColor selectionText;

  static ListingColours For(const QPalette& palette);
  QColor Of(Rgb colour) const;  // kTextColour and the reference colours as shown
};

// Contrast ratio of two colours (1 to 21), from their relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);
bool IsDark(const QColor& c);

// Draws text from the file (bytes in the ANSI code page, tabs expanded from x = 0) at (x, y) of
// the top of its line, in a colour; with a background colour, fills the text's cell first.
// Returns the width drawn.
int DrawListingText(QPainter& p, const ListingFont& font, std::string_view text, int x, int y,
                    QColor colour, const QColor* background = nullptr);

// The lines whose first byte lies in [begin, end).
struct LineRange {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool Holds(uint32_t offset) const { return offset >= begin && offset < end; }
};

// Draws a screen of the listing: every line's pieces in their colours, selected lines on the
// selection's background (their references in the selection's text colour, underlined in their
// own), and the highlighted reference (an index into the screen's references, -1 for none) in
// white on its colour. Draws only; the screen is built by the core.
void PaintScreen(QPainter& p, const ListingFont& font, const ListingColours& colours,
                 const Screen& screen, int highlighted, LineRange selected = {});

}  // namespace x86dasm
