// Decoder internals: the line writer, the decoding context, value reads and ModR/M decoding.
#pragma once
#ifndef X86DASM_DECODER_INTERNAL
#error "decoder/internal/ is private to x86dasm_decoder"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/decoder.h"
#include "decoder/hex.h"
#include "decoder/opcode_tables.h"

namespace x86dasm {

// A short text (name, keyword, mnemonic) in 16 zero-padded bytes with its length, so that it is
// appended with one fixed-size move.
struct PaddedText {
  char text[16];
  uint8_t length;
};

constexpr PaddedText Pad(const char* s, const char* suffix = "") {
  PaddedText t{};
  size_t n = 0;
  for (; *s; ++s) t.text[n++] = *s;
  for (; *suffix; ++suffix) t.text[n++] = *suffix;
  t.length = static_cast<uint8_t>(n);
  return t;
}

template <size_t N>
struct PaddedTexts {
  PaddedText texts[N];
  constexpr const PaddedText& operator[](size_t i) const { return texts[i]; }
};

template <size_t N>
constexpr PaddedTexts<N> PadAll(const char* const (&names)[N], const char* suffix = "") {
  PaddedTexts<N> t{};
  for (size_t i = 0; i < N; ++i) t.texts[i] = Pad(names[i], suffix);
  return t;
}

inline constexpr PaddedTexts<8> kRegisterTexts[3] = {
    PadAll(kRegisterNames[0]), PadAll(kRegisterNames[1]), PadAll(kRegisterNames[2])};
inline constexpr PaddedTexts<8> kSegmentTexts = PadAll(kSegmentNames);
inline constexpr PaddedTexts<8> kSegmentOverrideTexts = PadAll(kSegmentNames, ":");  // "es:"
inline constexpr PaddedTexts<8> kAddress16Texts = PadAll(kAddress16Forms);

// Appends to a LineText, cutting at kLineCapacity - 1 characters. Writes go straight into the
// line; Finish() stores the length and the terminator.
class LineWriter {
 public:
  explicit LineWriter(LineText* text)
      : text_(text),
        p_(text->buf + (text->len < kLineCapacity ? text->len : kLineCapacity - 1)),
        end_(text->buf + kLineCapacity - 1) {}

  void Put(char c) {
    if (p_ < end_) *p_++ = c;
  }
  // Pieces are short (names, keywords, labels of at most 119 characters): copied inline.
  void Put(const char* s) {
    if (end_ - p_ >= kPieceMax) {
      while (*s) *p_++ = *s++;
    } else {
      while (*s && p_ < end_) *p_++ = *s++;
    }
  }
  void Put(const char* s, size_t n) {
    for (; n && p_ < end_; --n) *p_++ = *s++;
  }
  void Put(const PaddedText& t) {
    if (end_ - p_ >= static_cast<ptrdiff_t>(sizeof t.text)) {
      std::memcpy(p_, t.text, sizeof t.text);
      p_ += t.length;
    } else {
      Put(t.text, t.length);
    }
  }

  // A text of length n stored zero-padded in a buffer of size bytes: one move when it fits.
  void PutPadded(const char* s, size_t size, size_t n) {
    if (end_ - p_ >= static_cast<ptrdiff_t>(size)) {
      std::memcpy(p_, s, size);
      p_ += n;
    } else {
      Put(s, n);
    }
  }

  // The same followed by the character c.
  void PutPadded(const char* s, size_t size, size_t n, char c) {
    if (end_ - p_ > static_cast<ptrdiff_t>(size)) {
      std::memcpy(p_, s, size);
      p_[n] = c;
      p_ += n + 1;
    } else {
      Put(s, n);
      Put(c);
    }
  }

  // Upper-case hex with at least minDigits digits ("%.*X"); minDigits is 1 to 8.
  void PutHex(uint32_t value, int minDigits) {
    const int needed = HexLength(value);
    const int n = needed > minDigits ? needed : minDigits;
    const uint64_t digits = HexDigits8(value) >> (8 * (8 - n));  // the last n of 8 digits
    if (end_ - p_ >= 8) {
      std::memcpy(p_, &digits, 8);
      p_ += n;
    } else {
      char text[8];
      std::memcpy(text, &digits, 8);
      Put(text, static_cast<size_t>(n));
    }
  }

