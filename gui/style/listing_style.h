// The listing's font and colours, and text drawn in them: shared by the listing, its dump windows
// and the dialogs that show listing lines.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <string_view>

#include "listing/references.h"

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
  QColor comment;        // the user's comments: their own hue, readable on the background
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

}  // namespace x86dasm
