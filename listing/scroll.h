// Scrolling and positioning of the listing: the top offset and the vertical scroll bar kept in
// step with it. The scroll bar works on bytes (assembler view) or on units of 16 bytes (hex dump
// view); during a thumb drag it runs on the fixed scale 0 to 50000. Plain arithmetic on the
// listing's state; the window applies the results through a ScrollBarPort.
#pragma once

#include <cstdint>

#include "decoder/decoder.h"
#include "pe/image_view.h"

namespace x86dasm {

// What the user asks of a vertical scroll bar (line, page, the thumb's drag and its end, the
// ends of the file), in the order of the old scroll codes.
enum ScrollAction : int {
  kScrollLineUp = 0,
  kScrollLineDown = 1,
  kScrollPageUp = 2,
  kScrollPageDown = 3,
  kScrollThumbPosition = 4,
  kScrollThumbTrack = 5,
  kScrollTop = 6,
  kScrollBottom = 7,
  kScrollEnd = 8,
};

// The scale of the scroll bar while its thumb is dragged.
inline constexpr int32_t kDragScale = 50000;

// One turn of the mouse wheel: the signed delta (120 a notch, positive away from the user) and
// the buttons held while turning.
inline constexpr int kWheelNotch = 120;
struct WheelTurn {
  int16_t delta = 0;
  bool leftButton = false;
  bool rightButton = false;
};

// The keys the listing handles.
enum class ListingKey { Tab, PageUp, PageDown, End, Home, Left, Up, Right, Down };

// The document's side of scrolling, kept by the listing model: where the lines start and how
// they read.
struct ViewState {
  int32_t top = 0;       // file offset of the first line shown
  int32_t fileSize = 0;  // bytes of file data
  bool hexMode = false;
  int mode = 32;  // decoding mode of the assembler view (16, 32, 64): line up and down decode in it
  // The instruction set of the assembler view (64-bit code is always decoded with the full set).
  InstructionSet isa = InstructionSet::Classic;
};

// The widget's side of scrolling: its geometry and a thumb drag in progress.
struct ScreenState {
  int32_t lineHeight = 1;
  int32_t clientHeight = 0;  // a whole number of lines
  bool tracking = false;  // a thumb drag is in progress; the scroll bar runs on 0..50000

