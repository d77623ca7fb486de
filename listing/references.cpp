#include "listing/references.h"

#include <cstring>

#include "decoder/hex.h"
#include "listing/lines.h"
#include "pe/pe.h"

namespace x86dasm {

namespace {

constexpr std::string_view kArrow = " -> ";

// Hex number of a piece of text of at most 8 characters: leading white space skipped, digits of
// either case up to the first other character; no digits give 0.
uint32_t ReadHex(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  return uint32_t(ReadHexNumber(s.substr(i)).value);
}

bool StartsWith(std::string_view s, size_t at, std::string_view prefix) {
  return at <= s.size() && s.substr(at).starts_with(prefix);
}

// Index of the first double quote in [from, to) that is not escaped by a backslash (a backslash
// escapes the character after it), or npos.
size_t FindUnescapedQuote(std::string_view s, size_t from, size_t to) {
  for (size_t i = from; i < to && i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i;
    }
  }
  return std::string_view::npos;
}

uint16_t ClampWidth(int w) { return uint16_t(w < 0 ? 0 : w > 0xFFFF ? 0xFFFF : w); }

// Digits of a 64-bit data address at at: the upper-case hex digits there, at most 16, when there
// are 8 or more of them or they end at a blank or the end of the text (as HexDigitCount reads 8);
// else 0.
size_t HexRun(std::string_view s, size_t at) {
  size_t n = 0;
  while (n < 16 && at + n < s.size() && IsUpperHexDigit(s[at + n])) ++n;
  if (n >= 8 || at + n >= s.size() || s[at + n] == ' ') return n;
  return 0;
}

// The same backwards: the digits that end at end, at most 16.
size_t HexRunBefore(std::string_view s, size_t end) {
  size_t n = 0;
  while (n < 16 && n < end && IsUpperHexDigit(s[end - 1 - n])) ++n;
  return n;
}

// "%.*llX" with at least minDigits (1 to 16) digits; returns the end.
char* PutHex64(char* out, uint64_t value, int minDigits) {
  const uint32_t high = uint32_t(value >> 32);
  if (high == 0 && minDigits <= 8) return PutHex(out, uint32_t(value), minDigits);
  out = PutHex(out, high, minDigits > 9 ? minDigits - 8 : 1);
  return PutHex8(out, uint32_t(value));
}

// The fewest digits of a 64-bit data address.
constexpr size_t kMinAddressDigits = 8;

}  // namespace

Rgb ReferenceColour(int kind) {
  switch (kind) {
    case kDataRef:
      return kDataRefColour;
    case kCallRef:
    case kFarCallRef:
      return kCallRefColour;
    case kJumpRef:
    case kFarJumpRef:
      return kJumpRefColour;
    default:
      return kTextColour;
  }
}

int FixedPitchMeasure::Width(std::string_view text, int x) const {
  int cur = x;
  for (char c : text)
    cur = c == '\t' && tabWidth_ > 0 ? (cur / tabWidth_ + 1) * tabWidth_ : cur + charWidth_;
  return cur - x;
}

ReferenceContext MakeReferenceContext(ImageView image, int mode, bool isPe,
                                      bool programOffsetsAvailable, const ElfFile* elf) {
  ReferenceContext c;
  c.elf = elf;
  c.image = image;
  c.isPe = isPe;
  c.programOffsetsAvailable = programOffsetsAvailable;
  c.mode = mode;
  return c;
}

int HexDigitCount(std::string_view text) {
  for (size_t i = 0; i < 8; ++i) {
    if (i >= text.size() || text[i] == ' ') return int(i);
    if (!IsUpperHexDigit(text[i])) return 0;
  }
  return 8;
}

bool LineAnalysis::Add(uint32_t start, uint32_t end, const char* buf, Rgb colour, int x) {
  if (end <= start) return true;  // nothing to draw
  if (count_ >= kMaxPieces) return false;
  pieces_[count_++] = Piece{std::string_view(buf + start, end - start), colour, x};
  return true;
}

