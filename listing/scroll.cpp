/*
 * Keeps the listing's top offset and its vertical scroll bar in step. VScroll handles
 * assembler-view actions with byte arithmetic, finding line up and down by decoding instructions,
 * and passes hex-view actions to ScrollRows over 16-byte rows. A first track action sets tracking
 * and puts the bar on the drag scale; the end action clears it, reads the thumb and restores the
 * normal range, so while tracking is set the bar's position is a thumb, not an offset.
 */
#include "listing/scroll.h"

#include <algorithm>

#include "decoder/decoder.h"
#include "listing/lines.h"

namespace x86dasm {

namespace {

int32_t LastByte(const ScrollView& v) { return std::max(v.fileSize - 1, 0); }

int32_t ClampToFile(const ScrollView& v, int64_t offset) {
  return int32_t(std::clamp<int64_t>(offset, 0, LastByte(v)));
}

int32_t ClampThumb(double thumb) {
  return int32_t(std::clamp(thumb, 0.0, double(kDragScale)));
}

// Starts a drag: the bar switches to the drag scale and its thumb to the top offset's place.
void BeginDrag(ScrollView& v, ScrollBarPort& bar) {
  v.tracking = true;
  bar.SetScrollRange(0, kDragScale, false);
  bar.SetScrollPos(ThumbFromTop(v), true);
}

// Ends a drag at thumb position pos: the top offset follows the thumb, the bar gets its range back.
void EndDrag(ScrollView& v, ScrollBarPort& bar, int32_t pos) {
  v.tracking = false;
  const ScrollRange r = ListingScrollRange(v, false);
  bar.SetScrollRange(r.min, r.max, false);
  v.top = TopFromThumb(v, pos);
}

void VScrollAssembler(ScrollView& v, ScrollBarPort& bar, ScrollAction code, uint16_t thumb,
                      ImageView image) {
  // Outside a drag the bar's position equals the top offset in this view, so moves start from it.
  int64_t pos = bar.ScrollPos();
  switch (code) {
    case kScrollLineUp: pos = StepBack(v, image); break;
    case kScrollLineDown: pos = StepForward(v, image); break;
    // A page moves as many bytes as the page has lines, e.g. 40 lines move 40 bytes.
    case kScrollPageUp: pos -= v.LinesPerPage(); break;
    case kScrollPageDown: pos += v.LinesPerPage(); break;
    case kScrollThumbTrack:
      // The first track action only switches the bar to the drag scale; later ones move the top
      // offset with the thumb.
      if (!v.tracking) {
        BeginDrag(v, bar);
      } else {
        v.top = TopFromThumb(v, thumb);
        bar.SetScrollPos(thumb, true);
      }
      break;
    case kScrollTop: pos = 0; break;
    case kScrollBottom: pos = int64_t(v.fileSize) - 1; break;
    case kScrollEnd:
      if (v.tracking) {
        // pos still holds the thumb on the drag scale; after the drag it becomes the new top, so
        // the clamp and bar update below use it.
        EndDrag(v, bar, int32_t(pos));
        pos = v.top;
      }
      break;
    default: break;
  }
  // Upper bound first, so that an empty file ends at 0.
  pos = std::min<int64_t>(pos, int64_t(v.fileSize) - 1);
  pos = std::max<int64_t>(pos, 0);
  if (!v.tracking) {
    bar.SetScrollPos(int32_t(pos), true);
    v.top = int32_t(pos);
  }
}

void VScrollHex(ScrollView& v, ScrollBarPort& bar, ScrollAction action, uint16_t thumb) {
  RowScroll rows;
  rows.rowBytes = 16;
  // A page is one row less than the lines shown; the Bottom offset is the size less (lines - 5)
  // rows, rounded down to 16, e.g. size 1000 with 20 lines gives 752.
  rows.pageBytes = int64_t(v.LinesPerPage() - 1) * 16;
  rows.range = HexScrollRange(v);
  rows.barRange = ListingScrollRange(v, false);
  rows.bottom = (int64_t(v.fileSize) - int64_t(v.LinesPerPage() - 5) * 16) & ~int64_t(15);
  rows.last = int64_t(v.fileSize) - 33;
  v.top = ScrollRows(rows, v.top, v.tracking, bar, action, thumb);
}

}  // namespace

int32_t ScrollRows(const RowScroll& rows, int32_t top, bool& tracking, ScrollBarPort& bar,
                   ScrollAction action, uint16_t thumb) {
  // The top offset of a thumb position on the drag scale: whole rows.
  auto fromThumb = [&rows](int32_t t) -> int64_t {
    if (rows.range <= 0) return 0;
    // Rows are truncated before scaling to bytes, e.g. range 100 and thumb 25000 give row 50,
    // offset 800 with 16-byte rows.
    return int64_t(double(rows.range) * t / kDragScale) * rows.rowBytes;
  };
  int64_t o = top;
  switch (action) {
    case kScrollLineUp: o -= rows.rowBytes; break;
    case kScrollLineDown: o += rows.rowBytes; break;
    case kScrollPageUp: o -= rows.pageBytes; break;
    case kScrollPageDown: o += rows.pageBytes; break;
    case kScrollThumbTrack:
      if (!tracking) {
        tracking = true;
        bar.SetScrollRange(0, kDragScale, false);
        // The thumb starts at the current row's share of the range, e.g. top 800, 16-byte rows and
        // range 100 give 25000.
        const double t = rows.range > 0 ? double(o / rows.rowBytes) / rows.range * kDragScale : 0;
        bar.SetScrollPos(ClampThumb(t), true);
      } else {
        o = fromThumb(thumb);
        bar.SetScrollPos(thumb, true);
      }
      break;
    case kScrollTop: o = 0; break;
    case kScrollBottom: o = rows.bottom; break;
    case kScrollEnd:
      if (tracking) {
        tracking = false;
        // Read before the range is restored, while the position is still on the drag scale.
        const int32_t pos = bar.ScrollPos();
        bar.SetScrollRange(rows.barRange.min, rows.barRange.max, false);
        o = fromThumb(pos);
      }
      break;
    default: break;
  }
  o = std::min(o, rows.last);
  o = std::max<int64_t>(o, 0);
  if (!tracking) bar.SetScrollPos(int32_t(o / rows.rowBytes), true);
  return int32_t(o);
}

int32_t HexScrollRange(const ScrollView& v) { return (v.fileSize >> 4) - v.LinesPerPage() + 2; }

ScrollRange ListingScrollRange(const ScrollView& v, bool clampNegative) {
  if (v.fileSize < 2) return {0, 0};
  if (!v.hexMode) return {0, v.fileSize - 1};
  const int32_t r = HexScrollRange(v);
  return {0, clampNegative && r < 0 ? 0 : r};
}

int32_t ListingScrollPos(const ScrollView& v) { return v.hexMode ? v.top >> 4 : v.top; }

int32_t ThumbFromTop(const ScrollView& v) {
  if (!v.hexMode) {
    if (v.fileSize < 2) return 0;
    return ClampThumb(double(v.top) / double(v.fileSize - 1) * kDragScale);
  }
  const int32_t r = HexScrollRange(v);
  if (r <= 0) return 0;
  return ClampThumb(double(v.top >> 4) / double(r) * kDragScale);
}

int32_t TopFromThumb(const ScrollView& v, int32_t thumb) {
  if (!v.hexMode) {
    if (v.fileSize < 2) return 0;
    return ClampToFile(v, int64_t(double(v.fileSize - 1) * thumb / kDragScale));
  }
  const int32_t r = HexScrollRange(v);
  if (r <= 0) return 0;
  // Rows from the thumb, truncated, times 16, e.g. range 228 and thumb 25000 give row 114, offset
  // 1824.
  return ClampToFile(v, int64_t(double(r) * thumb / kDragScale) * 16);
}

int32_t StepBack(const ViewState& v, ImageView image) {
  // No image, a top at 0 or a top beyond the image leaves the top unchanged.
  if (!image.data || v.top <= 0 || uint32_t(v.top) > image.size) return v.top;
  const DecodeOptions options{v.mode, DecodedSet(v.mode, v.isa), {}};
  if (options.isa == InstructionSet::Full) {
    return SynchronizedStepBack(std::max(v.top - kFullStepBackBytes, 0), v.top, [&](int32_t offset) {
      const uint8_t* p = image.data + offset;
      DecodeInstruction(p, 0, image.data, nullptr, image.size, options);
      return int32_t(p - (image.data + offset));
    });
  }
  // Decodes forward from up to 20 bytes back; last ends as the start of the instruction that
  // reaches or crosses the top, e.g. top 10 decodes from 0.
  const uint8_t* p = image.data + std::max(v.top - kClassicStepBackBytes, 0);
  const uint8_t* const end = image.data + v.top;
  const uint8_t* last = p;
  while (p < end) {
    last = p;
    DecodeInstruction(p, 0, image.data, nullptr, image.size, options);
  }
  return int32_t(last - image.data);
}

int32_t StepForward(const ViewState& v, ImageView image) {
  if (!image.data || v.top < 0 || uint32_t(v.top) > image.size) return v.top;
  const uint8_t* p = image.data + v.top;
  DecodeInstruction(p, 0, image.data, nullptr, image.size,
                    DecodeOptions{v.mode, DecodedSet(v.mode, v.isa), {}});
  return v.top + int32_t(p - (image.data + v.top));
}

bool GotoOffset(ScrollView& v, ScrollBarPort& bar, int32_t offset) {
  if (offset < 0 || offset > v.fileSize - 1) return false;
  v.top = offset;
  // The bar's position depends on the drag state: a drag-scale thumb while tracking, else the row
  // or byte position.
  bar.SetScrollPos(v.tracking ? ThumbFromTop(v) : ListingScrollPos(v), true);
  bar.Repaint();
  return true;
}

void ResizeListing(ScrollView& v, ScrollBarPort& bar, int32_t clientHeight) {
  // Rounded down to whole lines, e.g. 250 pixels at 16 per line give 240; a non-positive line
  // height gives 0.
  v.clientHeight = v.lineHeight > 0 ? std::max(clientHeight, 0) / v.lineHeight * v.lineHeight : 0;
  const ScrollRange r = ListingScrollRange(v, true);
  bar.SetScrollRange(r.min, r.max, true);
  bar.Repaint();
}

void VScroll(ScrollView& v, ScrollBarPort& bar, ScrollAction code, uint16_t thumb,
             ImageView image) {
  if (v.hexMode) {
    VScrollHex(v, bar, code, thumb);
  } else {
    VScrollAssembler(v, bar, code, thumb, image);
  }
  bar.Repaint();
}

int ScrollActionForKey(ListingKey key) {
  switch (key) {
    case ListingKey::PageUp: return kScrollPageUp;
    case ListingKey::PageDown: return kScrollPageDown;
    case ListingKey::End: return kScrollBottom;
    case ListingKey::Home: return kScrollTop;
    case ListingKey::Up: return kScrollLineUp;
    case ListingKey::Down: return kScrollLineDown;
    default: return -1;
  }
}

void StepByte(ScrollView& v, ScrollBarPort& bar, int direction) {
  // The top stays within [0, size - 1]; in the hex view it may leave a multiple of 16 while the
  // bar shows top >> 4.
  if (direction < 0 && v.top > 0) --v.top;
  if (direction > 0 && v.top < v.fileSize - 1) ++v.top;
  bar.SetScrollPos(ListingScrollPos(v), true);
  bar.Repaint();
}

void WheelScroll(ScrollView& v, ScrollBarPort& bar, int16_t& accumulator, const WheelTurn& turn,
                 ImageView image) {
  AddWheelDelta(accumulator, turn);
  // The right button moves one byte per notch without decoding; a negative delta moves toward the
  // file's end.
  if (turn.rightButton) {
    const bool moved = WheelSteps(
        accumulator, kWheelNotch, [&] { if (v.top < v.fileSize - 1) ++v.top; },
        [&] { if (v.top > 0) --v.top; });
    if (moved) {
      bar.SetScrollPos(ListingScrollPos(v), true);
      bar.Repaint();
    }
    return;
  }
  // Left button: one line per 120; otherwise one line per 30, e.g. a delta of -120 gives four
  // line-down calls.
  const int step = turn.leftButton ? kWheelNotch : 30;
  WheelSteps(
      accumulator, step, [&] { VScroll(v, bar, kScrollLineDown, 0, image); },
      [&] { VScroll(v, bar, kScrollLineUp, 0, image); });
}

}  // namespace x86dasm
