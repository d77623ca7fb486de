/*
 * Builds the listing's font and colour set from a pixel size and a Qt palette, and draws listing
 * text with them. Make clamps the size, falls back to the system's fixed font, and rounds the
 * character advance to whole pixels. DrawListingText relies on that rounding: it turns an x into a
 * column by dividing by charWidth. For takes its colours from the palette's base, and on a dark
 * base it lightens the reference and comment colours through Readable, which uses ContrastRatio
 * and Luminance. Of maps a stored Rgb back to the colour actually shown.
 */
#include "gui/style/listing_style.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace x86dasm {

ListingFont ListingFont::Make(int pixels) {
  ListingFont f;
  pixels = std::clamp(pixels, kMinFontPixels, kMaxFontPixels);
  f.pixels = pixels;
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
  font.setFixedPitch(true);
  font.setPixelSize(pixels);
  font.setWeight(QFont::Normal);
  font.setKerning(false);
  // QFontInfo reports the font actually matched; if that is not fixed pitch, the system's fixed
  // font at the same pixel size replaces it.
  if (!QFontInfo(font).fixedPitch()) {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
  }
  // Make the advance a whole number of pixels: references are placed by character cells.
  const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
  const qreal whole = std::max<qreal>(1, std::round(advance));
  // An advance of 8.4 rounds to 8 and gets -0.4 pixels of absolute letter spacing, so every
  // character then advances exactly 8; an advance below 0.5 still rounds up to 1.
  if (advance != whole) font.setLetterSpacing(QFont::AbsoluteSpacing, whole - advance);
  const QFontMetrics fm(font);
  f.font = font;
  f.charWidth = int(whole);
  f.lineHeight = fm.height() + fm.leading();
  f.ascent = fm.ascent();
  return f;
}

QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

namespace {

double Luminance(const QColor& c) {
  auto channel = [](double v) {
    v /= 255.0;
    // Each channel is scaled to 0..1 and linearised by the sRGB transfer curve, so 0 gives 0 and
    // 255 gives 1.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The colour made lighter, its hue kept, until it stands out from the background.
QColor Readable(QColor c, const QColor& background) {
  // On a light background the colour is returned unchanged.
  if (!IsDark(background)) return c;
  // Each step adds 0.02 to the lightness, capped at 1, and the loop stops after 100 steps even if
  // 4.5:1 is never reached.
  for (int step = 0; step < 100 && ContrastRatio(c, background) < 4.5; ++step) {
    float h = 0, s = 0, l = 0, a = 0;
    c.getHslF(&h, &s, &l, &a);
    c = QColor::fromHslF(h, s, std::min(1.0f, l + 0.02f), a);
  }
  return c;
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  // White against black gives 1.05 / 0.05 = 21; two equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDark(const QColor& c) { return Luminance(c) < 0.18; }

ListingColours ListingColours::For(const QPalette& palette) {
  ListingColours c;
  c.background = palette.color(QPalette::Base);
  const bool dark = IsDark(c.background);
  c.text = dark ? palette.color(QPalette::Text) : ToQColor(kTextColour);
  // On a dark background, highlighted reference text is drawn in the background colour over its
  // reference colour.
  c.highlightText = dark ? c.background : ToQColor(kHighlightTextColour);
  for (int kind = 0; kind < 5; ++kind)
    c.references[kind] = Readable(ToQColor(ReferenceColour(kind)), c.background);
  c.comment = Readable(ToQColor(kCommentColour), c.background);
  c.selection = palette.color(QPalette::Active, QPalette::Highlight);
  c.selectionText = palette.color(QPalette::Active, QPalette::HighlightedText);
  return c;
}

QColor ListingColours::Of(Rgb colour) const {
  if (colour == kTextColour) return text;
  if (colour == kCommentColour) return comment;
  for (int kind = 0; kind < 5; ++kind)
    if (colour == ReferenceColour(kind)) return references[kind];
  // A colour that matches none of the listing's own is shown as it is.
  return ToQColor(colour);
}

int DrawListingText(QPainter& p, const ListingFont& font, std::string_view text, int x, int y,
                    QColor colour, const QColor* background) {
  // x is divided by charWidth so that tabs expand from x = 0. With x = 18 and charWidth 9 the text
  // starts at column 2, and if it ends at column 8 the width is 54.
  const int col = x / font.charWidth;
  QString s;
  s.reserve(qsizetype(text.size()) + 16);
  const int end = platform::AppendExpanded(s, text, col);
  const int width = (end - col) * font.charWidth;
  if (background) p.fillRect(x, y, width, font.lineHeight, *background);
  p.setPen(colour);
  // y is the top of the line; adding ascent puts the text on its baseline.
  p.drawText(QPoint(x, y + font.ascent), s);
  return width;
}

}  // namespace x86dasm
