// Decoder internals: the line writer, the decoding context, value reads and ModR/M decoding.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/decoder.h"
#include "decoder/opcode_tables.h"

namespace x86dasm {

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
  void Put(const char* s, size_t n) {
    const size_t room = static_cast<size_t>(end_ - p_);
    if (n > room) n = room;
    std::memcpy(p_, s, n);
    p_ += n;
  }
  void Put(const char* s) { Put(s, std::strlen(s)); }

  // Upper-case hex with at least minDigits digits ("%.*X"); minDigits is 1 to 8.
  void PutHex(uint32_t value, int minDigits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const int needed = (32 - std::countl_zero(value | 1) + 3) / 4;
    const int n = needed > minDigits ? needed : minDigits;
    char digits[8];
    for (int i = n - 1; i >= 0; --i, value >>= 4) digits[i] = kDigits[value & 15];
    Put(digits, static_cast<size_t>(n));
  }

  void Finish() {
    *p_ = 0;
    text_->len = static_cast<uint32_t>(p_ - text_->buf);
  }

 private:
  LineText* text_;
  char* p_;
  char* end_;
};

// Everything one call of DecodeInstruction shares with the text formatting.
struct DecodeContext {
  LineWriter* out = nullptr;  // null when no text is produced
  const uint8_t* origin = nullptr;
  uint32_t imageSize = 0;
  bool mode16 = false;
  bool addr16 = false;
  LabelFunction operandLabel = nullptr;
  LabelFunction branchLabel = nullptr;
  char scratch[kLabelCapacity];
};

// Reads 1, 2 or 4 bytes little-endian, sign- or zero-extended to 32 bits. Any other width
// appends "Illegal size specified\n" to out (if any) and yields 0. The caller advances.
constexpr uint32_t ReadValue(const uint8_t* p, int width, bool isSigned, LineWriter* out = nullptr) {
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
  const char* base = nullptr;    // "ebx", "bx+si", ...
  const char* index = nullptr;   // dword register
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
    op.base = kAddress16Forms[rm];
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
    if (index != 4) op.index = kRegisterNames[2][index];
    op.scale = sib >> 6;
  }
  if (mod == 0 && rm == 5) {
    op.value = ReadValue(p, 4, false);
    return p + 4;
  }
  op.base = kRegisterNames[2][rm];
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
