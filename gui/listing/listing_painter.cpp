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

void PaintScreen(QPainter& p, const ListingFont& font, const ScreenRequest& r,
                 ReferenceTable& refs) {
  refs.Clear();
  p.setFont(font.font);
  const QColor black = ToQColor(kTextColour);
  int y = 0;
  if (r.hexMode) {
    HexLine line;
    uint32_t offset = r.top;
    for (int n = 0; n < r.linesPerPage && BuildHexLine(r.settings.image, offset, line); ++n) {
      DrawListingText(p, font, line.View(), 0, y, black);
      y += font.lineHeight;
      if (line.last) break;
      offset += kHexLineBytes;
    }
    return;
  }
  const FixedPitchMeasure measure = font.Measure();
  ListingLine line;
  LineAnalysis analysis;
  uint32_t offset = r.top;
  for (int n = 0; n < r.linesPerPage; ++n) {
    const LineKind kind = BuildAsmLine(r.settings, offset, line);
    if (kind == LineKind::End) break;
    const bool split =
        kind != LineKind::Tail && !refs.Full() &&
        DetectReferences(line.text.View(), y, line.offset, r.references, measure, refs, analysis);
    if (split) {
      for (const Piece& piece : analysis.Pieces())
        DrawListingText(p, font, piece.text, piece.x, y, ToQColor(piece.colour));
    } else {
      DrawListingText(p, font, line.text.View(), 0, y, black);
    }
    if (kind == LineKind::Tail) break;
    y += font.lineHeight;
    offset = line.next;
  }
}

}  // namespace x86dasm