  int32_t LinesPerPage() const { return lineHeight > 0 ? clientHeight / lineHeight : 0; }
};

// What scrolling reads and writes: the document's view state and the widget's screen state.
struct ScrollView : ViewState, ScreenState {
  ScrollView() = default;
  ScrollView(const ViewState& view, const ScreenState& screen)
      : ViewState(view), ScreenState(screen) {}
};

// The listing window's scroll bar and repainting, as scrolling drives them.
class ScrollBarPort {
 public:
  virtual ~ScrollBarPort() = default;
  virtual void SetScrollRange(int32_t min, int32_t max, bool redraw) = 0;
  virtual void SetScrollPos(int32_t pos, bool redraw) = 0;
  virtual int32_t ScrollPos() const = 0;
  // Invalidate the whole window with erasing; the next paint draws the new screen.
  virtual void Repaint() = 0;
};

struct ScrollRange {
  int32_t min = 0;
  int32_t max = 0;
  friend bool operator==(const ScrollRange&, const ScrollRange&) = default;
};

// R of the hex dump view: file size / 16 - lines per page + 2 (may be 0 or negative).
int32_t HexScrollRange(const ScrollView& v);

// The scroll range outside a drag. Assembler view: (0, 0) below 2 bytes, else (0, size - 1).
// Hex dump view: (0, 0) below 2 bytes, else (0, R). Resizing also gives (0, 0) for R < 0
// (clampNegative); the view commands keep a negative maximum.
ScrollRange ListingScrollRange(const ScrollView& v, bool clampNegative);

// The scroll position outside a drag: the top offset, or top / 16 in the hex dump view.
int32_t ListingScrollPos(const ScrollView& v);

// Thumb position on the drag scale from the top offset, and back. Computed in floating point and
// truncated; an empty range gives thumb 0 and offset 0, and offsets stay inside the file.
int32_t ThumbFromTop(const ScrollView& v);
int32_t TopFromThumb(const ScrollView& v, int32_t thumb);

// Bytes before the top offset that a line up decodes: 20 in classic 16-bit and 32-bit code; four
// of the longest instructions (15 bytes) with the full set and in 64-bit mode.
inline constexpr int32_t kClassicStepBackBytes = 20;
inline constexpr int32_t kFullStepBackBytes = 4 * kMaxInstructionLength;

// The file offset of the instruction line above the top offset, decoded in the view's decoding
// mode and instruction set with the image start as origin. An empty image (a failed lock) gives
// the top offset.
// Classic set: decodes from 20 bytes before the top offset and takes the last instruction that
// begins before it. Full set and 64-bit mode: SynchronizedStepBack over the 60 bytes before it.
int32_t StepBack(const ViewState& v, ImageView image);
// The top offset plus the length of the instruction there (empty image: the top offset).
int32_t StepForward(const ViewState& v, ImageView image);

// The line up over instructions of up to 15 bytes, where a decoding that starts inside an
// instruction can run on past the top offset for several instructions. lengthAt(offset) is the
// length (1 or more) of the instruction at a file offset. Of the decodings that start at from,
// from + 1, ..., top - 1 (at most kFullStepBackBytes of them; from is raised to top minus that),
// the first (the one with the most bytes before the top offset) that has an instruction starting
// exactly at top gives the result: its last instruction before top. When none has, the result is
// the start of the instruction that runs past top in the decoding from `from`, as in the classic
// rule. top itself when from >= top.
template <class LengthAt>
int32_t SynchronizedStepBack(int32_t from, int32_t top, LengthAt lengthAt) {
  if (from < top - kFullStepBackBytes) from = top - kFullStepBackBytes;
  if (from >= top) return top;
  const int32_t n = top - from;
  // From the back: whether the decoding from from + i meets top, and its last start before top.
  bool meets[kFullStepBackBytes];
  int32_t last[kFullStepBackBytes];
  for (int32_t i = n - 1; i >= 0; --i) {
    const int64_t next = int64_t(i) + lengthAt(from + i);
    if (next >= n) {
      meets[i] = next == n;
      last[i] = i;
    } else {
      meets[i] = meets[next];
      last[i] = last[next];
    }
  }
  for (int32_t i = 0; i < n; ++i)
    if (meets[i]) return from + last[i];
  return from + last[0];
}

// Moves the top offset to offset. False, and nothing changed, when offset lies outside the file
// (the caller shows "Invalid goto address:").
bool GotoOffset(ScrollView& v, ScrollBarPort& bar, int32_t offset);

// New client height: rounded down to whole lines; sets the scroll range and repaints.
void ResizeListing(ScrollView& v, ScrollBarPort& bar, int32_t clientHeight);

// A scroll-bar action with its 16-bit thumb position. image is the locked file image (line up and
// line down decode in it); the top offset stays inside the file (0 for an empty one).
void VScroll(ScrollView& v, ScrollBarPort& bar, ScrollAction action, uint16_t thumb,
             ImageView image);

// The scroll action of a key (Page Up, Page Down, End, Home, Up, Down), or -1 for the others.
int ScrollActionForKey(ListingKey key);
// Left (-1) and Right (+1): one byte in both views; moves the thumb and repaints.
void StepByte(ScrollView& v, ScrollBarPort& bar, int direction);

// Scrolling by rows of bytes from a top offset, as the hex dump view (rows of 16 bytes) and the
// dump window (rows of 8) do: line and page moves, the ends, and the thumb's drag on the drag
// scale. The bar's position outside a drag is the row of the top offset.
struct RowScroll {
  int32_t rowBytes = 16;
  int64_t pageBytes = 0;     // a page move
  int32_t range = 0;         // rows the bar runs over outside a drag (none when <= 0)
  ScrollRange barRange;      // the bar's range outside a drag
  int64_t bottom = 0;        // the top offset of the Bottom action
  int64_t last = 0;          // the largest top offset (the smallest is 0)
};
// Applies an action to a top offset and returns the new one; tracking is the drag state.
int32_t ScrollRows(const RowScroll& rows, int32_t top, bool& tracking, ScrollBarPort& bar,
                   ScrollAction action, uint16_t thumb);

// Adds the delta of a wheel turn to an accumulator, with 16-bit wrap-around.
inline void AddWheelDelta(int16_t& accumulator, const WheelTurn& turn) {
  accumulator = int16_t(uint16_t(uint16_t(accumulator) + uint16_t(turn.delta)));
}
// Takes whole steps out of an accumulator: down() once for every step it lies below -step, or
// else up() once for every step above +step; a remainder smaller than the step stays. Returns
// whether a step was taken.
template <class Down, class Up>
bool WheelSteps(int16_t& accumulator, int step, Down down, Up up) {
  if (accumulator <= -step) {
    do {
      down();
      accumulator = int16_t(accumulator + step);
    } while (accumulator <= -step);
    return true;
  }
  if (accumulator >= step) {
    do {
      up();
      accumulator = int16_t(accumulator - step);
    } while (accumulator >= step);
    return true;
  }
  return false;
}

// A wheel turn: adds its delta to the accumulator (16-bit wrap-around) and scrolls by bytes
// (right button), single lines (left button, 120 a line) or lines of 30. A remainder smaller than
// the step stays in the accumulator.
void WheelScroll(ScrollView& v, ScrollBarPort& bar, int16_t& accumulator, const WheelTurn& turn,
                 ImageView image);

}  // namespace x86dasm