  void Finish() {
    *p_ = 0;
    text_->len = static_cast<uint32_t>(p_ - text_->buf);
  }

 private:
  // Longer than any name or keyword; labels take the checked loop near the end of a line.
  static constexpr ptrdiff_t kPieceMax = kLabelCapacity;
  LineText* text_;
  char* p_;
  char* end_;
};

// The target of a relative branch whose displacement ends at position next. With a word operand
// size, 16-bit code stays in the 64 KiB block of next and wraps inside it; 32-bit code truncates the
// instruction pointer to 16 bits, as the processor does.
inline uint32_t BranchTarget(uint32_t next, uint32_t displacement, bool wordSize, bool mode16) {
  if (!wordSize) return next + displacement;
  return (mode16 ? next & 0xFFFF0000u : 0) | ((next + displacement) & 0xFFFFu);
}

// Everything one call of DecodeInstruction shares with the text formatting.
struct DecodeContext {
  LineWriter* out = nullptr;  // null when no text is produced
  const uint8_t* origin = nullptr;
  uint32_t imageSize = 0;
  bool mode16 = false;
  bool addr16 = false;
  LabelFunction operandLabel = nullptr;
  LabelFunction branchLabel = nullptr;
  const void* labelContext = nullptr;
};

// Reads 1, 2 or 4 bytes little-endian, sign- or zero-extended to 32 bits. Any other width
// appends "Illegal size specified\n" to out (if any) and yields 0. The caller advances.
constexpr uint32_t ReadValue(const uint8_t* p, int width, bool isSigned,
                             LineWriter* out = nullptr) {
  switch (width) {
    case 1:
      return isSigned ? static_cast<uint32_t>(static_cast<int8_t>(p[0])) : p[0];
    case 2: {
      const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
      return isSigned ? static_cast<uint32_t>(static_cast<int16_t>(v)) : v;
    }
    case 4:
      return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    default:
      if (out) out->Put("Illegal size specified\n");
      return 0;
  }
}

// The decoded r/m operand of a ModR/M byte.
struct ModRMOperand {
  uint32_t isRegister = 0;
  uint32_t value = 0;            // register number, or displacement (0 when none)
  const PaddedText* base = nullptr;   // "ebx", "bx+si", ...
  const PaddedText* index = nullptr;  // dword register
  uint32_t scale = 0;            // SIB scale field 0-3; counts only with an index
};

// Decodes the r/m operand of modrm and consumes its SIB and displacement bytes; returns the
// position after them.
constexpr const uint8_t* DecodeModRM(const uint8_t* p, bool addr16, uint8_t modrm,
                                     ModRMOperand& op) {
  const unsigned mod = modrm >> 6;
  unsigned rm = modrm & 7;
  op = {};
  if (mod == 3) {
    op.isRegister = 1;
    op.value = rm;
    return p;
  }
  if (addr16) {
    if (mod == 0 && rm == 6) {
      op.value = ReadValue(p, 2, false);
      return p + 2;
    }
    op.base = &kAddress16Texts[rm];
    if (mod == 1) {
      op.value = ReadValue(p, 1, true);
      return p + 1;
    }
    if (mod == 2) {
      op.value = ReadValue(p, 2, true);
      return p + 2;
    }
    return p;
  }
  if (rm == 4) {
    const uint8_t sib = static_cast<uint8_t>(ReadValue(p, 1, false));
    p += 1;
    rm = sib & 7;
    const unsigned index = (sib >> 3) & 7;
    if (index != 4) op.index = &kRegisterTexts[2][index];
    op.scale = sib >> 6;
  }
  if (mod == 0 && rm == 5) {
    op.value = ReadValue(p, 4, false);
    return p + 4;
  }
  op.base = &kRegisterTexts[2][rm];
  if (mod == 1) {
    op.value = ReadValue(p, 1, true);
    return p + 1;
  }
  if (mod == 2) {
    op.value = ReadValue(p, 4, false);
    return p + 4;
  }
  return p;
}

}  // namespace x86dasm
