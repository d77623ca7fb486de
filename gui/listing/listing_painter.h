// Drawing the screen model of the listing: the lines with their references in their colours and
// the highlighted reference. Paints on any QPainter, so that tests and benchmarks can draw into an
// image.
#pragma once

#include <cstdint>

#include "gui/style/listing_style.h"
#include "listing/screen.h"

namespace x86dasm {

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
