/*
 * Checks the listing's vertical scrolling against FakeBar, a scroll bar that only records what it
 * is told, so each test reads back the range, thumb position, redraw flags and repaint count that
 * the scroll code produced. View builds a ScrollView whose client area holds a whole number of
 * lines, and BarFor puts the bar's position in step with that view, as it is between user actions.
 * The cases cover stepping by decoded instructions, VScroll actions and their clamping in
 * assembler and hex mode, a thumb drag on a separate drag scale, thumb conversions, goto, resize,
 * keys, single-byte steps and the wheel with its carried remainder.
 */
#include "listing/scroll.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "tests/listing/listing_image.h"

namespace x86dasm {
namespace {

using test::At;
using test::TestImage;

// Lines per page in most views; with kLineHeight, a 25-line view is 400 pixels high, the height
// that the resize cases round 410 down to.
constexpr int32_t kLines = 25;
constexpr int32_t kLineHeight = 16;
// 2^30, still inside int32_t, so thumb scaling is tested on files whose offsets come close to the
// type's limit.
constexpr int32_t kGiB = int32_t(1) << 30;

struct FakeBar : ScrollBarPort {
  // Stays empty until SetScrollRange is called, so EXPECT_FALSE(bar.range) proves that an action
  // left the range alone.
  std::optional<ScrollRange> range;
  bool rangeRedraw = false;
  // Counted apart from pos, so a call that writes 0 can be told apart from no call at all.
  int posCalls = 0;
  int32_t pos = 0;
  bool posRedraw = false;
  int repaints = 0;

