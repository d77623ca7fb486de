// Listing lines: the assembler-view line (offset, hex bytes, instruction or string text), the
// tail line of an instruction cut off by the end of the file, and the hex-view line. The printer
// and the painter build their lines here; nothing is allocated per line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "decoder/decoder.h"
#include "pe/image_view.h"

namespace x86dasm {

class ElfIndex;
class NoteIndex;
struct LineName;

// The file's own names of its lines, shown on label lines before the lines where they start: an
// ELF file's index, or names sorted by file offset (a PE image's exported functions); none by
// default.
struct LineNameSource {
  const ElfIndex* elf = nullptr;
  const std::vector<LineName>* sorted = nullptr;  // one name an offset
  bool asStored = false;  // C++ names as stored, not demangled

  bool Empty() const { return !elf && !sorted; }
};

// Columns of an assembler-view line.
inline constexpr uint32_t kHexColumn = 10;      // after the offset column " %.8lX "
inline constexpr uint32_t kHexBytesShown = 10;  // bytes shown in the hex column
inline constexpr uint32_t kSeparatorColumn = 30;
inline constexpr uint32_t kTextColumn = 31;  // instruction or string text
// A string line holds 3 to 32 text bytes.
inline constexpr uint32_t kMinStringBytes = 3;
inline constexpr uint32_t kMaxStringBytes = 32;

// The decoder's origin offset: the MZ header size when decoding 16-bit code of a DOS program
// whose program offsets are available, else 0. Branch targets count from there.
uint32_t OriginOffset(int mode, bool programOffsetsAvailable, uint32_t headerSize);

// The instruction set that code of a mode is decoded with: the full set in 64-bit mode, the one
// chosen in the others.
inline InstructionSet DecodedSet(int mode, InstructionSet isa) {
  return mode == 64 ? InstructionSet::Full : isa;
}

// What the line builder needs. image is the locked file image: its data and file size, with the
// 16 zero bytes of a FileImage block after the data (the decoder may read into them).
struct ListingSettings {
  ImageView image;
  int mode = 32;  // the decoding mode the lines are decoded in: 16, 32 or 64
  LabelSource labels;  // the operand and branch labels; none by default
  // The instruction set of 16-bit and 32-bit code; 64-bit code is always decoded with the full set.
  InstructionSet isa = InstructionSet::Classic;
  bool autoStringSearch = false;
  bool programOffsetsShown = false;
  bool programOffsetsAvailable = false;
  uint32_t headerSize = 0;  // MZ header size in bytes (DosHeaderSize)
  const NoteIndex* notes = nullptr;  // the user's names and comments printed with the lines
  LineNameSource names;  // the file's own names of lines (assembler view)

  uint32_t Origin() const { return OriginOffset(mode, programOffsetsAvailable, headerSize); }
  DecodeOptions Decoding() const { return DecodeOptions{mode, DecodedSet(mode, isa), labels}; }
};

// Settings for the locked image in a decoding mode, with the MZ header size read from the image.
// The labels of 64-bit code are PeLabels(index, 64).
ListingSettings MakeListingSettings(ImageView image, int mode, LabelSource labels,
                                    bool autoStringSearch, bool programOffsetsShown,
                                    bool programOffsetsAvailable,
                                    InstructionSet isa = InstructionSet::Classic);

// Automatic string search: counts text bytes from offset while fewer than 32 are counted and
// offset is below the end of the file. With 3 or more, advances offset past them and returns the
// count; otherwise returns 0 and leaves offset unchanged.
uint32_t DetectString(ImageView image, uint32_t& offset);

enum class LineKind {
  Instruction,  // a decoded instruction
  String,       // a string line of the automatic string search
  Tail,         // the bytes of an instruction cut off by the end of the file; nothing follows
  End,          // nothing to show at this offset
};

struct ListingLine {
  LineText text;
  uint32_t offset = 0;  // file offset of the line's first byte
  uint32_t next = 0;    // file offset of the following line
  LineKind kind = LineKind::End;
};

// Builds the assembler-view line at a file offset. Instruction and String lines continue at
// line.next; after a Tail line, and at End, the listing is over.
LineKind BuildAsmLine(const ListingSettings& settings, uint32_t offset, ListingLine& line);

// Appends the offset column of a line at file offset s: " %.8lX " with s, or with program
// offsets shown ":%.8lX " with s - header (when available) or s.
void AppendOffsetColumn(LineText& text, const ListingSettings& settings, uint32_t s);

// A row of hex dump: lead character and "%.8X " offset, the bytes of the row as hex pairs grouped
// by two with "-" between the halves while the file continues past the first half, filler for
// the bytes past the end of the file (in place, or after the last byte shown), a blank and the
// bytes as characters (below 0x20 and 0x7F to 0x9F as "."). The hex view and the dump window
// write their lines with it. Returns the length written: 12 + 7 * rowBytes / 2.
struct HexRowStyle {
  char lead = ' ';
  uint32_t rowBytes = 16;
  bool fillInPlace = true;
};
uint32_t FormatHexRow(ImageView image, uint64_t offset, const HexRowStyle& style, char* out);

// Hex view: 16 bytes per line.
inline constexpr uint32_t kHexLineBytes = 16;
inline constexpr uint32_t kHexCharColumn = 52;  // the character part starts here
struct HexLine {
  uint32_t len = 0;
  char buf[kHexCharColumn + kHexLineBytes + 1];
  uint32_t offset = 0;
  bool last = false;  // this line reaches the end of the file: no line follows

  std::string_view View() const { return {buf, len}; }
};

// Builds the hex-view line for the bytes at offset (at most 16, only below the end of the file).
// Returns false when no line exists there (offset at or beyond the file size + 16). An empty file
// has one blank line at offset 0.
bool BuildHexLine(ImageView image, uint32_t offset, HexLine& line);

}  // namespace x86dasm
