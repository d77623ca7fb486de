// References in listing lines: call and jump targets and labelled data addresses read back out
// of the line text, split into pieces to draw and recorded for the mouse. Also the hit test, the
// target texts and file offsets used to follow a reference, and the return stacks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "elf/elf.h"
#include "decoder/decoder.h"
#include "pe/image_view.h"

namespace x86dasm {

enum RefKind : int16_t {
  kDataRef = 0,     // labelled address of a PE image
  kCallRef = 1,     // direct target of a "call"
  kJumpRef = 2,     // direct target of a "j..." instruction
  kFarCallRef = 3,  // segment:offset target of a call (16-bit decoding of a DOS program)
  kFarJumpRef = 4,  // segment:offset target of a jump
};

// One clickable piece of the screen.
struct Reference {
  // Near call and jump: the target as printed (counted from the decoder's origin). Far kinds:
  // segment in the upper and offset in the lower 16 bits. Data: the memory address (64 bits in
  // 64-bit code).
  uint64_t target = 0;
  // Call and jump kinds: file offset of the line holding the reference (where a return comes
  // back to). Data: file offset of the data at the target.
  int32_t position = 0;
  int32_t left = 0;    // x of the reference's first pixel
  int32_t top = 0;     // y of the top of its line
  uint16_t width = 0;  // width of its text in pixels
  int16_t kind = kDataRef;
  // Data references of 64-bit code: the digits of the address as the line shows it (8 to 16);
  // 0 for the others.
  uint8_t digits = 0;

  friend bool operator==(const Reference&, const Reference&) = default;
};

inline constexpr int kMaxReferences = 50;

// The references of one screen, in drawing order.
struct ReferenceTable {
  Reference refs[kMaxReferences];
  int32_t count = 0;

  void Clear() { count = 0; }
  bool Full() const { return count >= kMaxReferences; }
  std::span<const Reference> View() const { return {refs, size_t(count)}; }
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline constexpr Rgb kTextColour{0, 0, 0};
inline constexpr Rgb kHighlightTextColour{255, 255, 255};
inline constexpr Rgb kDataRefColour{0, 0, 255};
inline constexpr Rgb kCallRefColour{32, 160, 32};
inline constexpr Rgb kJumpRefColour{35, 175, 175};
// The user's comment after a line's text.
inline constexpr Rgb kCommentColour{128, 0, 128};
// The colour of a kind (black for an unknown kind).
Rgb ReferenceColour(int kind);

// Width of a text drawn with tab expansion at x; tab stops count from x = 0.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual int Width(std::string_view text, int x) const = 0;
};

// A fixed-pitch font: every character charWidth pixels, a tab stop every tabChars characters.
class FixedPitchMeasure : public TextMeasure {
 public:
  explicit FixedPitchMeasure(int charWidth = 9, int tabChars = 8)
      : charWidth_(charWidth), tabWidth_(charWidth * tabChars) {}
  int Width(std::string_view text, int x) const override;

 private:
  int charWidth_, tabWidth_;
};

// What the reference detection reads besides the line.
struct ReferenceContext {
  ImageView image;  // the locked file image; image.size is the file size
  bool isPe = false;
  bool programOffsetsAvailable = false;
  int mode = 32;  // decoding mode the line was decoded in: 16, 32 or 64
  // An ELF file: data addresses are its virtual addresses, mapped by its program headers.
  const ElfFile* elf = nullptr;
};
// Context for the locked image and the decoding mode the lines were decoded in.
ReferenceContext MakeReferenceContext(ImageView image, int mode, bool isPe,
                                      bool programOffsetsAvailable, const ElfFile* elf = nullptr);

// A piece of a line to draw at (x, y) in a colour.
struct Piece {
  std::string_view text;
  Rgb colour;
  int x = 0;
};

// The result of the reference detection for one line. Its pieces point into it: keep it alive
// (and unmoved) while drawing them.
class LineAnalysis {
 public:
  static constexpr int kMaxPieces = 128;

  LineAnalysis() = default;
  LineAnalysis(const LineAnalysis&) = delete;
  LineAnalysis& operator=(const LineAnalysis&) = delete;

  // True when the detection split the line (a branch line with a target, or a data-reference
  // line with an anchor); false for a plain line, which is then one black piece at x = 0.
  bool Drawn() const { return drawn_; }
  std::span<const Piece> Pieces() const { return {pieces_, size_t(count_)}; }

 private:
  friend bool DetectReferences(std::string_view, int32_t, uint32_t, const ReferenceContext&,
                               const TextMeasure&, ReferenceTable&, LineAnalysis&);
  void Reset() { count_ = 0, drawn_ = false; }
  bool Add(uint32_t start, uint32_t end, const char* buf, Rgb colour, int x);

  char text_[kLineCapacity];
  char rest_[kLineCapacity];
  Piece pieces_[kMaxPieces];
  int count_ = 0;
  bool drawn_ = false;
};

// Finds the references of an assembler-view line drawn at y whose first byte is at file offset
// lineOffset, records them in the table (never beyond its capacity) and splits the line into
// pieces measured with measure. A full table makes every line plain. Returns out.Drawn().
//
// In 64-bit code call and jump targets are 8-digit file offsets, as in 32-bit code, and a data
// address (a RIP-relative or absolute address, a 64-bit immediate, the pieces of a pointer chain)
// has 8 to 16 digits: the digits before the "]" of a bare memory operand or before the label,
// converted to a file offset with the image's 64-bit image base (PeAddressSpace).
bool DetectReferences(std::string_view line, int32_t y, uint32_t lineOffset,
                      const ReferenceContext& context, const TextMeasure& measure,
                      ReferenceTable& table, LineAnalysis& out);

// Looks at the first eight characters: the index of the first blank or of the end of the text,
// 0 when a character other than 0-9 and A-F comes first, 8 when all eight are such digits.
int HexDigitCount(std::string_view text);

// Index of the first reference with left <= x <= left + width and top <= y <= top + 14; the
// reference count when there is none.
inline constexpr int kReferenceHeight = 14;
int HitTest(const ReferenceTable& table, int x, int y);

// The text drawn for a reference: "%.8X" in 32-bit decoding; in 16-bit decoding "%.4X:%.4X" for
// the far kinds and "%.4X" for the others; in 64-bit decoding "%.8X" for calls and jumps and the
// address with its digits (at least 8) for data.
struct TargetText {
  char buf[24];
  uint32_t len = 0;
  std::string_view View() const { return {buf, len}; }
};
TargetText FormatTargetText(const Reference& ref, int mode);

// File offset that following a reference goes to: far kinds header + segment * 16 + offset;
// near calls and jumps the target + the origin offset; data references their position.
uint32_t FollowedFileOffset(const Reference& ref, const ReferenceContext& context);

// Lines whose call or jump was followed, oldest first. A push onto a full stack drops the
// oldest entry.
class ReturnStack {
 public:
  static constexpr int kCapacity = 20;

  void Push(uint32_t offset);
  // Takes the newest entry; false when the stack is empty.
  bool Pop(uint32_t& offset);
  int Depth() const { return depth_; }
  uint32_t At(int i) const { return entries_[i]; }  // 0 = oldest

 private:
  uint32_t entries_[kCapacity] = {};
  int depth_ = 0;
};

}  // namespace x86dasm