  void SetScrollRange(int32_t min, int32_t max, bool redraw) override {
    range = ScrollRange{min, max};
    rangeRedraw = redraw;
  }
  void SetScrollPos(int32_t p, bool redraw) override {
    ++posCalls;
    pos = p;
    posRedraw = redraw;
  }
  // Returns the last written position, so code that reads the thumb back sees its own writes.
  int32_t ScrollPos() const override { return pos; }
  void Repaint() override { ++repaints; }
};

// clientHeight is lines times the line height, e.g. 25 * 16 = 400, so the view holds exactly
// `lines` whole lines. mode is not set here; the step test sets it afterwards.
ScrollView View(bool hex, int32_t size, int32_t top = 0, int32_t lines = kLines) {
  ScrollView v;
  v.top = top;
  v.fileSize = size;
  v.lineHeight = kLineHeight;
  v.clientHeight = lines * kLineHeight;
  v.hexMode = hex;
  return v;
}

// A bar outside a drag, in step with the view.
FakeBar BarFor(const ScrollView& v) {
  FakeBar bar;
  // The position the listing itself reports for v, so the bar starts in step and a later mismatch
  // comes from the action under test.
  bar.pos = ListingScrollPos(v);
  return bar;
}

// Every byte is a one-byte nop, so in assembler mode each listing line advances one byte, and a
// page of 25 lines moves 25 bytes, as in the page down case from 100 to 125.
TestImage Nops(int32_t size) { return TestImage(std::vector<uint8_t>(size_t(size), 0x90)); }

// mov eax, 0x04030201 (32-bit) or mov ax, 0x0201 / add ax, [si] (16-bit), then nops.
const std::vector<uint8_t> kMovThenNops = At(0, {0xB8, 0x01, 0x02, 0x03, 0x04}, 0x90, 40);

// back and forward are the tops expected from StepBack and StepForward; mode is the decoding width
// in bits, 16 or 32 here.
struct StepCase {
  std::string name;
  std::vector<uint8_t> bytes;
  int mode;
  int32_t top;
  int32_t back;
  int32_t forward;
};

// StepBack decodes from at most 20 bytes before top (from 0 when top is nearer) and returns the
// last instruction start below top; StepForward returns the end of the instruction at top. For 40
// bytes of 0xB8 at top 21, decoding from 1 meets starts 1, 6, 11, 16 and 21, so back is 16 and
// forward is 26. In the last case the instruction at offset 1 reads on into the padding and ends
// at 6, past the two-byte file.
TEST(ListingScroll, StepBackAndForwardDecodeAroundTheTopOffset) {
  const StepCase cases[] = {
      {"at 0 stays", kMovThenNops, 32, 0, 0, 5},
      {"at 5 decodes from 0", kMovThenNops, 32, 5, 0, 6},
      {"straddling instruction at the image start", kMovThenNops, 32, 3, 0, 6},
      {"straddling instruction 20 bytes in", At(10, {0xB8, 1, 2, 3, 4}, 0x90, 40), 32, 12, 10,
       14},
      // From 0 the instructions start at 0, 5, ..., 20; from 1 at 1, 6, ..., 21.
      {"only the 20 bytes before count", std::vector<uint8_t>(40, 0xB8), 32, 21, 16, 26},
      {"16-bit decoding", kMovThenNops, 16, 5, 3, 6},
      {"16-bit mov at 0", kMovThenNops, 16, 1, 0, 3},
      {"last byte runs into the zero padding", At(0, {0x90, 0x05}), 32, 1, 0, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestImage image(c.bytes);
    // The file size comes from the image, so any clamping matches the bytes that are decoded.
    ScrollView v = View(false, int32_t(image.size()), c.top);
    v.mode = c.mode;
    EXPECT_EQ(StepBack(v, image.View()), c.back);
    EXPECT_EQ(StepForward(v, image.View()), c.forward);
  }
}

// With an empty ImageView nothing can be decoded, so both steps return the top offset unchanged.
TEST(ListingScroll, StepsWithoutAnImageKeepTheTopOffset) {
  const ScrollView v = View(false, 100, 50);
  EXPECT_EQ(StepBack(v, ImageView{}), 50);
  EXPECT_EQ(StepForward(v, ImageView{}), 50);
}

struct VScrollCase {
  std::string name;
  bool hex;
  int32_t size;
  int32_t top;
  ScrollAction code;
  int32_t expectTop;
  // Defaults to kLines; only the hex end case with 2 lines overrides it.
  int32_t lines = kLines;
};

// In hex mode a line is 16 bytes and top is capped at size - 33, which is 4063 for 4096 bytes:
// page down from 0xEC0, line down at the cap, the end key with 2 lines and even a thumb-position
// code on top 4095 all land there. In assembler mode the cap is the last byte. Hex files of 20 or
// 0 bytes keep top at 0, line up from 8 stops at 0, and hex page up moves 24 lines of 16 bytes on
// a 25-line page.
TEST(ListingScroll, VScrollMovesAndClampsTheTopOffset) {
  const VScrollCase cases[] = {
      {"line up at 0", false, 4096, 0, kScrollLineUp, 0},
      {"line up at 5", false, 4096, 5, kScrollLineUp, 4},
      {"line down", false, 4096, 5, kScrollLineDown, 6},
      {"line down at the last byte", false, 4096, 4095, kScrollLineDown, 4095},
      {"page down moves by lines per page bytes", false, 4096, 100, kScrollPageDown, 125},
      {"page up stops at 0", false, 4096, 10, kScrollPageUp, 0},
      {"page down stops at the last byte", false, 4096, 4090, kScrollPageDown, 4095},
      {"top", false, 4096, 100, kScrollTop, 0},
      {"end puts the last byte at the top", false, 4096, 100, kScrollBottom, 4095},
      {"thumb position changes nothing", false, 4096, 100, kScrollThumbPosition, 100},
      {"empty file: line down", false, 0, 0, kScrollLineDown, 0},
      {"empty file: page down", false, 0, 0, kScrollPageDown, 0},
      {"empty file: end", false, 0, 0, kScrollBottom, 0},
      {"hex: end", true, 4096, 0, kScrollBottom, 0xEC0},
      {"hex: end with few lines", true, 4096, 0, kScrollBottom, 4096 - 33, 2},
      {"hex: page down stops at size - 33", true, 4096, 0xEC0, kScrollPageDown, 4096 - 33},
      {"hex: line down at size - 33", true, 4096, 4096 - 33, kScrollLineDown, 4096 - 33},
      {"hex: line down", true, 4096, 0x20, kScrollLineDown, 0x30},
      {"hex: line up at 8", true, 4096, 8, kScrollLineUp, 0},
      {"hex: page up", true, 4096, 0x200, kScrollPageUp, 0x200 - 24 * 16},
      {"hex: top", true, 4096, 0x200, kScrollTop, 0},
      {"hex: unaligned top clamped by any code", true, 4096, 4095, kScrollThumbPosition,
       4096 - 33},
      {"hex: small file", true, 20, 0, kScrollPageDown, 0},
      {"hex: empty file", true, 0, 0, kScrollBottom, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestImage image = Nops(c.size);
    ScrollView v = View(c.hex, c.size, c.top, c.lines);
    FakeBar bar = BarFor(v);
    // Thumb 0 is passed with every code; kScrollThumbPosition still keeps an assembler top of 100,
    // so it only reapplies the clamp.
    VScroll(v, bar, c.code, 0, image.View());
    EXPECT_EQ(v.top, c.expectTop);
    // The bar shows the top byte in assembler mode and the top line in hex mode, e.g. top 0x30
    // gives position 3.
    EXPECT_EQ(bar.pos, c.hex ? c.expectTop >> 4 : c.expectTop);
    // The position is written with redraw, the range is not touched, and each case repaints
    // exactly once, even when top cannot move, as for line up at 0.
    EXPECT_TRUE(bar.posRedraw);
    EXPECT_FALSE(bar.range);
    EXPECT_EQ(bar.repaints, 1);
  }
}

// endRange is the bar range put back when the drag ends.
struct DragCase {
  std::string name;
  bool hex;
  int32_t size;
  int32_t top;
  int32_t startThumb;  // where the first thumb-track message puts the thumb
  uint16_t thumb;      // the dragged thumb position
  int32_t expectTop;
  ScrollRange endRange;
};

TEST(ListingScroll, ThumbDragRunsOnTheDragScale) {
  const DragCase cases[] = {
      {"assembler", false, 1000000, 500000, 25000, 25000, 499999, {0, 999999}},
      {"assembler, thumb beyond the scale", false, 1000000, 0, 0, 65535, 999999, {0, 999999}},
      {"assembler, 1 GiB at the end", false, kGiB, kGiB - 1, 50000, 50000, kGiB - 1,
       {0, kGiB - 1}},
      {"assembler, empty file", false, 0, 0, 0, 30000, 0, {0, 0}},
      {"hex", true, 4096, 0x800, 27467, 25000, 116 * 16, {0, 233}},
      {"hex, R of 0", true, 23 * 16, 0x20, 0, 40000, 0, {0, 0}},
      {"hex, R below 0", true, 100, 0x20, 0, 40000, 0, {0, -17}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollView v = View(c.hex, c.size, c.top);
    FakeBar bar = BarFor(v);
    // The clamp the drag start applies: last byte in assembler mode, size - 33 in hex mode, never
    // below 0, so an empty file keeps top 0.
    const int32_t startTop = std::min(c.top, std::max(c.hex ? c.size - 33 : c.size - 1, 0));

    VScroll(v, bar, kScrollThumbTrack, 0, ImageView{});
    EXPECT_TRUE(v.tracking);
    EXPECT_EQ(bar.range, (ScrollRange{0, kDragScale}));
    EXPECT_FALSE(bar.rangeRedraw);
    EXPECT_EQ(bar.pos, c.startThumb);
    EXPECT_EQ(v.top, startTop);

    // On the second message top follows the thumb, and the bar shows the thumb as given, even
    // 65535 past the scale, which maps to the last byte.
    VScroll(v, bar, kScrollThumbTrack, c.thumb, ImageView{});
    EXPECT_EQ(v.top, c.expectTop);
    EXPECT_EQ(bar.pos, c.thumb);

    // The drag ends where the thumb was left.
    VScroll(v, bar, kScrollEnd, 0, ImageView{});
    // Ending the drag clears tracking, puts back the file's range without redraw, even the {0,
    // -17} of a 100-byte hex file, and moves the position back onto the file scale; one repaint
    // per message makes three.
    EXPECT_FALSE(v.tracking);
    EXPECT_EQ(bar.range, c.endRange);
    EXPECT_FALSE(bar.rangeRedraw);
    EXPECT_EQ(v.top, c.expectTop);
    EXPECT_EQ(bar.pos, ListingScrollPos(v));
    EXPECT_EQ(bar.repaints, 3);
  }
}

// kScrollEnd outside a drag changes neither top nor the range, in either mode.
TEST(ListingScroll, EndScrollWithoutADragKeepsTheRange) {
  for (bool hex : {false, true}) {
    ScrollView v = View(hex, 4096, 0x100);
    FakeBar bar = BarFor(v);
    VScroll(v, bar, kScrollEnd, 0, ImageView{});
    EXPECT_EQ(v.top, 0x100);
    EXPECT_FALSE(bar.range);
  }
}

struct ConversionCase {
  std::string name;
  bool hex;
  int32_t size;
  int32_t lines;
  int32_t top;
  int32_t thumbFromTop;
  int32_t thumb;
  int32_t topFromThumb;
};

TEST(ListingScroll, ThumbConversionsStayInsideTheScaleAndTheFile) {
  const ConversionCase cases[] = {
      {"assembler", false, 1000000, kLines, 999999, 50000, 25000, 499999},
      {"assembler 1 GiB", false, kGiB, kLines, kGiB - 1, 50000, 50000, kGiB - 1},
      {"assembler 1 GiB beyond the scale", false, kGiB, kLines, kGiB / 2, 25000, 65535, kGiB - 1},
      {"assembler one byte", false, 1, kLines, 0, 0, 50000, 0},
      {"assembler empty", false, 0, kLines, 0, 0, 50000, 0},
      {"hex", true, 4096, kLines, 0x800, 27467, 50000, 233 * 16},
      {"hex last page", true, 4096, kLines, 4095, 50000, 0, 0},
      {"hex R of 0", true, 23 * 16, kLines, 0x100, 0, 50000, 0},
      {"hex R below 0", true, 100, kLines, 0x40, 0, 50000, 0},
      {"hex no lines", true, 4096, 0, 0x800, 24806, 50000, 4095},
      {"hex 1 GiB beyond the scale", true, kGiB, kLines, 0, 0, 65535, kGiB - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScrollView v = View(c.hex, c.size, c.top, c.lines);
    EXPECT_EQ(ThumbFromTop(v), c.thumbFromTop);
    EXPECT_EQ(TopFromThumb(v, c.thumb), c.topFromThumb);
  }
}

struct GotoCase {
  std::string name;
  bool hex;
  bool tracking;
  int32_t size;
  int32_t offset;
  bool ok;
  int32_t expectPos;
};

// GotoOffset accepts only offsets 0..size-1; a rejected one returns false and leaves top at 16,
// with no position write and no repaint. An accepted offset is kept as given, unaligned even in
// hex (0x123 shows row 0x12), and during a drag the position goes on the drag scale: 500000 of
// 1000000 gives 25000, and hex 0x800 gives 27467.
TEST(ListingScroll, GotoOffsetMovesInsideTheFileOnly) {
  const GotoCase cases[] = {
      {"negative", false, false, 4096, -1, false, 0},
      {"file size", false, false, 4096, 4096, false, 0},
      {"empty file", false, false, 0, 0, false, 0},
      {"last byte", false, false, 4096, 4095, true, 4095},
      {"hex keeps the offset unaligned", true, false, 4096, 0x123, true, 0x12},
      {"during a drag", false, true, 1000000, 500000, true, 25000},
      {"hex during a drag", true, true, 4096, 0x800, true, 27467},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollView v = View(c.hex, c.size, 16);
    v.tracking = c.tracking;
    // A fresh bar sits at position 0, which is what a rejected goto must leave.
    FakeBar bar;
    EXPECT_EQ(GotoOffset(v, bar, c.offset), c.ok);
    EXPECT_EQ(v.top, c.ok ? c.offset : 16);
    EXPECT_EQ(bar.posCalls, c.ok ? 1 : 0);
    EXPECT_EQ(bar.pos, c.expectPos);
    EXPECT_EQ(bar.repaints, c.ok ? 1 : 0);
    EXPECT_FALSE(bar.range);
  }
}

// The height is cut to whole 16-pixel lines: 410 gives 400, and 15 and -20 give 0. The range is
// then set with redraw: 0..size-1 in assembler mode, and in hex mode the rows that can be on top,
// 233 for 4096 bytes on 25 lines, 258 with no lines, and 0 rather than a negative bound for 100
// bytes; the position is not written.
TEST(ListingScroll, ResizeKeepsWholeLinesAndSetsTheRange) {
  struct Case {
    bool hex;
    int32_t size;
    int32_t height;
    int32_t expectHeight;
    ScrollRange range;
  };
  const Case cases[] = {
      {false, 4096, 410, 400, {0, 4095}},
      {true, 4096, 410, 400, {0, 233}},
      {true, 100, 400, 400, {0, 0}},
      {false, 1, 400, 400, {0, 0}},
      {true, 4096, 15, 0, {0, 258}},
      {false, 4096, -20, 0, {0, 4095}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hex << " " << c.size << " " << c.height);
    ScrollView v = View(c.hex, c.size, 0x100);
    FakeBar bar;
    ResizeListing(v, bar, c.height);
    EXPECT_EQ(v.clientHeight, c.expectHeight);
    EXPECT_EQ(bar.range, c.range);
    EXPECT_TRUE(bar.rangeRedraw);
    EXPECT_EQ(bar.posCalls, 0);
    EXPECT_EQ(bar.repaints, 1);
  }
}

// Tab and the horizontal keys map to -1, no action; Home maps to kScrollTop.
TEST(ListingScroll, OnlyTheVerticalKeysScroll) {
  for (ListingKey key : {ListingKey::Tab, ListingKey::Left, ListingKey::Right})
    EXPECT_EQ(ScrollActionForKey(key), -1) << int(key);
  EXPECT_EQ(ScrollActionForKey(ListingKey::Home), kScrollTop);
}

// StepByte moves top by one byte in either mode, with no alignment to hex lines, and stops at 0
// and at the last byte; it writes the position once even when top cannot move, as at 4095 or in an
// empty file.
TEST(ListingScroll, StepByteMovesOneByteInsideTheFile) {
  struct Case {
    bool hex;
    int32_t size;
    int32_t top;
    int direction;
    int32_t expectTop;
  };
  const Case cases[] = {
      {false, 4096, 4095, +1, 4095}, {false, 4096, 0, -1, 0},      {false, 4096, 7, +1, 8},
      {true, 4096, 0x1F, +1, 0x20},  {true, 4096, 0x20, -1, 0x1F}, {false, 0, 0, +1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hex << " " << c.top << " " << c.direction);
    ScrollView v = View(c.hex, c.size, c.top);
    FakeBar bar;
    StepByte(v, bar, c.direction);
    EXPECT_EQ(v.top, c.expectTop);
    EXPECT_EQ(bar.posCalls, 1);
    EXPECT_EQ(bar.pos, c.hex ? c.expectTop >> 4 : c.expectTop);
    EXPECT_EQ(bar.repaints, 1);
  }
}

// deltas are applied in turn with one accumulator; flags supplies the left and right button bits
// of WheelTurn.
struct WheelCase {
  std::string name;
  bool hex;
  int32_t top;
  int16_t accumulator;
  uint32_t flags;
  std::vector<int16_t> deltas;
  int32_t expectTop;
  int16_t expectAccumulator;
  int expectRepaints;
};

// Without buttons, each 30 units of delta is one line, with negative deltas scrolling down and one
// repaint per line: -100 moves 3 lines and keeps -10. The left button scrolls one line per 120, so
// -60 then -60 more makes one line. The right button steps one byte per 120 with a single repaint,
// even at the file's ends. The accumulator is an int16_t: 32760 + 120 wraps to -32656, which is
// 272 notches down with -16 left over.
TEST(ListingScroll, WheelScrollsLinesOrBytes) {
  constexpr uint32_t kLeft = 1;
  constexpr uint32_t kRight = 2;
  const WheelCase cases[] = {
      {"-60 scrolls two lines down", false, 0, 0, 0, {-60}, 2, 0, 2},
      {"-60 twice", false, 0, 0, 0, {-60, -60}, 4, 0, 4},
      {"one notch up", false, 10, 0, 0, {120}, 6, 0, 4},
      {"remainder stays", false, 10, 0, 0, {-100}, 13, -10, 3},
      {"-60 with the left button", false, 10, 0, kLeft, {-60}, 10, -60, 0},
      {"left button, one notch", false, 10, -60, kLeft, {-60}, 11, 0, 1},
      {"right button, byte steps down", false, 10, 0, kRight, {-240}, 12, 0, 1},
      {"right button, byte steps up", false, 10, 0, kRight, {120}, 9, 0, 1},
      {"right button at the last byte", false, 4095, 0, kRight, {-120}, 4095, 0, 1},
      {"right button at 0", false, 0, 0, kRight, {120}, 0, 0, 1},
      {"right button below a notch", false, 10, 0, kRight, {-119}, 10, -119, 0},
      {"right button, wrap-around", false, 0, 32760, kRight, {120}, 272, -16, 1},
      {"hex lines of 16 bytes", true, 0x100, 0, 0, {-120}, 0x140, 0, 4},
  };
  // One 4096-byte nop image serves all cases, so an assembler line is one byte and a hex line is
  // 16 bytes.
  const TestImage image = Nops(4096);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollView v = View(c.hex, 4096, c.top);
    FakeBar bar = BarFor(v);
    // The accumulator lives with the caller, so the remainder left by one delta counts toward the
    // next.
    int16_t accumulator = c.accumulator;
    for (int16_t delta : c.deltas) {
      WheelScroll(v, bar, accumulator, WheelTurn{delta, bool(c.flags & kLeft), bool(c.flags & kRight)},
                  image.View());
    }
    EXPECT_EQ(v.top, c.expectTop);
    EXPECT_EQ(accumulator, c.expectAccumulator);
    EXPECT_EQ(bar.repaints, c.expectRepaints);
    // After the turns the bar must be back in step with the view.
    EXPECT_EQ(bar.pos, ListingScrollPos(v));
  }
}

}  // namespace
}  // namespace x86dasm
