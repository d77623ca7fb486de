// The dump window's lines and scrolling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/dump.h"
#include "tests/listing/listing_image.h"

namespace x86dasm::test {
namespace {

// Each case builds the line at one offset and compares its text with the expected text and its
// last flag. The 0x1240-byte image gives a full line of eight bytes at 0x1234, and only three
// bytes at 0x123D, the last line.
TEST(DumpLine, Formats) {
  std::vector<uint8_t> bytes(0x1240, 0);
  for (int i = 0; i < 8; ++i) bytes[0x1234 + i] = uint8_t(i + 1);
  const TestImage image(bytes);
  const TestImage ab(std::vector<uint8_t>{'A', 'B'});
  const TestImage abc(std::vector<uint8_t>{0x7F, 0x80, 0x9F, 0xA0, 0xE9, 'x'});
  struct Case {
    const TestImage* image;
    int32_t offset;
    std::string text;
    bool last;
  };
  // As these cases show, 7F through 9F print as '.', while A0, E9 and 'x' print as they are.
  const Case cases[] = {
      {&image, 0x1234, ":00001234  0102 0304-0506 0708  ........", false},
      // Three bytes before the end: no "-", filler keeps the width.
      {&image, 0x123D, ":0000123D  0000 00" + std::string(14, ' ') + "...", true},
      {&ab, 0, ":00000000  4142" + std::string(17, ' ') + "AB", true},
      {&abc, 0, ":00000000  7F80 9FA0-E978" + std::string(7, ' ') + "...\xA0\xE9x", true},
  };
  for (const Case& c : cases) {
    DumpLine line;
    ASSERT_TRUE(BuildDumpLine(c.image->View(), c.offset, line));
    EXPECT_EQ(line.View(), c.text);
    EXPECT_EQ(line.last, c.last);
  }
  DumpLine line;
  // An offset equal to the size, or a negative one, builds no line and returns false.
  EXPECT_FALSE(BuildDumpLine(ab.View(), 2, line));
  EXPECT_FALSE(BuildDumpLine(ab.View(), -1, line));
}

// Records the range and position that DumpVScroll sets, so the test can check that the thumb
// position is the offset divided by 8.
struct FakeBar : ScrollBarPort {
  int32_t min = 0, max = 0, pos = 0;
  void SetScrollRange(int32_t a, int32_t b, bool) override { min = a, max = b; }
  void SetScrollPos(int32_t p, bool) override { pos = p; }
  int32_t ScrollPos() const override { return pos; }
  void Repaint() override {}
};

TEST(DumpScroll, CodesAndClamps) {
  struct Case {
    int32_t size, offset;
    ScrollAction code;
    int32_t expected;
  };
  // The cases show a step of 8 bytes per line and 24 per page, so 100 goes to 108 or 124. The end
  // is clamped to size - 17, so a page down from 980 in a 1000-byte file stops at 983, and a
  // 20-byte file stops at 3. A file of 10 bytes stays at 0 because size - 17 is negative.
  const Case cases[] = {
      {1000, 100, kScrollLineDown, 108},  {1000, 100, kScrollLineUp, 92},
      {1000, 100, kScrollPageDown, 124},  {1000, 100, kScrollPageUp, 76},
      {1000, 980, kScrollPageDown, 983},  // size - 17, not aligned
      {1000, 100, kScrollBottom, 968},    // (size - 32) rounded down to 8
      {20, 0, kScrollBottom, 0},          {20, 0, kScrollPageDown, 3},
      {10, 0, kScrollLineDown, 0},        {1000, 4, kScrollLineUp, 0},
      {1000, 100, kScrollTop, 0},
  };
  for (const Case& c : cases) {
    DumpScroll d{c.offset, c.size, false};
    FakeBar bar;
    DumpVScroll(d, bar, c.code, 0);
    EXPECT_EQ(d.offset, c.expected) << c.size << " " << c.offset << " " << c.code;
    EXPECT_EQ(bar.pos, d.offset >> 3);
  }
  EXPECT_EQ(DumpScrollRange(1000), (ScrollRange{0, 123}));
  // A file of 16 bytes still has a range with a single position, 0 to 0.
  EXPECT_EQ(DumpScrollRange(16), (ScrollRange{0, 0}));
}

TEST(DumpScroll, DragOfSmallAndLargeFiles) {
  // The sizes range from below 17 bytes up to 1 GiB. A thumb track sets the bar's maximum to
  // kDragScale, and after kScrollEnd tracking is off and the offset lies within 0 to max(0, size -
  // 17).
  for (int32_t size : {10, 24, 1000, 0x40000000}) {
    DumpScroll d{0, size, false};
    FakeBar bar;
    DumpVScroll(d, bar, kScrollThumbTrack, 0);
    EXPECT_EQ(bar.max, kDragScale);
    DumpVScroll(d, bar, kScrollThumbTrack, 50000);
    DumpVScroll(d, bar, kScrollEnd, 0);
    EXPECT_FALSE(d.tracking);
    EXPECT_GE(d.offset, 0);
    EXPECT_LE(d.offset, std::max(0, size - 17));
  }
}

TEST(DumpScroll, Wheel) {
  DumpScroll d{100, 1000, false};
  FakeBar bar;
  int16_t acc = 0;
  // One notch of -120 moves down 24 bytes. With the second flag set it moves 8 bytes, and two
  // notches up with the third flag set move back 2 bytes. A turn of -20, less than a notch, leaves
  // the offset alone and stays in acc.
  DumpWheel(d, bar, acc, WheelTurn{-120, false, false});
  EXPECT_EQ(d.offset, 124);  // three lines
  DumpWheel(d, bar, acc, WheelTurn{-120, true, false});
  EXPECT_EQ(d.offset, 132);
  DumpWheel(d, bar, acc, WheelTurn{240, false, true});
  EXPECT_EQ(d.offset, 130);
  DumpWheel(d, bar, acc, WheelTurn{-20, false, false});
  EXPECT_EQ(d.offset, 130);
  EXPECT_EQ(acc, -20);
}

}  // namespace
}  // namespace x86dasm::test
