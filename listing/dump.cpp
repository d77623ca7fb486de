/*
 * Builds the dump window's lines and moves its offset for scroll-bar actions and wheel turns.
 * DumpVScroll derives row, page and limit values from the file size and hands them to ScrollRows.
 * DumpWheel accumulates wheel deltas and turns each step into either a one-byte move or a line
 * action through DumpVScroll.
 */
#include "listing/dump.h"

#include <algorithm>
#include <cmath>

#include "listing/lines.h"

namespace x86dasm {

namespace {

// A 100-byte file gives 12 - 2 = 10. An 8-byte file gives -1, which DumpScrollRange raises to 0.
int32_t DumpRange(int32_t size) { return (size >> 3) - 2; }

}  // namespace

bool BuildDumpLine(ImageView image, int32_t offset, DumpLine& l) {
  l.len = 0;
  if (offset < 0 || uint32_t(offset) >= image.size) return false;
  l.len = FormatHexRow(image, uint32_t(offset), HexRowStyle{':', kDumpLineBytes, false}, l.buf);
  // With size 20, the row at offset 16 ends at 24 >= 20 and is the last.
  l.last = uint32_t(offset) + kDumpLineBytes >= image.size;
  return true;
}

ScrollRange DumpScrollRange(int32_t size) { return {0, std::max(0, DumpRange(size))}; }

void DumpVScroll(DumpScroll& d, ScrollBarPort& bar, ScrollAction action, uint16_t thumb) {
  RowScroll rows;
  rows.rowBytes = int32_t(kDumpLineBytes);
  rows.pageBytes = 3 * rows.rowBytes;
  rows.range = DumpRange(d.size);
  rows.barRange = DumpScrollRange(d.size);
  // For size 100, bottom is 68 rounded down to a multiple of 8, which is 64, and last is 83.
  rows.bottom = (d.size - 32) & ~7;
  rows.last = int64_t(d.size) - 17;
  d.offset = ScrollRows(rows, d.offset, d.tracking, bar, action, thumb);
  bar.Repaint();
}

void DumpWheel(DumpScroll& d, ScrollBarPort& bar, int16_t& acc, const WheelTurn& turn) {
  AddWheelDelta(acc, turn);
  if (turn.rightButton) {
    const bool moved = WheelSteps(
        acc, kWheelNotch, [&] { if (d.offset < d.size - 1) ++d.offset; },
        [&] { if (d.offset > 0) --d.offset; });
    if (moved) {
      // The thumb sits at line offset / 8.
      bar.SetScrollPos(d.offset >> 3, true);
      bar.Repaint();
    }
    return;
  }
  // With no button a notch of 120 gives three line steps; with the left button it gives one.
  const int step = turn.leftButton ? kWheelNotch : 40;
  WheelSteps(
      acc, step, [&] { DumpVScroll(d, bar, kScrollLineDown, 0); },
      [&] { DumpVScroll(d, bar, kScrollLineUp, 0); });
}

}  // namespace x86dasm
