#include "listing/lines.h"

#include <cstring>

#include "decoder/hex.h"
#include "listing/file_image.h"
#include "pe/labels.h"
#include "pe/pe.h"

namespace x86dasm {

namespace {

// Appends to a line text, cutting at its capacity.
void Put(LineText& t, char c) {
  if (t.len + 1 >= kLineCapacity) return;
  t.buf[t.len++] = c;
  t.buf[t.len] = 0;
}

void PutText(LineText& t, std::string_view s) {
  for (char c : s) Put(t, c);
}

// The offset column of a line at file offset s, written at out (10 characters).
char* PutOffsetColumn(char* out, const ListingSettings& settings, uint32_t s) {
  if (!settings.programOffsetsShown) {
    *out++ = ' ';
    out = PutHex8(out, s);
  } else {
    *out++ = ':';
    out = PutHex8(out, settings.programOffsetsAvailable ? s - settings.headerSize : s);
  }
  *out++ = ' ';
  return out;
}

// The tail line: offset column and the bytes from offset to the end of the file, no filler.
void BuildTailLine(const ListingSettings& s, uint32_t offset, ListingLine& line) {
  line.text.Clear();
  AppendOffsetColumn(line.text, s, offset);
  LineText& t = line.text;
  for (uint32_t o = offset; o < s.image.size && t.len + 2 < kLineCapacity; ++o)
    PutHex2(t.buf + t.len, s.image.U8(o)), t.len += 2;
  t.buf[t.len] = 0;
}

}  // namespace

uint32_t OriginOffset(int mode, bool programOffsetsAvailable, uint32_t headerSize) {
  return mode == 16 && programOffsetsAvailable ? headerSize : 0;
}

ListingSettings MakeListingSettings(ImageView image, int mode, LabelSource labels,
                                    bool autoStringSearch, bool programOffsetsShown,
                                    bool programOffsetsAvailable, InstructionSet isa) {
  ListingSettings s;
  s.image = image;
  s.mode = mode;
  s.isa = isa;
  s.labels = labels;
  s.autoStringSearch = autoStringSearch;
  s.programOffsetsShown = programOffsetsShown;
  s.programOffsetsAvailable = programOffsetsAvailable;
  s.headerSize = DosHeaderSize(image);
  return s;
}

uint32_t DetectString(ImageView image, uint32_t& offset) {
  uint32_t count = 0;
  while (count < kMaxStringBytes && uint64_t(offset) + count < image.size &&
         IsTextByte(image.U8(uint64_t(offset) + count)))
    ++count;
  if (count < kMinStringBytes) return 0;
  offset += count;
  return count;
}

void AppendOffsetColumn(LineText& text, const ListingSettings& s, uint32_t offset) {
  if (text.len + kHexColumn >= kLineCapacity) return;
  text.len = uint32_t(PutOffsetColumn(text.buf + text.len, s, offset) - text.buf);
  text.buf[text.len] = 0;
}

LineKind BuildAsmLine(const ListingSettings& s, uint32_t offset, ListingLine& line) {
  LineText& t = line.text;
  t.Clear();
  line.offset = offset;
  line.next = offset;
  line.kind = LineKind::End;
  const uint32_t size = s.image.size;
  if (!s.image.data || offset >= size) return line.kind;

  // The decoder sees the bytes from its origin to the end of the file's data.
  uint32_t originOffset = s.Origin();
  if (originOffset > size) originOffset = 0;
  const uint8_t* image = s.image.data;
  const uint8_t* origin = image + originOffset;
  const uint32_t decodeSize = size - originOffset;

  // The text part is built first, after room for the columns, which depend on its length: an
  // instruction is decoded once, with its text (the length is the same without).
  t.len = kTextColumn;
  uint32_t next = offset;
  uint32_t count = s.autoStringSearch ? DetectString(s.image, next) : 0;
  if (count > 0) {
    PutText(t, "db\t\"");
    for (uint32_t o = offset; o < next; ++o) {
      uint8_t b = image[o];
      Put(t, b == '\t' || b == '\n' || b == '\r' ? '.' : char(b));
    }
    Put(t, '"');
    line.kind = LineKind::String;
  } else {
    const uint8_t* p = image + offset;
    DecodeInstruction(p, 1, origin, &t, decodeSize, s.Decoding());
    const uint64_t end = uint64_t(p - image);
    if (end > size) {  // cut off by the end of the file
      BuildTailLine(s, offset, line);
      line.next = size;
      line.kind = LineKind::Tail;
      return line.kind;
    }
    next = uint32_t(end);
    line.kind = LineKind::Instruction;
  }

  char* out = PutOffsetColumn(t.buf, s, offset);
  const uint32_t shown = next - offset < kHexBytesShown ? next - offset : kHexBytesShown;
  static constexpr char kBlankHexColumn[2 * kHexBytesShown + 1] = "                    ";
  static_assert(sizeof kBlankHexColumn == 2 * kHexBytesShown + 1);
  std::memcpy(out, kBlankHexColumn, 2 * kHexBytesShown);
  for (uint32_t i = 0; i < shown; ++i) PutHex2(out + 2 * i, image[offset + i]);
  out[2 * kHexBytesShown] = count > kHexBytesShown ? '+' : ' ';

  if (count > 0 && next < size && image[next] == 0) {  // the terminator belongs to the string line
    PutText(t, ",0");
    ++next;
  }
  line.next = next;
  return line.kind;
}

uint32_t FormatHexRow(ImageView image, uint64_t offset, const HexRowStyle& style, char* out) {
  const uint64_t size = image.size;
  const uint32_t bytes = style.rowBytes;
  const uint32_t half = bytes / 2;
  const uint32_t avail = offset < size ? uint32_t(std::min<uint64_t>(size - offset, bytes)) : 0;
  // Filler of a missing byte: the width of its pair and blank.
  auto fill = [half](uint32_t i) { return i < half ? (i % 2 == 0 ? 3 : 2) : (i % 2 == 0 ? 2 : 3); };
  uint32_t n = 0;
  out[n++] = style.lead;
  PutHex8(out + n, uint32_t(offset));
  n += 8;
  out[n++] = ' ';
  for (uint32_t i = 0; i < bytes; ++i) {
    if (i == half) out[n++] = avail > half ? '-' : ' ';
    if (i < avail) {
      if (i < half && i % 2 == 0) out[n++] = ' ';
      PutHex2(out + n, image.U8(offset + i));
      n += 2;
      if (i >= half && i % 2 == 1) out[n++] = ' ';
    } else if (style.fillInPlace) {
      for (int k = fill(i); k > 0; --k) out[n++] = ' ';
    }
  }
  if (!style.fillInPlace)
    for (uint32_t i = avail; i < bytes; ++i)
      for (int k = fill(i); k > 0; --k) out[n++] = ' ';
  out[n++] = ' ';
  for (uint32_t i = 0; i < avail; ++i) {
    const uint8_t b = image.U8(offset + i);
    out[n++] = b < 0x20 || (b >= 0x7F && b <= 0x9F) ? '.' : char(b);
  }
  return n;
}

bool BuildHexLine(ImageView image, uint32_t offset, HexLine& line) {
  line.len = 0;
  line.buf[0] = 0;
  line.offset = offset;
  line.last = true;
  const uint64_t size = image.size;
  if (offset >= size + kImageSlack) return false;
  line.len = FormatHexRow(image, offset, HexRowStyle{' ', kHexLineBytes, true}, line.buf);
  line.buf[line.len] = 0;
  line.last = uint64_t(offset) + kHexLineBytes >= size;
  return true;
}

}  // namespace x86dasm