bool DetectReferences(std::string_view line, int32_t y, uint32_t lineOffset,
                      const ReferenceContext& ctx, const TextMeasure& measure,
                      ReferenceTable& table, LineAnalysis& out) {
  out.Reset();
  // The line as given, cut at the line capacity; n is the length of the working copy.
  const size_t length = line.size() < kLineCapacity - 1 ? line.size() : kLineCapacity - 1;
  size_t n = length;
  char* text = out.text_;
  auto plain = [&]() {
    std::memcpy(text, line.data(), length);
    n = length;
    out.count_ = 0;
    out.drawn_ = false;
    out.Add(0, uint32_t(length), text, kTextColour, 0);
    return false;
  };
  if (table.Full()) return plain();
  std::memcpy(text, line.data(), n);
  auto view = [&]() { return std::string_view(text, n); };

  const bool branch =
      n > kTextColumn && (StartsWith(view(), kTextColumn, "call") || text[kTextColumn] == 'j');
  if (branch) {
    // The operand follows the first tab (looked for up to column 120).
    size_t op = 121;
    for (size_t i = kTextColumn; i <= 120 && i < n; ++i) {
      if (text[i] == '\t') {
        op = i + 1;
        break;
      }
    }
    if (op < n && text[op] == '[') {
      if (!ctx.isPe && !ctx.elf) return plain();
      // an indirect branch through a bare address: a data reference
    } else {
      size_t k = 0;
      bool atBlank = false, atColon = false;
      for (; k < 8; ++k) {
        size_t i = op + k;
        if (i >= n || text[i] == ' ') {
          atBlank = true;
          break;
        }
        if (k == 4 && text[i] == ':') {
          atColon = true;
          break;
        }
        if (!IsUpperHexDigit(text[i])) return plain();
      }
      if (k == 0) return plain();
      const bool jump = text[kTextColumn] == 'j';
      const uint32_t header = DosHeaderSize(ctx.image);
      uint32_t target;
      int16_t kind;
      size_t targetLen;
      if (atColon) {
        // segment:offset; in 32-bit decoding the far-pointer operand stays plain
        if (ctx.mode != 16 || !ctx.programOffsetsAvailable) return plain();
        for (size_t i = op + 5; i < op + 9; ++i)
          if (i >= n || !IsUpperHexDigit(text[i])) return plain();
        uint32_t seg = ReadHex(view().substr(op, 4)), off = ReadHex(view().substr(op + 5, 4));
        target = seg << 16 | off;
        if (uint64_t(header) + uint64_t(seg) * 16 + off >= ctx.image.size) return plain();
        kind = jump ? kFarJumpRef : kFarCallRef;
        targetLen = 9;
      } else {
        size_t digits = atBlank ? k : 8;
        target = ReadHex(view().substr(op, digits));
        if (target >= ctx.image.size) return plain();
        kind = jump ? kJumpRef : kCallRef;
        targetLen = digits;
      }
      const Rgb colour = ReferenceColour(kind);
      int w0 = measure.Width(view().substr(0, op), 0);
      out.Add(0, uint32_t(op), text, kTextColour, 0);
      int x = w0;
      if (kind == kFarCallRef || kind == kFarJumpRef) {
        for (auto [from, len] : {std::pair<size_t, size_t>{op, 4}, {op + 4, 1}, {op + 5, 4}}) {
          out.Add(uint32_t(from), uint32_t(from + len), text, colour, x);
          x += measure.Width(view().substr(from, len), x);
        }
      } else {
        out.Add(uint32_t(op), uint32_t(op + targetLen), text, colour, x);
        x += measure.Width(view().substr(op, targetLen), x);
      }
      out.Add(uint32_t(op + targetLen), uint32_t(n), text, kTextColour, x);
      table.refs[table.count++] =
          Reference{target, int32_t(lineOffset), w0, y, ClampWidth(x - w0), kind};
      out.drawn_ = true;
      return true;
    }
  }

  // Data-reference line: addresses in front of the operand labels of a PE image or ELF file.
  if (!ctx.isPe && !ctx.elf) return plain();
  size_t anchor;
  size_t hash = view().find('#');
  if (hash != std::string_view::npos &&
      FindUnescapedQuote(view(), 0, hash) == std::string_view::npos) {
    std::memmove(text + hash, text + hash + 1, n - hash - 1);
    --n;
    anchor = hash;
  } else {
    anchor = view().find(kArrow);
    if (anchor == std::string_view::npos) return plain();
  }
  // 64-bit code: addresses of 8 to 16 digits.
  const bool wide = ctx.mode == 64;
  size_t addrEnd = anchor;
  if (anchor > 0 && text[anchor - 1] == ']') {
    // A bare memory operand: its pointer chain and quoted text go, so that the next operand
    // follows the "]".
    size_t p = anchor;
    while (StartsWith(view(), p, kArrow)) {
      p += kArrow.size();
      const size_t digits = wide ? HexRun(view(), p) : size_t(HexDigitCount(view().substr(p)));
      if (digits != 8 && !(wide && digits > 8)) break;
      p += digits;
    }
    if (p < n && text[p] == '"') {
      size_t close = FindUnescapedQuote(view(), p + 1, n);
      if (close != std::string_view::npos && close + 1 < n) {
        std::memmove(text + anchor, text + close + 1, n - close - 1);
        n -= close + 1 - anchor;
      }
    }
    addrEnd = anchor - 1;
  }
  size_t len = 8;  // of the current address
  if (wide) {
    len = HexRunBefore(view(), addrEnd);
    if (len < kMinAddressDigits) return plain();
  } else if (addrEnd < 8) {
    return plain();
  }

  const PeAddressSpace space = ctx.elf ? PeAddressSpace{} : ReadPeAddressSpace(ctx.image);
  size_t pos = addrEnd - len;  // the current address
  int x = measure.Width(view().substr(0, pos), 0);
  out.Add(0, uint32_t(pos), text, kTextColour, 0);
  size_t restFrom = pos;
  for (;;) {
    // Room for the address, "]", a separator and the rest.
    if (table.Full() || out.count_ + 4 > LineAnalysis::kMaxPieces) {
      restFrom = pos;
      break;
    }
    if (!wide) len = n - pos < 8 ? n - pos : 8;
    const uint64_t number =
        wide ? ReadHexNumber(view().substr(pos, len), UINT64_MAX).value : ReadHex(view().substr(pos, len));
    uint32_t rva = 0;
    uint64_t elfOffset = 0;
    const uint32_t position =
        ctx.elf ? (ctx.elf->FileOffsetOf(number, &elfOffset) && elfOffset < ctx.image.size
                       ? uint32_t(elfOffset)
                       : 0)
        : space.RvaOf(number, &rva) ? WindowRvaToFileOffset(rva, ctx.image, ctx.isPe)
                                    : 0;
    if (position == 0) {
      restFrom = pos;
      break;
    }
    int w = measure.Width(view().substr(pos, len), x);
    out.Add(uint32_t(pos), uint32_t(pos + len), text, kDataRefColour, x);
    table.refs[table.count++] = Reference{number, int32_t(position), x, y, ClampWidth(w), kDataRef,
                                          uint8_t(wide ? len : 0)};
    x += w;
    size_t end = pos + len;
    if (end < n && text[end] == ']') {
      out.Add(uint32_t(end), uint32_t(end + 1), text, kTextColour, x);
      x += measure.Width(view().substr(end, 1), x);
      ++end;
    }
    // The next address: after an arrow (a pointer piece) or after a comma (an immediate).
    size_t sep = 0;
    if (wide) {
      if (StartsWith(view(), end, kArrow) && HexRun(view(), end + kArrow.size()) != 0) {
        sep = kArrow.size();
      } else if (end < n && text[end] == ',' && HexRun(view(), end + 1) >= kMinAddressDigits) {
        sep = 1;
      }
      if (sep != 0) len = HexRun(view(), end + sep);
    } else if (StartsWith(view(), end, kArrow) && HexDigitCount(view().substr(end + kArrow.size())) != 0) {
      sep = kArrow.size();
    } else if (end < n && text[end] == ',' && HexDigitCount(view().substr(end + 1)) == 8) {
      sep = 1;
    }
    if (sep == 0) {
      restFrom = end;
      break;
    }
    out.Add(uint32_t(end), uint32_t(end + sep), text, kTextColour, x);
    x += measure.Width(view().substr(end, sep), x);
    pos = end + sep;
  }

  // The rest of the line with the label escapes undone.
  uint32_t r = 0;
  for (size_t i = restFrom; i < n; ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < n) {
      ++i;  // \" gives ", any other escaped character is dropped
      if (text[i] == '"') c = '"';
    }
    out.rest_[r++] = c;
  }
  out.Add(0, r, out.rest_, kTextColour, x);
  out.drawn_ = true;
  return true;
}

