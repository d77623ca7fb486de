#include "listing/dump.h"

#include <algorithm>
#include <cmath>

#include "decoder/hex.h"

namespace x86dasm {

namespace {

void PutHex(DumpLine& l, uint8_t b) {
  PutHex2(l.buf + l.len, b);
  l.len += 2;
}

void PutSpaces(DumpLine& l, int n) {
  while (n-- > 0) l.buf[l.len++] = ' ';
}

int32_t DumpRange(int32_t size) { return (size >> 3) - 2; }

}  // namespace

bool BuildDumpLine(ImageView image, int32_t offset, DumpLine& l) {
  l.len = 0;
  if (offset < 0 || uint32_t(offset) >= image.size) return false;
  const uint32_t o = uint32_t(offset);
  l.buf[l.len++] = ':';
  PutHex8(l.buf + l.len, o);
  l.len += 8;
  l.buf[l.len++] = ' ';
  const uint32_t avail = std::min<uint32_t>(kDumpLineBytes, image.size - o);
  for (uint32_t i = 0; i < 4; ++i) {
    if (i >= avail) continue;
    if (i % 2 == 0) l.buf[l.len++] = ' ';
    PutHex(l, image.U8(o + i));
  }
  l.buf[l.len++] = avail > 4 ? '-' : ' ';
  for (uint32_t i = 4; i < 8; ++i) {
    if (i >= avail) continue;
    PutHex(l, image.U8(o + i));
    if (i % 2 == 1) l.buf[l.len++] = ' ';
  }
  for (uint32_t i = avail; i < 8; ++i) PutSpaces(l, i < 4 ? (i % 2 == 0 ? 3 : 2) : (i % 2 == 0 ? 2 : 3));
  l.buf[l.len++] = ' ';
  for (uint32_t i = 0; i < avail; ++i) {
    const uint8_t b = image.U8(o + i);
    l.buf[l.len++] = (b < 0x20 || (b >= 0x7F && b <= 0x9F)) ? '.' : char(b);
  }
  l.last = o + kDumpLineBytes >= image.size;
  return true;
}

ScrollRange DumpScrollRange(int32_t size) { return {0, std::max(0, DumpRange(size))}; }

void DumpVScroll(DumpScroll& d, ScrollBarPort& bar, ScrollAction code, uint16_t thumb) {
  const int32_t range = DumpRange(d.size);
  switch (code) {
    case kScrollLineUp: d.offset -= 8; break;
    case kScrollLineDown: d.offset += 8; break;
    case kScrollPageUp: d.offset -= 24; break;
    case kScrollPageDown: d.offset += 24; break;
    case kScrollTop: d.offset = 0; break;
    case kScrollBottom: d.offset = (d.size - 32) & ~7; break;
    case kScrollThumbTrack:
      if (!d.tracking) {
        d.tracking = true;
        bar.SetScrollRange(0, kDragScale, false);
        // A range of 0 or less has no scale: the thumb stays at the top.
        const double t = range > 0 ? double(d.offset >> 3) / range * kDragScale : 0;
        bar.SetScrollPos(int32_t(std::clamp(t, 0.0, double(kDragScale))), true);
      } else {
        d.offset = int32_t(std::trunc(double(std::max(range, 0)) * thumb / kDragScale)) * 8;
        bar.SetScrollPos(thumb, true);
      }
      break;
    case kScrollEnd:
      if (d.tracking) {
        d.tracking = false;
        d.offset = int32_t(std::trunc(double(bar.ScrollPos()) * std::max(range, 0) / kDragScale)) * 8;
        const ScrollRange r = DumpScrollRange(d.size);
        bar.SetScrollRange(r.min, r.max, false);
      }
      break;
    default: break;
  }
  if (d.offset > d.size - 17) d.offset = d.size - 17;
  if (d.offset < 0) d.offset = 0;
  if (!d.tracking) bar.SetScrollPos(d.offset >> 3, true);
  bar.Repaint();
}

void DumpWheel(DumpScroll& d, ScrollBarPort& bar, int16_t& acc, const WheelTurn& turn) {
  AddWheelDelta(acc, turn);
  if (turn.rightButton) {
    const bool moved = WheelSteps(
        acc, kWheelNotch, [&] { if (d.offset < d.size - 1) ++d.offset; },
        [&] { if (d.offset > 0) --d.offset; });
    if (moved) {
      bar.SetScrollPos(d.offset >> 3, true);
      bar.Repaint();
    }
    return;
  }
  const int step = turn.leftButton ? kWheelNotch : 40;
  WheelSteps(
      acc, step, [&] { DumpVScroll(d, bar, kScrollLineDown, 0); },
      [&] { DumpVScroll(d, bar, kScrollLineUp, 0); });
}

}  // namespace x86dasm
