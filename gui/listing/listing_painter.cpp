/*
 * Draws a built screen: each line's pieces in their colours, selected lines filled across the
 * device's width with their coloured pieces underlined, and then the highlighted reference's
 * target text drawn over everything else.
 */
#include "gui/listing/listing_painter.h"

#include <QPainter>

namespace x86dasm {

void PaintScreen(QPainter& p, const ListingFont& font, const ListingColours& colours,
                 const Screen& screen, int highlighted, LineRange selected) {
  p.setFont(font.font);
  for (const ScreenLine& line : screen.lines) {
    // A line counts as selected by its first byte only.
    const bool isSelected = selected.Holds(line.offset);
    if (isSelected) p.fillRect(0, line.y, p.device()->width(), font.lineHeight, colours.selection);
    for (const ScreenPiece& piece : line.pieces) {
      const std::string_view text = line.PieceTextOf(piece);
      if (!isSelected) {
        DrawListingText(p, font, text, piece.x, line.y, colours.Of(piece.colour));
        continue;
      }
      const int width =
          DrawListingText(p, font, text, piece.x, line.y, colours.selectionText);
      // The underline is 2 pixels high at the line's bottom edge, as wide as the text
      // DrawListingText reports drawing.
      if (piece.colour != kTextColour)
        p.fillRect(piece.x, line.y + font.lineHeight - 2, width, 2, colours.Of(piece.colour));
    }
  }
  const ReferenceTable& refs = screen.references;
  // An index outside the table, such as -1, draws no highlight.
  if (highlighted < 0 || highlighted >= refs.count) return;
  const Reference& r = refs.refs[highlighted];
  const TargetText text = FormatTargetText(r, screen.mode);
  const QColor kind = colours.Of(ReferenceColour(r.kind));
  // The reference's kind colour is passed as the background of the highlight text.
  DrawListingText(p, font, text.View(), r.left, r.top, colours.highlightText, &kind);
}

}  // namespace x86dasm