int HitTest(const ReferenceTable& table, int x, int y) {
  for (int i = 0; i < table.count; ++i) {
    const Reference& r = table.refs[i];
    if (r.left <= x && int64_t(x) <= int64_t(r.left) + r.width && r.top <= y &&
        int64_t(y) <= int64_t(r.top) + kReferenceHeight)
      return i;
  }
  return table.count;
}

TargetText FormatTargetText(const Reference& ref, int mode) {
  TargetText t;
  auto hex = [&t](uint32_t v, int minDigits) {
    t.len = uint32_t(PutHex(t.buf + t.len, v, minDigits) - t.buf);
  };
  if (mode == 64 && ref.kind == kDataRef) {
    const int digits = ref.digits > kMinAddressDigits ? ref.digits : int(kMinAddressDigits);
    t.len = uint32_t(PutHex64(t.buf, ref.target, digits > 16 ? 16 : digits) - t.buf);
  } else if (mode != 16) {
    hex(uint32_t(ref.target), 8);
  } else if (ref.kind == kFarCallRef || ref.kind == kFarJumpRef) {
    hex(uint32_t(ref.target >> 16), 4);
    t.buf[t.len++] = ':';
    hex(ref.target & 0xFFFF, 4);
  } else {
    hex(uint32_t(ref.target), 4);
  }
  t.buf[t.len] = 0;
  return t;
}

uint32_t FollowedFileOffset(const Reference& ref, const ReferenceContext& ctx) {
  switch (ref.kind) {
    case kFarCallRef:
    case kFarJumpRef:
      return DosHeaderSize(ctx.image) + uint32_t(ref.target >> 16) * 16 + uint32_t(ref.target & 0xFFFF);
    case kCallRef:
    case kJumpRef:
      return uint32_t(ref.target) +
             OriginOffset(ctx.mode, ctx.programOffsetsAvailable, DosHeaderSize(ctx.image));
    default:
      return uint32_t(ref.position);
  }
}

void ReturnStack::Push(uint32_t offset) {
  if (depth_ == kCapacity) {
    std::memmove(entries_, entries_ + 1, sizeof(entries_[0]) * (kCapacity - 1));
    --depth_;
  }
  entries_[depth_++] = offset;
}

bool ReturnStack::Pop(uint32_t& offset) {
  if (depth_ == 0) return false;
  offset = entries_[--depth_];
  return true;
}

}  // namespace x86dasm
