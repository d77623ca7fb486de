// The dump window's content and scrolling: up to four lines of eight bytes from an unaligned file
// offset, with a scroll bar on lines of eight bytes that runs on 0..50000 during a thumb drag.
#pragma once

#include <cstdint>
#include <string_view>

#include "listing/scroll.h"
#include "pe/image_view.h"

namespace x86dasm {

inline constexpr int kDumpLines = 4;
inline constexpr uint32_t kDumpLineBytes = 8;

struct DumpLine {
  char buf[48];
  uint32_t len = 0;
  bool last = false;  // this line reaches the end of the file
  std::string_view View() const { return {buf, len}; }
};

// The line for the bytes at offset (at most 8, only those below the end of the file):
// ":%.8X ", the hex pairs with "-" between the halves while the file continues, filler for the
// missing bytes, a blank and the bytes as characters (below 0x20 and 0x7F to 0x9F as ".").
// False when offset is negative or not below the file size.
bool BuildDumpLine(ImageView image, int32_t offset, DumpLine& line);

struct DumpScroll {
  int32_t offset = 0;
  int32_t size = 0;
  bool tracking = false;
};

// The scroll range outside a drag: 0 to size / 8 - 2, or 0 to 0 for files of fewer than 24 bytes.
ScrollRange DumpScrollRange(int32_t size);

// A scroll-bar action: line +-8, page +-24, top, bottom, thumb track and end scroll; then the
// offset is kept in 0..size - 17 and the thumb follows it outside a drag.
void DumpVScroll(DumpScroll& d, ScrollBarPort& bar, ScrollAction action, uint16_t thumb);

// A wheel turn: byte steps with the right button, line steps of 120 (left button) or 40.
void DumpWheel(DumpScroll& d, ScrollBarPort& bar, int16_t& accumulator, const WheelTurn& turn);

}  // namespace x86dasm
