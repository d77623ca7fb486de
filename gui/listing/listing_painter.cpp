#include "gui/listing/listing_painter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "platform/text.h"

namespace x86dasm {

ListingFont ListingFont::Make() {
  ListingFont f;
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
  font.setFixedPitch(true);
  font.setPixelSize(14);
  font.setWeight(QFont::Normal);
  font.setKerning(false);
  if (!QFontInfo(font).fixedPitch()) {
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
  }
  // Make the advance a whole number of pixels: references are placed by character cells.
  const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('0'));
  const qreal whole = std::max<qreal>(1, std::round(advance));
  if (advance != whole) font.setLetterSpacing(QFont::AbsoluteSpacing, whole - advance);
  const QFontMetrics fm(font);
  f.font = font;
  f.charWidth = int(whole);
  f.lineHeight = fm.height() + fm.leading();
  f.ascent = fm.ascent();
  return f;
}

QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

int DrawListingText(QPainter& p, const ListingFont& font, std::string_view text, int x, int y,
                    QColor colour, const QColor* background) {
  const int col = x / font.charWidth;
  QString s;
  s.reserve(qsizetype(text.size()) + 16);
  const int end = platform::AppendExpanded(s, text, col);
  const int width = (end - col) * font.charWidth;
  if (background) p.fillRect(x, y, width, font.lineHeight, *background);
  p.setPen(colour);
  p.drawText(QPoint(x, y + font.ascent), s);
  return width;
}

void PaintScreen(QPainter& p, const ListingFont& font, const Screen& screen, int highlighted) {
  p.setFont(font.font);
  for (const ScreenLine& line : screen.lines) {
    for (const ScreenPiece& piece : line.pieces)
      DrawListingText(p, font, line.PieceTextOf(piece), piece.x, line.y, ToQColor(piece.colour));
  }
  const ReferenceTable& refs = screen.references;
  if (highlighted < 0 || highlighted >= refs.count) return;
  const Reference& r = refs.refs[highlighted];
  const TargetText text = FormatTargetText(r, screen.mode);
  const QColor kind = ToQColor(ReferenceColour(r.kind));
  DrawListingText(p, font, text.View(), r.left, r.top, ToQColor(kHighlightTextColour), &kind);
}

}  // namespace x86dasm
